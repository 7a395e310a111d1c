#include "index_writer.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr char kSpace = ' ';
constexpr char kHyphen = '-';
constexpr size_t kNumberDigits = 5;
// Two number fields, a name, a summary, three spaces and the LF.
constexpr size_t kIndexLineMax = 2 * kNumberFieldMax + kNameSize + kSummarySize + 3 + 1;

char* put_number(char* out, int16_t value) {
  char field[kNumberFieldMax];
  size_t size = format_number_field(value, field);
  std::memcpy(out, field, size);
  return out + size;
}

char* put_text(char* out, const char* field, size_t field_size) {
  size_t size = strnlen(field, field_size - 1);
  std::memcpy(out, field, size);
  return out + size;
}

// A name as numbers that order as the name does: its field read as two big-endian words and a
// last byte, every byte after the NUL taken as zero.
struct NameKey {
  uint64_t head;
  uint64_t middle;
  unsigned char last;
};

// Eight bytes of a name with those after its NUL zeroed, the first byte highest; ended tells
// whether the NUL was among them.
uint64_t name_word(const char* p, bool& ended) {
  uint64_t value = 0;
  for (size_t i = 0; i < sizeof value; ++i) {
    ended = ended || p[i] == '\0';
    value = value << 8 | (ended ? 0 : static_cast<unsigned char>(p[i]));
  }
  return value;
}

NameKey name_key(const char (&name)[kNameSize]) {
  bool ended = false;
  uint64_t head = name_word(name, ended);
  uint64_t middle = name_word(name + 8, ended);
  return {head, middle, static_cast<unsigned char>(ended ? 0 : name[16])};
}

bool key_greater(const NameKey& a, const NameKey& b) {
  return (a.head > b.head) | ((a.head == b.head) & ((a.middle > b.middle) |
                                                    ((a.middle == b.middle) & (a.last > b.last))));
}

void hyphenate_spaces(char* summary) {
  for (; *summary != '\0'; ++summary)
    if (*summary == kSpace) *summary = kHyphen;
}

}  // namespace

int16_t compare_names(const char (&a)[kNameSize], const char (&b)[kNameSize]) {
  NameKey x = name_key(a), y = name_key(b);
  return static_cast<int16_t>(key_greater(x, y) - key_greater(y, x));
}

size_t format_number_field(int16_t value, char (&field)[kNumberFieldMax]) {
  size_t size = 0;
  int magnitude = value;
  if (value < 0) {
    field[size++] = kHyphen;
    magnitude = -magnitude;
  }
  char digits[kNumberDigits];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  for (size_t width = size + count; width < kNumberDigits; ++width) field[size++] = '0';
  while (count > 0) field[size++] = digits[--count];
  return size;
}

void assign_last_lines(EntryTable& table, int16_t final_line_counter) {
  if (table.count == 0) return;
  IndexEntry* records = table.records.data();
  records[table.count - 1].last_line = add_lines(final_line_counter, -1);
  for (size_t i = table.count - 1; i-- > 0;) {
    const IndexEntry& next = records[i + 1];
    records[i].last_line =
        next.first_line == records[i].first_line ? next.last_line : add_lines(next.first_line, -1);
  }
}

// Puts each record where order says, following the cycles of the permutation so that every
// record moves once, through the one exchange record.
void apply_order(EntryTable& table, std::vector<uint32_t>& order) {
  IndexEntry* records = table.records.data();
  for (uint32_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    IndexEntry exchange = records[start];
    uint32_t k = start;
    while (order[k] != start) {
      uint32_t from = order[k];
      records[k] = records[from];
      order[k] = k;
      k = from;
    }
    records[k] = exchange;
    order[k] = k;
  }
}

// The exchange sort is run on record positions and the names' keys rather than on the
// records: the comparisons and the final order are the same, but an exchange moves two
// numbers instead of three records, and no name is read again for each comparison.
SortCounts sort_entries_by_name(EntryTable& table) {
  SortCounts counts;
  std::vector<uint32_t> order(table.count);
  std::vector<NameKey> keys(table.count);
  for (uint32_t k = 0; k < order.size(); ++k) {
    order[k] = k;
    keys[k] = name_key(table.records[k].name);
  }
  for (size_t i = 0; i + 1 < table.count; ++i) {
    // What position i holds is kept in registers, so that each comparison waits only on the
    // one before it. key_greater is compare_names(...) > 0 on the keys.
    uint32_t at_i = order[i];
    NameKey key_i = keys[at_i];
    for (size_t j = i + 1; j < table.count; ++j) {
      uint32_t at_j = order[j];
      const NameKey& key_j = keys[at_j];
      bool exchange = key_greater(key_i, key_j);
      // Chosen by masks, not branches: half of all comparisons exchange, at random.
      uint64_t mask = 0 - static_cast<uint64_t>(exchange);
      uint32_t swap = (at_i ^ at_j) & static_cast<uint32_t>(mask);
      order[j] = at_j ^ swap;
      at_i ^= swap;
      key_i.head ^= (key_i.head ^ key_j.head) & mask;
      key_i.middle ^= (key_i.middle ^ key_j.middle) & mask;
      key_i.last ^= (key_i.last ^ key_j.last) & static_cast<unsigned char>(mask);
      counts.exchanges += exchange;
    }
    order[i] = at_i;
  }
  counts.comparisons = table.count < 2 ? 0 : table.count * (table.count - 1) / 2;
  apply_order(table, order);
  return counts;
}

void write_index(EntryTable& table, IndexStream& index) {
  char line[kIndexLineMax];
  for (size_t k = 0; k < table.count; ++k) {
    IndexEntry& record = table.records[k];
    hyphenate_spaces(record.summary);
    char* out = put_number(line, record.first_line);
    *out++ = kSpace;
    out = put_number(out, record.last_line);
    *out++ = kSpace;
    out = put_text(out, record.name, kNameSize);
    *out++ = kSpace;
    out = put_text(out, record.summary, kSummarySize);
    *out++ = '\n';
    index_write(index, line, static_cast<size_t>(out - line));
  }
}
