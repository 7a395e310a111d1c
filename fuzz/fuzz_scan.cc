// The fast target: every way of reading a manual that one thread takes, held against the byte
// path by what the index is made of, the records and the final line counter; the index itself
// written once, through its buffer, and held against its lines made whole; reads that fail at
// a place the input chooses, in the stream and in slices, held against the byte path with the
// same failure; and --check's second reading and its finding lines, the placing a line at a
// time held against the walk a byte at a time, every finding formatted in both encodings.
//
// Built twice: with MKZOTIDX_FUZZ_BUILT_MANUAL the manual is made from the input's bytes by
// the manual builder, otherwise it is the input itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check_findings.h"
#include "check_places.h"
#include "check_scan.h"
#include "format_messages.h"
#include "fuzz_support.h"
#include "index_stream.h"
#include "index_writer.h"
#include "manual_builder.h"
#include "order.h"
#include "scan.h"
#include "scan_driver.h"
#include "scan_plan.h"
#include "stream.h"

namespace {

// The exchange sort takes time that grows with the square of the records: past this many the
// fast sort is left to the tests and the thread target.
constexpr size_t kExchangeCheckRecords = 600;
constexpr size_t kShortManual = 8 * 1024;
// The extras an input may ask for, as bits of a knob.
constexpr unsigned kFailReads = 1;
constexpr unsigned kCheck = 2;
constexpr unsigned kFailWrite = 4;
constexpr std::string_view kPath = "MAN/ZOTK41.MAN";

// How a scan reads the manual, as the input chooses.
struct Way {
  const char* what;
  size_t read_chunk = kManualBlockSize;
  LinePath path = LinePath::kFast;
  // Slices scanned in turn on this thread, cut at or after these places; none: one stream.
  std::vector<uint64_t> slices_from = {};
};

Scanned scan(std::string_view manual_bytes, const Way& way, uint64_t fail_at,
             ScanObserver* observer = nullptr) {
  ManualStream manual;
  attach_memory_manual(manual, manual_bytes, way.read_chunk, fail_at);
  Scanned scanned;
  if (way.slices_from.empty())
    scanned.final_line_counter = scan_manual(manual, scanned.table, observer, way.path);
  else
    scanned.final_line_counter =
        scan_planned(manual, {.threads = 1, .places = way.slices_from}, scanned.table);
  scanned.read_failed = manual.read_failed;
  return scanned;
}

// The knobs of a run, from the input's first bytes: which ways it is read, whether reads fail
// and whether it is checked, reads of what size, and where to cut. Each input takes two of the
// ways and some of the rest, which keeps an input cheap: the fuzzer finds the inputs that make
// each of them do something new, as it finds any other bytes.
constexpr size_t kKnobBytes = 12;
struct Knobs {
  unsigned ways;
  unsigned extras;
  size_t read_chunk;
  uint64_t fail_at;
  unsigned fail_write;
  size_t threads;
  std::vector<uint64_t> places;
};

Knobs knobs_for(std::string_view input, size_t manual_size) {
  manual_builder::Choices in{input.substr(0, kKnobBytes)};
  Knobs knobs;
  knobs.ways = in.byte();
  knobs.extras = in.byte();
  knobs.read_chunk = 1 + in.word() % (3 * kManualBlockSize);
  const unsigned fail = in.word();
  knobs.fail_at = manual_size == 0 ? 0 : fail % (manual_size + manual_size / 8 + 1);
  knobs.fail_write = in.word();
  knobs.threads = 2 + in.below(kMaxScanThreads - 1);
  for (unsigned k = 1 + in.below(6); k > 0 && manual_size > 0; --k)
    knobs.places.push_back(in.word() * uint64_t{manual_size} / 65536);
  std::sort(knobs.places.begin(), knobs.places.end());
  return knobs;
}

// The index written through its buffer is the index made whole, and well formed; where a
// write fails, what went out before it is whole buffers of it, and nothing after.
void check_written_index(const Scanned& plain, bool check_order, bool fail_writes,
                         unsigned fail_write) {
  EntryTable table = plain.table;
  assign_last_lines(table, plain.final_line_counter);
  EntryTable unsorted;
  if (check_order) unsorted = table;
  sort_entries_by_name(table);
  if (check_order) check_exchange_order(table, unsorted);
  EntryTable whole = table;
  const std::string expected = index_bytes(whole);
  reset_memory({}, 0);
  IndexStream index;
  attach_index(index, kIndexFd, kMemoryOps);
  write_index(table, index);
  check(close_index(index), "the index closes");
  check(memory_index() == expected, "the index through its buffer is the index made whole");
  check_index(memory_index(), table);
  if (!fail_writes) return;

  const uint64_t fail_after = fail_write % (expected.size() + 1);
  reset_memory({}, 0, kNoFailure, fail_after);
  IndexStream failing;
  attach_index(failing, kIndexFd, kMemoryOps);
  write_index(table, failing);
  const bool closed = close_index(failing);
  check(closed == (fail_after == expected.size()), "the index closes unless a write failed");
  const size_t sent = closed ? expected.size() : fail_after / kIndexBufferSize * kIndexBufferSize;
  check(memory_index() == expected.substr(0, sent), "whole buffers before a failed write");
}

// The findings' queries as --check asks them: every byte they are about and the first byte of
// each other line they name, sorted and distinct.
std::vector<PlaceQuery> queries_for(const std::vector<Finding>& findings) {
  std::vector<PlaceQuery> queries;
  for (const Finding& finding : findings) {
    queries.push_back({finding.line, finding.offset, {}});
    if (names_other_line(finding.kind)) queries.push_back({finding.other, 0, {}});
  }
  auto key = [](const PlaceQuery& q) { return std::pair(q.line_read, q.offset); };
  std::sort(queries.begin(), queries.end(),
            [&](const PlaceQuery& a, const PlaceQuery& b) { return key(a) < key(b); });
  queries.erase(
      std::unique(queries.begin(), queries.end(),
                  [&](const PlaceQuery& a, const PlaceQuery& b) { return key(a) == key(b); }),
      queries.end());
  return queries;
}

ManualPlaces place(std::string_view manual_bytes, ManualCheck& observer, bool bytewise,
                   size_t read_chunk, uint64_t fail_at, bool& read) {
  ManualPlaces places;
  places.queries = queries_for(observer.findings());
  places.names_lines = observer.names_lines();
  places.bytewise = bytewise;
  reset_memory(manual_bytes, read_chunk, fail_at);
  read = place_in_manual(kMemoryOps, kManualFd, places);
  return places;
}

bool same_place(const FilePlace& a, const FilePlace& b) {
  return a.line == b.line && a.column == b.column;
}

void check_same_places(const ManualPlaces& walk, bool walk_read, const ManualPlaces& lines,
                       bool lines_read) {
  check(walk_read == lines_read, "the placing reads as the walk does");
  check(walk.queries.size() == lines.queries.size(), "every query answered");
  for (size_t k = 0; k < walk.queries.size(); ++k)
    check(same_place(walk.queries[k].place, lines.queries[k].place),
          "a finding placed a line at a time where the walk places it");
  check(walk.nul_places.size() == lines.nul_places.size(), "the NULs of the names lines");
  for (size_t k = 0; k < walk.nul_places.size(); ++k)
    check(same_place(walk.nul_places[k], lines.nul_places[k]), "a NUL placed where the walk is");
  check(walk.text_ended == lines.text_ended, "the end of the text");
  check(!walk.text_ended || same_place(walk.end_of_text, lines.end_of_text),
        "the end of the text placed where the walk is");
  check(walk.bytes_after_end == lines.bytes_after_end, "bytes after the end");
}

// Whether text is UTF-8 throughout, with no encoded surrogate and no overlong form.
bool is_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size() || (n == 2 && b < 0xC2)) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// A finding line in either encoding: the path and place, the kind's text and name, and the
// quoted manual text converted or as it stands; only the quoted text differs between the two.
void check_finding_lines(const Finding& finding, const FindingPlace& at) {
  const std::string utf8 = format_finding(kPath, at, finding, MessageEncoding::kUtf8);
  const std::string sjis = format_finding(kPath, at, finding, MessageEncoding::kShiftJis);
  std::string head =
      std::string(kPath) + ':' + std::to_string(at.line) + ':' + std::to_string(at.column) + ": " +
      (is_note(finding.kind) ? "note: " : "warning: ") + std::string(finding_text(finding.kind));
  if (names_other_line(finding.kind)) head += ' ' + std::to_string(at.other_line);
  const std::string tail =
      " [" + std::string(finding_name(finding.kind)) + "]" + std::string(kConsoleLineEnd);
  for (const std::string* line : {&utf8, &sjis}) {
    check(line->starts_with(head), "a finding line starts with its place and text", *line);
    check(line->ends_with(tail), "a finding line ends with its name", *line);
  }
  const std::string_view quoted_sjis =
      std::string_view(sjis).substr(head.size(), sjis.size() - head.size() - tail.size());
  const std::string_view quoted_utf8 =
      std::string_view(utf8).substr(head.size(), utf8.size() - head.size() - tail.size());
  if (!quotes_text(finding.kind)) {
    check(quoted_sjis.empty() && quoted_utf8.empty(), "nothing quoted", sjis);
    return;
  }
  check(quoted_sjis == ": " + finding.quoted, "the manual's own bytes quoted", sjis);
  check(quoted_utf8.starts_with(": ") && is_utf8(quoted_utf8), "quoted text in UTF-8", utf8);
}

