// Completes the records, puts them in headword order and writes the index lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "index_entry.h"
#include "index_stream.h"

// "%05d": five characters, zeros after the sign; -10000 to -32768 take six.
inline constexpr size_t kNumberFieldMax = 6;
size_t format_number_field(int16_t value, char (&field)[kNumberFieldMax]);

// Each record's page ends where the next page in manual order begins; the last one ends on
// the last line read. Runs on the table in manual order.
void assign_last_lines(EntryTable& table, int16_t final_line_counter);

// -1, 0 or +1, comparing bytes as unsigned values; a prefix comes first. Each name is
// NUL-terminated within its field, and the whole field may be read.
int16_t compare_names(const char (&a)[kNameSize], const char (&b)[kNameSize]);

// The order of an exchange sort that compares every pair i < j once and exchanges the two
// records when name i is greater: the index's reader depends on its order of equal names,
// which is not stable (b, b, a in manual order becomes a, the second b, the first b).
void sort_entries_by_name(EntryTable& table);

// Spaces in the summaries become hyphens in the table itself, then one line per record.
void write_index(EntryTable& table, IndexStream& index);
// The same lines as the index file holds them, each ending in CR LF.
std::string index_bytes(EntryTable& table);
