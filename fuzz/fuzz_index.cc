// Feeds arbitrary bytes as the manual through the whole build of the index and checks what
// must hold for every manual: well-formed index lines, one per record, in headword order, the
// records in the exchange sort's order, and the same result on every way of reading it as on
// the byte path: whole blocks, reads of any size, the reader thread, slices scanned by threads,
// the check looking on, and the input laid across the edges of blocks inside a longer manual;
// and the check on slices finding what the check on one stream finds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "check_places.h"
#include "check_scan.h"
#include "exchange_sort_reference.h"
#include "format_entry.h"
#include "index_stream.h"
#include "index_writer.h"
#include "order.h"
#include "scan.h"
#include "scan_slices.h"
#include "stream.h"

namespace {

constexpr int kIndexFd = 4;

std::string_view g_manual;
size_t g_read_pos = 0;
size_t g_read_chunk = 0;
std::string g_index;

long memory_read(int, void* buffer, size_t size) {
  size_t left = g_manual.size() - g_read_pos;
  if (size > left) size = left;
  if (size > g_read_chunk) size = g_read_chunk;
  std::memcpy(buffer, g_manual.data() + g_read_pos, size);
  g_read_pos += size;
  return static_cast<long>(size);
}

long memory_write(int, const void* data, size_t size) {
  g_index.append(static_cast<const char*>(data), size);
  return static_cast<long>(size);
}

int memory_close(int) {
  return 0;
}

// Reads at an offset, for the slices; threads may make them at once.
long memory_pread(int, void* buffer, size_t size, uint64_t offset) {
  if (offset >= g_manual.size()) return 0;
  size = std::min<size_t>({size, g_manual.size() - offset, g_read_chunk});
  std::memcpy(buffer, g_manual.data() + offset, size);
  return static_cast<long>(size);
}

const FileOps kMemoryOps = [] {
  FileOps ops = {memory_read, memory_write, memory_close};
  ops.pread = memory_pread;
  return ops;
}();

[[noreturn]] void broken(const char* what, std::string_view line) {
  std::fprintf(stderr, "broken invariant: %s\nline: ", what);
  for (unsigned char byte : line) std::fprintf(stderr, "%02X ", byte);
  std::fprintf(stderr, "\n");
  std::abort();
}

void check(bool holds, const char* what, std::string_view line = {}) {
  if (!holds) broken(what, line);
}

bool is_number_field(std::string_view field) {
  if (field.size() != 5 && field.size() != 6) return false;
  if (field.size() == 6 && field[0] != '-') return false;
  for (size_t i = field[0] == '-' ? 1 : 0; i < field.size(); ++i)
    if (field[i] < '0' || field[i] > '9') return false;
  return true;
}

bool same_record(const IndexEntry& a, const IndexEntry& b) {
  return a.first_line == b.first_line && a.last_line == b.last_line &&
         std::memcmp(a.name, b.name, kNameSize) == 0 &&
         std::memcmp(a.summary, b.summary, kSummarySize) == 0;
}

// The table as the exchange sort itself leaves it, record for record.
void check_exchange_order(const EntryTable& table, const EntryTable& unsorted) {
  EntryTable reference = unsorted;
  exchange_sort_reference(reference);
  check(table.count == reference.count, "the sort keeps every record");
  for (size_t k = 0; k < table.count; ++k)
    check(same_record(table.records[k], reference.records[k]), "the exchange sort's order",
          table.records[k].name);
}

struct Built {
  int16_t final_line_counter;
  EntryTable table;
  std::string index;
};

// How the stream reads the manual: the reads' size and its own choices.
struct Setup {
  const char* what;
  size_t read_chunk = kManualBlockSize;
  bool bytewise = false;
  size_t read_ahead_after = kReadAheadAfter;
  size_t threads = 1;  // more than one: the manual is scanned in slices, if long enough
};

// The plain path, a byte at a time, that every other way must agree with.
const Setup kBytewise = {"the byte path", kManualBlockSize, true, kNoReadAhead};
// Each block through the reader thread costs a wake-up or two: reads of a few bytes are made
// without it, and the thread gets blocks of some size.
const Setup kFastSetups[] = {
    {"whole blocks, then read ahead"},
    {"reads of one byte", 1, false, kNoReadAhead},
    {"reads of 61, read ahead from the start", 61, false, 0},
    {"slices for 3 threads", kManualBlockSize, false, kReadAheadAfter, 3},
    {"slices for 8 threads, reads of 29", 29, false, kReadAheadAfter, 8},
};
const Setup kWideSetups[] = {
    {"whole blocks, read ahead from the start", kManualBlockSize, false, 0},
    {"slices for 5 threads", kManualBlockSize, false, kReadAheadAfter, 5},
};

// With a check looking on, the scan must decide exactly as without one.
Built build(const Setup& setup, bool check_order, ManualCheck* observer = nullptr) {
  g_read_pos = 0;
  g_read_chunk = setup.read_chunk;
  g_index.clear();
  Built built;
  ManualStream manual;
  attach_manual(manual, 3, kMemoryOps);
  manual.regular_size = static_cast<long long>(g_manual.size());
  manual.bytewise = setup.bytewise;
  manual.read_ahead_after = setup.read_ahead_after;
  manual.threads = setup.threads;
  built.final_line_counter = scan_manual(manual, built.table, observer);
  if (observer != nullptr) observer->finish(built.table);
  assign_last_lines(built.table, built.final_line_counter);
  EntryTable unsorted;
  if (check_order) unsorted = built.table;
  sort_entries_by_name(built.table);
  if (check_order) check_exchange_order(built.table, unsorted);
  IndexStream index;
  attach_index(index, kIndexFd, kMemoryOps);
  write_index(built.table, index);
  check(close_index(index), "the index closes");
  built.index = g_index;
  return built;
}

void check_same(const Built& reference, const Built& built, const char* what) {
  if (built.final_line_counter == reference.final_line_counter && built.index == reference.index)
    return;
  std::fprintf(stderr, "differs from the byte path: %s\n", what);
  broken(
      built.final_line_counter == reference.final_line_counter ? "same index" : "same line count",
      {});
}

// Ordinary lines of a manual around the input, so that its bytes stand across the edges of
// blocks, at a place the input itself chooses, and the reader thread reads them.
std::string expanded(std::string_view input) {
  const size_t shift = input.empty() ? 0 : static_cast<unsigned char>(input[0]) % 8;
  std::string text = "ZOT filler page\n  \x96\xBC\n\n    filler - s\n\n";
  while (text.size() + 16 <= 3 * kManualBlockSize - 4 + shift) text += "  filler line\n";
  text.append(3 * kManualBlockSize - 4 + shift - text.size() - 1, 'f');
  text += '\n';
  text += input;
  text += "\nZOT after\n  \x96\xBC\n\n    after - s\n\n";
  return text;
}

void check_index(const Built& built) {
  std::string_view index = built.index;
  size_t lines = 0;
  while (!index.empty()) {
    size_t end = index.find("\r\n");
    check(end != std::string_view::npos, "every line ends in CR LF", index);
    std::string_view line = index.substr(0, end);
    index.remove_prefix(end + 2);
    check(line.find_first_of("\r\n") == std::string_view::npos, "no CR or LF inside", line);
    size_t s1 = line.find(' ');
    size_t s2 = line.find(' ', s1 + 1);
    size_t s3 = line.find(' ', s2 + 1);
    check(s1 != line.npos && s2 != line.npos && s3 != line.npos, "three spaces", line);
    check(line.find(' ', s3 + 1) == line.npos, "exactly three spaces", line);
    check(is_number_field(line.substr(0, s1)), "first line field", line);
    check(is_number_field(line.substr(s1 + 1, s2 - s1 - 1)), "last line field", line);
    check(s3 - s2 - 1 < kNameSize, "name of at most 16 bytes", line);
    check(line.size() - s3 - 1 < kSummarySize, "summary of at most 39 bytes", line);
    check(lines < built.table.count, "no more lines than records", line);
    check(line.substr(s2 + 1, s3 - s2 - 1) == built.table.records[lines].name, "the record's name",
          line);
    ++lines;
  }
  check(lines == built.table.count, "one line per record");
  for (size_t k = 1; k < built.table.count; ++k)
    check(compare_names(built.table.records[k - 1].name, built.table.records[k].name) <= 0,
          "names in order", built.table.records[k].name);
}

// All that the report is made of before the findings are placed.
std::string findings_text(ManualCheck& check, int16_t final_line_counter) {
  std::string text = std::to_string(final_line_counter) + "\n";
  for (const Finding& f : check.findings())
    text.append(std::to_string(f.line))
        .append(" ")
        .append(finding_name(f.kind))
        .append(" ")
        .append(f.quoted)
        .append(" ")
        .append(std::to_string(f.other))
        .append(" ")
        .append(std::to_string(f.offset))
        .append("\n");
  for (LineRead line : check.names_lines()) text.append(std::to_string(line)).append(" ");
  return text;
}

void check_on_slices(size_t threads) {
  ManualCheck one;
  Built built = build({"whole blocks, checked"}, false, &one);
  g_read_pos = 0;
  ManualStream manual;
  attach_manual(manual, 3, kMemoryOps);
  manual.regular_size = static_cast<long long>(g_manual.size());
  ManualCheck sliced;
  EntryTable table;
  std::vector<ManualSlice> slices;
  const int16_t final_line_counter = scan_for_check_from(
      manual, table, sliced, slice_places(g_manual.size(), threads), threads, slices);
  sliced.finish(table);
  check(findings_text(sliced, final_line_counter) == findings_text(one, built.final_line_counter),
        "the check on slices finds what one stream finds");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  g_manual = input;
  Built plain = build(kBytewise, true);
  check_index(plain);
  for (const Setup& setup : kFastSetups) check_same(plain, build(setup, false), setup.what);
  ManualCheck observer;
  check_same(plain, build({"whole blocks, checked"}, false, &observer), "checked");
  check_on_slices(8);
  const std::string wide = expanded(input);
  g_manual = wide;
  Built wide_plain = build(kBytewise, false);
  for (const Setup& setup : kWideSetups) check_same(wide_plain, build(setup, false), setup.what);
  check_on_slices(3);
  return 0;
}
