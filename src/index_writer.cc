#include "index_writer.h"

#include <cstring>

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

void hyphenate_spaces(char* summary) {
  for (; *summary != '\0'; ++summary)
    if (*summary == kSpace) *summary = kHyphen;
}

}  // namespace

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

int16_t compare_names(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  while (*x != '\0' && *x == *y) ++x, ++y;
  if (*x == *y) return 0;
  return *x < *y ? -1 : 1;
}

SortCounts sort_entries_by_name(EntryTable& table) {
  SortCounts counts;
  IndexEntry* records = table.records.data();
  IndexEntry exchange;
  for (size_t i = 0; i + 1 < table.count; ++i) {
    for (size_t j = i + 1; j < table.count; ++j) {
      ++counts.comparisons;
      if (compare_names(records[i].name, records[j].name) > 0) {
        exchange = records[i];
        records[i] = records[j];
        records[j] = exchange;
        ++counts.exchanges;
      }
    }
  }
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