// --check's findings on the manual: the scan decides as without a check, the second reading
// places them a line at a time where the byte walk does, and each finding line is well formed.
void check_the_check(std::string_view manual_bytes, const Scanned& plain, const Knobs& knobs) {
  ManualCheck observer;
  const Scanned checked = scan(manual_bytes, {"checked", knobs.read_chunk}, kNoFailure, &observer);
  check_same(plain, checked, "checked");
  observer.finish(checked.table);
  // The slices in turn on this thread: the threads' own target holds them on threads.
  check_on_slices(manual_bytes, observer, checked.final_line_counter, 1, knobs.threads);
  auto place_both = [&](uint64_t fail_at) {
    bool walk_read, lines_read;
    ManualPlaces walk = place(manual_bytes, observer, true, knobs.read_chunk, fail_at, walk_read);
    const ManualPlaces lines =
        place(manual_bytes, observer, false, knobs.read_chunk, fail_at, lines_read);
    check_same_places(walk, walk_read, lines, lines_read);
    return walk;
  };
  if (knobs.extras & kFailReads) place_both(knobs.fail_at);
  const ManualPlaces walk = place_both(kNoFailure);
  size_t k = 0;
  for (const Finding& finding : observer.findings()) {
    const PlaceQuery& query = walk.queries[k++ % std::max<size_t>(walk.queries.size(), 1)];
    check_finding_lines(finding, {query.place.line, query.place.column, k});
  }
  for (FindingKind kind : {FindingKind::kStaleIndex, FindingKind::kNulInNames}) {
    const std::string line = format_file_finding(kPath, kind);
    check(line.ends_with(std::string(kConsoleLineEnd)), "a file finding ends its line", line);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
#if MKZOTIDX_FUZZ_BUILT_MANUAL
  // The knobs have bytes of their own: the builder's first bytes choose the manual's shape.
  const std::string built = manual_builder::build_manual(input.substr(std::min(size, kKnobBytes)));
  const std::string_view manual = built;
#else
  const std::string_view manual = input;
#endif
  const Knobs knobs = knobs_for(input, manual.size());

  const Scanned plain =
      scan(manual, {"the byte path", kManualBlockSize, LinePath::kBytewise}, kNoFailure);
  check(!plain.read_failed, "the byte path reads it whole");
  check_written_index(plain, plain.table.count <= kExchangeCheckRecords, knobs.extras & kFailWrite,
                      knobs.fail_write);

  const Way ways[] = {
      {"reads of the input's size", knobs.read_chunk},
      {"slices", knobs.read_chunk, LinePath::kFast, slice_places(manual.size(), knobs.threads)},
      {"slices at the input's places", kManualBlockSize, LinePath::kFast, knobs.places},
      {"whole blocks"},
      {"reads of one byte", 1},
  };
  constexpr size_t kWays = std::size(ways);
  // Reads of one byte cost a block's preparing each: a longer manual is read in blocks.
  auto way = [&](unsigned k) -> const Way& {
    return k == kWays - 1 && manual.size() > kShortManual ? ways[kWays - 2] : ways[k];
  };
  const Way& first = way(knobs.ways % kWays);
  const Way& second = way(knobs.ways / kWays % kWays);
  check_same(plain, scan(manual, first, kNoFailure), first.what);
  if (&second != &first) check_same(plain, scan(manual, second, kNoFailure), second.what);

  // A read that fails: each way meets it as the byte path does.
  if (knobs.extras & kFailReads) {
    const Scanned failed =
        scan(manual, {"the byte path", kManualBlockSize, LinePath::kBytewise}, knobs.fail_at);
    check_same(failed, scan(manual, first, knobs.fail_at), first.what);
    if (&second != &first) check_same(failed, scan(manual, second, knobs.fail_at), second.what);
  }
  if (knobs.extras & kCheck) check_the_check(manual, plain, knobs);
  return 0;
}
