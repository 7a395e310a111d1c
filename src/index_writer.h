// Completes the records, puts them in headword order and writes the index lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "index_entry.h"
#include "index_stream.h"

// "%05d": five characters, zeros after the sign; -10000 to -32768 take six.
inline constexpr size_t kNumberFieldMax = 6;
size_t format_number_field(int16_t value, char (&field)[kNumberFieldMax]);

// Each record's page ends where the next page in manual order begins; the last one ends on
// the last line read. Runs on the table in manual order.
void assign_last_lines(EntryTable& table, int16_t final_line_counter);

// A name as numbers that order as the name does: its field read as two big-endian words and a
// last byte, every byte after the NUL taken as zero.
struct NameKey {
  uint64_t head;
  uint64_t middle;
  unsigned char last;
};

// Eight bytes of a name with those after its NUL zeroed, the first byte highest; ended tells
// whether the NUL was among them.
inline uint64_t name_word(const char* p, bool& ended) {
  uint64_t value = 0;
  for (size_t i = 0; i < sizeof value; ++i) {
    ended = ended || p[i] == '\0';
    value = value << 8 | (ended ? 0 : static_cast<unsigned char>(p[i]));
  }
  return value;
}

inline NameKey name_key(const char (&name)[kNameSize]) {
  bool ended = false;
  uint64_t head = name_word(name, ended);
  uint64_t middle = name_word(name + 8, ended);
  return {head, middle, static_cast<unsigned char>(ended ? 0 : name[16])};
}

inline bool key_greater(const NameKey& a, const NameKey& b) {
  return (a.head > b.head) | ((a.head == b.head) & ((a.middle > b.middle) |
                                                    ((a.middle == b.middle) & (a.last > b.last))));
}

// -1, 0 or +1, comparing bytes as unsigned values; a prefix comes first. Each name is
// NUL-terminated within its field, and the whole field may be read.
inline int16_t compare_names(const char (&a)[kNameSize], const char (&b)[kNameSize]) {
  NameKey x = name_key(a), y = name_key(b);
  return static_cast<int16_t>(key_greater(x, y) - key_greater(y, x));
}

struct SortCounts {
  size_t comparisons = 0;
  size_t exchanges = 0;
};

// The exchange sort the index's order of equal names depends on; not stable, on purpose.
SortCounts sort_entries_by_name(EntryTable& table);

// Spaces in the summaries become hyphens in the table itself, then one line per record.
void write_index(EntryTable& table, IndexStream& index);
