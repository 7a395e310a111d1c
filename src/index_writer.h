// Completes the records with their page ends and writes the index lines; the order of the
// lines is the table's, which order.h sorts by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "format_entry.h"
#include "index_stream.h"

// "%05d": five characters, zeros after the sign; -10000 to -32768 take six.
inline constexpr size_t kNumberFieldMax = 6;
size_t format_number_field(int16_t value, char (&field)[kNumberFieldMax]);

// Each record's page ends where the next page in manual order begins; the last one ends on
// the last line read. Runs on the table in manual order.
void assign_last_lines(EntryTable& table, int16_t final_line_counter);

// Spaces in the summaries become hyphens in the table itself, then one line per record.
void write_index(EntryTable& table, IndexStream& index);
// The same lines as the index file holds them, each ending in CR LF.
std::string index_bytes(EntryTable& table);
