/*
 * Serves a manual from memory through a table of file operations and holds what a scan leaves
 * against independent references. The read, pread and write functions work on file-wide state that
 * reset_memory sets, so one manual is in play at a time, and a reset belongs before each pass over
 * the bytes, never during one. The checks compare tables, index text, sort order and placed
 * findings; the first one that does not hold ends in broken, which prints the case and aborts.
 * Code after a check may therefore rely on it.
 */
#include "fuzz_support.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "check_findings.h"
#include "check_places.h"
#include "check_scan.h"
#include "exchange_sort_reference.h"
#include "order.h"
#include "scan_plan.h"

namespace {

MemoryManual g_manual;
std::string g_index;
uint64_t g_fail_write_after = kNoFailure;

long memory_read(int, void* buffer, size_t size) {
  MemoryManual& m = g_manual;
  if (m.read_pos >= m.fail_at) {
    errno = EIO;
    return -1;
  }
  // The inner min keeps the subtraction from wrapping if read_pos is past the end; at the end the
  // size becomes 0, which a reader takes as end of file. With 100 bytes and a chunk of 61, the
  // reads return 61, 39 and 0.
  size =
      std::min<size_t>({size, m.bytes.size() - std::min(m.read_pos, m.bytes.size()), m.read_chunk});
  // Bytes before fail_at are still delivered, and only the next read fails. With fail_at 50 and a
  // chunk of 29, the reads return 29, 21 and then -1.
  if (m.fail_at != kNoFailure) size = std::min<uint64_t>(size, m.fail_at - m.read_pos);
  std::memcpy(buffer, m.bytes.data() + m.read_pos, size);
  m.read_pos += size;
  return static_cast<long>(size);
}

// The offset comes from the caller and read_pos is left alone, so concurrent calls change no
// shared state.
long memory_pread(int, void* buffer, size_t size, uint64_t offset) {
  const MemoryManual& m = g_manual;
  if (offset >= m.fail_at) {
    errno = EIO;
    return -1;
  }
  // Tested after the failure, so a fail_at equal to the manual's size gives an error instead of
  // end of file. It also keeps the subtraction below from wrapping.
  if (offset >= m.bytes.size()) return 0;
  size = std::min<size_t>({size, m.bytes.size() - offset, m.read_chunk});
  if (m.fail_at != kNoFailure) size = std::min<uint64_t>(size, m.fail_at - offset);
  std::memcpy(buffer, m.bytes.data() + offset, size);
  return static_cast<long>(size);
}

long memory_write(int, const void* data, size_t size) {
  // A write is taken whole or not at all. With a limit of 100 and 90 bytes collected, 10 more are
  // taken, while 11 fail and leave the index as it was.
  if (g_fail_write_after != kNoFailure && g_index.size() + size > g_fail_write_after) {
    errno = EIO;
    return -1;
  }
  g_index.append(static_cast<const char*>(data), size);
  return static_cast<long>(size);
}

int memory_close(int) {
  return 0;
}

bool same_record(const IndexEntry& a, const IndexEntry& b) {
  // The name and summary are compared over their full arrays, so bytes left behind a terminating
  // NUL count as a difference too.
  return a.first_line == b.first_line && a.last_line == b.last_line &&
         std::memcmp(a.name, b.name, kNameSize) == 0 &&
         std::memcmp(a.summary, b.summary, kSummarySize) == 0;
}

// All that the report is made of before the findings are placed.
std::string findings_text(ManualCheck& check, int16_t final_line_counter) {
  // One string holds the counter, every finding in order and the names lines, so a single
  // comparison catches a missing, extra, changed or reordered finding.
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

bool is_number_field(std::string_view field) {
  // The width of five includes a minus sign, and a sixth character is allowed only with one:
  // "00042", "-0042" and "-12345" pass, "123456" does not. The size test also makes field[0] below
  // valid.
  if (field.size() != 5 && field.size() != 6) return false;
  if (field.size() == 6 && field[0] != '-') return false;
  for (size_t i = field[0] == '-' ? 1 : 0; i < field.size(); ++i)
    if (field[i] < '0' || field[i] > '9') return false;
  return true;
}

}  // namespace

const FileOps kMemoryOps = [] {
  FileOps ops = {.read = memory_read, .write = memory_write, .close = memory_close};
  ops.pread = memory_pread;
  return ops;
}();

MemoryManual& memory_manual() {
  return g_manual;
}

void reset_memory(std::string_view bytes, size_t read_chunk, uint64_t fail_at,
                  uint64_t fail_write_after) {
  // Only a view is kept, so the caller's bytes must outlive every read made from them.
  g_manual = {bytes, 0, read_chunk, fail_at};
  g_index.clear();
  g_fail_write_after = fail_write_after;
}

const std::string& memory_index() {
  return g_index;
}

void broken(const char* what, std::string_view line) {
  std::fprintf(stderr, "broken invariant: %s\nline: ", what);
  // Hex, because the line may hold NULs or double-byte text; as unsigned char, 0x96 prints as 96
  // and is not sign-extended.
  for (unsigned char byte : line) std::fprintf(stderr, "%02X ", byte);
  std::fprintf(stderr, "\n");
  std::abort();
}

bool same_records(const EntryTable& a, const EntryTable& b) {
  // Equal counts keep the index below within both tables.
  if (a.count != b.count) return false;
  for (size_t k = 0; k < a.count; ++k)
    if (!same_record(a.records[k], b.records[k])) return false;
  return true;
}

void check_same(const Scanned& reference, const Scanned& scanned, const char* what) {
  const bool counter = scanned.final_line_counter == reference.final_line_counter;
  const bool failed = scanned.read_failed == reference.read_failed;
  const bool records = same_records(reference.table, scanned.table);
  if (counter && failed && records) return;
  std::fprintf(stderr, "differs from the byte path: %s\n", what);
  std::fprintf(stderr, "line counter %d, not %d; %zu records, not %zu; read %s, not %s\n",
               scanned.final_line_counter, reference.final_line_counter, scanned.table.count,
               reference.table.count, scanned.read_failed ? "failed" : "whole",
               reference.read_failed ? "failed" : "whole");
  // When several things differ, the counter is named first, then the failure, then the records.
  broken(!counter ? "the same line counter" : !failed ? "the same failure" : "the same records");
}

void check_index(std::string_view index, const EntryTable& table) {
  size_t lines = 0;
  while (!index.empty()) {
    size_t end = index.find("\r\n");
    // Must come before the cut: npos + 2 would wrap to 1.
    check(end != std::string_view::npos, "every line ends in CR LF", index);
    std::string_view line = index.substr(0, end);
    index.remove_prefix(end + 2);
    // The search above stops at the first CR LF pair, so a lone CR or LF would still be inside the
    // line.
    check(line.find_first_of("\r\n") == std::string_view::npos, "no CR or LF inside", line);
    size_t s1 = line.find(' ');
    size_t s2 = line.find(' ', s1 + 1);
    size_t s3 = line.find(' ', s2 + 1);
    // A missing space makes the next search start again from 0, so the three positions mean
    // something only once all are tested. For "00012 00015 alpha text" they are 5, 11 and 17,
    // giving a name of 17 - 11 - 1 = 5 bytes.
    check(s1 != line.npos && s2 != line.npos && s3 != line.npos, "three spaces", line);
    check(line.find(' ', s3 + 1) == line.npos, "exactly three spaces", line);
    check(is_number_field(line.substr(0, s1)), "first line field", line);
    check(is_number_field(line.substr(s1 + 1, s2 - s1 - 1)), "last line field", line);
    check(s3 - s2 - 1 < kNameSize, "name of at most 16 bytes", line);
    check(line.size() - s3 - 1 < kSummarySize, "summary of at most 39 bytes", line);
    // Guards the index into the records on the next line.
    check(lines < table.count, "no more lines than records", line);
    check(line.substr(s2 + 1, s3 - s2 - 1) == table.records[lines].name, "the record's name", line);
    ++lines;
  }
  check(lines == table.count, "one line per record");
  // Equal names may stand side by side; a table of one record or none has no pair to test.
  for (size_t k = 1; k < table.count; ++k)
    check(compare_names(table.records[k - 1].name, table.records[k].name) <= 0, "names in order",
          table.records[k].name);
}

void check_exchange_order(const EntryTable& sorted, const EntryTable& unsorted) {
  EntryTable reference = unsorted;
  exchange_sort_reference(reference);
  check(sorted.count == reference.count, "the sort keeps every record");
  // Whole records are compared, so records with equal names must also come out in the exchange
  // sort's order.
  for (size_t k = 0; k < sorted.count; ++k)
    check(same_record(sorted.records[k], reference.records[k]), "the exchange sort's order",
          sorted.records[k].name);
}

void attach_memory_manual(ManualStream& manual, std::string_view bytes, size_t read_chunk,
                          uint64_t fail_at) {
  // This also drops the collected index and lifts any write limit.
  reset_memory(bytes, read_chunk, fail_at);
  attach_manual(manual, kManualFd, kMemoryOps);
  manual.regular_size = static_cast<long long>(bytes.size());
}

void check_on_slices(std::string_view manual_bytes, ManualCheck& observer,
                     int16_t final_line_counter, size_t threads, size_t cut_for) {
  ManualStream manual;
  attach_memory_manual(manual, manual_bytes, kManualBlockSize);
  ManualCheck sliced;
  EntryTable table;
  std::vector<ManualSlice> slices;
  const ScanPlan plan = {.threads = threads, .places = slice_places(manual_bytes.size(), cut_for)};
  const int16_t sliced_counter = scan_for_check(manual, plan, table, sliced, slices);
  // The findings are read only after finish; the caller must have finished observer in the same
  // way.
  sliced.finish(table);
  check(findings_text(sliced, sliced_counter) == findings_text(observer, final_line_counter),
        "the check on slices finds what one stream finds");
  // Placed in the slices, which pass over what the scan counted, as the byte walk of the
  // whole manual places them.
  ManualPlaces reference;
  for (const Finding& finding : sliced.findings()) {
    reference.queries.push_back({finding.line, finding.offset, {}});
    if (names_other_line(finding.kind)) reference.queries.push_back({finding.other, 0, {}});
  }
  // A finding's other line can lie before or after its own, so the gathered queries are put in
  // order: (7,3), (2,0), (7,1) becomes (2,0), (7,1), (7,3).
  std::sort(reference.queries.begin(), reference.queries.end(),
            [](const PlaceQuery& a, const PlaceQuery& b) {
              return a.line_read != b.line_read ? a.line_read < b.line_read : a.offset < b.offset;
            });
  reference.names_lines = sliced.names_lines();
  // Copied after sorting and before bytewise is set, so query k is the same in both and only the
  // way of placing differs.
  ManualPlaces fast = reference;
  reference.bytewise = true;
  reset_memory(manual_bytes, kManualBlockSize);
  const bool reference_read = place_in_manual(kMemoryOps, kManualFd, reference);
  // The walk above moved the read position, so the second pass needs a fresh start.
  reset_memory(manual_bytes, kManualBlockSize);
  const bool fast_read = slices.size() <= 1
                             ? place_in_manual(kMemoryOps, kManualFd, fast)
                             : place_in_slices(kMemoryOps, kManualFd, slices, threads, fast);
  check(reference_read && fast_read, "the manual in memory is read whole");
  auto same = [](const FilePlace& a, const FilePlace& b) {
    return a.line == b.line && a.column == b.column;
  };
  for (size_t k = 0; k < reference.queries.size(); ++k)
    check(same(reference.queries[k].place, fast.queries[k].place),
          "a finding placed in the slices where the walk places it");
  check(reference.nul_places.size() == fast.nul_places.size(), "the NULs of the names lines");
  for (size_t k = 0; k < reference.nul_places.size(); ++k)
    check(same(reference.nul_places[k], fast.nul_places[k]), "a NUL placed where the walk is");
  // The end's place is compared only where the text ended; the bytes after it are compared either
  // way.
  check(reference.text_ended == fast.text_ended &&
            (!reference.text_ended || same(reference.end_of_text, fast.end_of_text)) &&
            reference.bytes_after_end == fast.bytes_after_end,
        "the end of the text placed where the walk is");
}
