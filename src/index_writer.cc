/*
 * Gives each record its last line and turns the table into lines of first line, last line, name
 * and summary with single spaces between them. assign_last_lines looks at each record's successor,
 * so it has to run before the table is sorted by name. write_index and index_bytes both build
 * their lines with put_line and so produce the same text, one into a stream and the other into a
 * string.
 */
#include "index_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "format.h"

namespace {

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
  // Takes at most field_size - 1 bytes, so a field that holds no NUL is cut instead of read past
  // its end.
  size_t size = strnlen(field, field_size - 1);
  std::memcpy(out, field, size);
  return out + size;
}

// The summary must end in a NUL, the only thing that stops the loop. A second pass finds no spaces
// left, so writing the same table again gives the same lines.
void hyphenate_spaces(char* summary) {
  for (; *summary != '\0'; ++summary)
    if (*summary == kSpace) *summary = kHyphen;
}

// One index line without its line end; the record's summary gets its hyphens here.
size_t put_line(char (&line)[kIndexLineMax], IndexEntry& record) {
  hyphenate_spaces(record.summary);
  char* out = put_number(line, record.first_line);
  *out++ = kSpace;
  out = put_number(out, record.last_line);
  *out++ = kSpace;
  out = put_text(out, record.name, kNameSize);
  *out++ = kSpace;
  out = put_text(out, record.summary, kSummarySize);
  return static_cast<size_t>(out - line);
}

}  // namespace

size_t format_number_field(int16_t value, char (&field)[kNumberFieldMax]) {
  size_t size = 0;
  // Held as an int because 32768, the magnitude of -32768, does not fit an int16_t.
  int magnitude = value;
  if (value < 0) {
    field[size++] = kHyphen;
    magnitude = -magnitude;
  }
  char digits[kNumberDigits];
  size_t count = 0;
  // The digits come out lowest first, and the body runs once even for 0. For -42 the sign and two
  // digits make a width of 3, so two zeros are added and the result is "-0042"; -12345 gets none
  // and takes six characters.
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
  table.records[table.count - 1].last_line = add_lines(final_line_counter, -1);
  for (size_t i = table.count - 1; i-- > 0;) {
    const IndexEntry& next = table.records[i + 1];
    IndexEntry& record = table.records[i];
    record.last_line =
        next.first_line == record.first_line ? next.last_line : add_lines(next.first_line, -1);
  }
}

void write_index(EntryTable& table, IndexStream& index) {
  char line[kIndexLineMax];
  for (size_t k = 0; k < table.count; ++k) {
    size_t size = put_line(line, table.records[k]);
    line[size++] = '\n';
    index_write(index, line, size);
  }
}

std::string index_bytes(EntryTable& table) {
  std::string bytes;
  char line[kIndexLineMax];
  for (size_t k = 0; k < table.count; ++k) {
    bytes.append(line, put_line(line, table.records[k]));
    bytes += kDosLineEnd;
  }
  return bytes;
}
