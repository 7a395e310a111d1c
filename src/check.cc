#include "check.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "check_baseline.h"
#include "check_findings.h"
#include "check_places.h"
#include "check_scan.h"
#include "format_entry.h"
#include "format_files.h"
#include "format_messages.h"
#include "index_file.h"
#include "index_writer.h"
#include "order.h"
#include "os_console.h"
#include "os_path.h"
#include "os_processors.h"
#include "os_read_some.h"
#include "os_write_all.h"
#include "run.h"
#include "scan_plan.h"
#include "stream.h"
#include "stream_held.h"

namespace {

constexpr std::string_view kReportNotWritten =
    "mkzotidx: --check: the report could not be written to standard output";
constexpr size_t kIndexReadSize = 64 * 1024;

// Why the run's own decision refuses the index, in the words of the finding.
std::string_view refusal_text(IndexRefusal refusal) {
  switch (refusal) {
    case IndexRefusal::kNone:
      break;
    case IndexRefusal::kUnknown:
      return "its status cannot be read";
    case IndexRefusal::kDirectory:
      return "it is a directory";
    case IndexRefusal::kReadOnly:
      return "nobody may write it";
    case IndexRefusal::kUnchangeable:
      return "it is immutable or append-only";
    case IndexRefusal::kTheManual:
      return "it is the manual under another name";
    case IndexRefusal::kForeignLink:
      return "it is a symbolic link that neither this user nor the directory's owner made";
    case IndexRefusal::kAppendOnlyDirectory:
      return "its directory is append-only, so a new index could never take its place";
  }
  return {};
}

// finding points into the vectors given to placed_findings, which must stay alive and unchanged
// until the report is formatted.
struct Placed {
  FindingPlace place;
  const Finding* finding;
};

// Every byte that the findings are about, and the first byte of each line they name besides,
// and of each line given.
std::vector<PlaceQuery> queries_for(const std::vector<Finding>& findings,
                                    const std::vector<LineRead>& lines = {}) {
  std::vector<PlaceQuery> queries;
  for (LineRead line : lines) queries.push_back({line, 0, {}});
  for (const Finding& finding : findings) {
    queries.push_back({finding.line, finding.offset, {}});
    if (names_other_line(finding.kind)) queries.push_back({finding.other, 0, {}});
  }
  auto before = [](const PlaceQuery& a, const PlaceQuery& b) {
    return a.line_read != b.line_read ? a.line_read < b.line_read : a.offset < b.offset;
  };
  std::sort(queries.begin(), queries.end(), before);
  queries.erase(std::unique(queries.begin(), queries.end(),
                            [](const PlaceQuery& a, const PlaceQuery& b) {
                              return a.line_read == b.line_read && a.offset == b.offset;
                            }),
                queries.end());
  return queries;
}

// The pair must be one that queries_for put in the list, since the search result is used without a
// test for a miss.
FilePlace answer(const std::vector<PlaceQuery>& queries, LineRead line, size_t offset) {
  auto at = std::lower_bound(queries.begin(), queries.end(), std::pair(line, offset),
                             [](const PlaceQuery& query, const std::pair<LineRead, size_t>& want) {
                               return query.line_read != want.first ? query.line_read < want.first
                                                                    : query.offset < want.second;
                             });
  return at->place;
}

// Answers places' queries from the manual's bytes, or from the bytes held, for a manual held
// in memory. False when it cannot be read.
bool place_in(const std::string& path, const std::string* held, const FileOps& ops,
              ManualPlaces& places) {
  const FileOps& reading = held != nullptr ? kHeldFileOps : ops;
  int fd = held != nullptr ? open_held(*held) : ops.open_for_reading(path.c_str());
  if (fd == kNoFile) return false;
  bool read = place_in_manual(reading, fd, places);
  reading.close(fd);
  return read;
}

// The second and last reading of the manual: where the findings stand in the file, and what
// only its raw bytes show.
bool place_findings(const std::string& path, const std::string* held, const FileOps& ops,
                    ManualCheck& check, const std::vector<ManualSlice>& slices, size_t threads,
                    ManualPlaces& places) {
  places.queries = queries_for(check.findings());
  places.names_lines = check.names_lines();
  // In the slices the scan was read in, where it was.
  if (slices.size() <= 1 || held != nullptr) return place_in(path, held, ops, places);
  int fd = ops.open_for_reading(path.c_str());
  if (fd == kNoFile) return false;
  bool read = place_in_slices(ops, fd, slices, threads, places);
  ops.close(fd);
  return read;
}

// Only a regular file is opened: the open of a FIFO would wait for a writer, and a device may
// act on being opened. not_regular is set where the index is neither a regular file nor a
// directory: a FIFO, a device.
int open_index(const std::string& path, const FileOps& ops, bool& not_regular) {
  if (ops.open_regular_for_reading == nullptr) return ops.open_for_reading(path.c_str());
  int fd = ops.open_regular_for_reading(path.c_str());
  not_regular = fd == kNoFile && errno == EINVAL;
  return fd;
}

// In the order of the file; findings on one place keep the order they were found in.
std::vector<Placed> placed_findings(const std::vector<Finding>& findings,
                                    const ManualPlaces& places,
                                    const std::vector<Finding>& raw_findings) {
  std::vector<Placed> placed;
  for (const Finding& finding : findings) {
    FilePlace at = answer(places.queries, finding.line, finding.offset);
    uint64_t other =
        names_other_line(finding.kind) ? answer(places.queries, finding.other, 0).line : 0;
    // A finding that names no second line carries 0 for it.
    placed.push_back({{at.line, at.column, other}, &finding});
  }
  for (size_t k = 0; k < raw_findings.size(); ++k) {
    // The k-th raw finding belongs to the k-th NUL place. This holds because check_manual adds the
    // NUL findings first, in that order, and the end-of-text one after them.
    const FilePlace& at =
        raw_findings[k].kind == FindingKind::kEndOfText ? places.end_of_text : places.nul_places[k];
    placed.push_back({{at.line, at.column, 0}, &raw_findings[k]});
  }
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    return a.place.line != b.place.line ? a.place.line < b.place.line
                                        : a.place.column < b.place.column;
  });
  return placed;
}

// Whether the file at path holds exactly these bytes; a file that cannot be read does not.
// differs_at is the first byte where it does not: 0 for a file that cannot be opened.
bool file_holds(const std::string& path, std::string_view bytes, const FileOps& ops,
                bool& not_regular, size_t& differs_at) {
  differs_at = 0;
  int fd = open_index(path, ops, not_regular);
  if (fd == kNoFile) return false;
  auto block = std::make_unique<char[]>(kIndexReadSize);
  size_t matched = 0;
  bool same = true;
  long got;
  while (same && (got = read_some(ops, fd, block.get(), kIndexReadSize)) > 0) {
    std::string_view read(block.get(), static_cast<size_t>(got));
    std::string_view want = bytes.substr(matched, read.size());
    size_t common = std::mismatch(want.begin(), want.end(), read.begin()).first - want.begin();
    same = common == read.size();
    matched += common;
  }
  ops.close(fd);
  differs_at = matched;
  return same && got == 0 && matched == bytes.size();
}

// Where a byte of the index stands, as the findings in the manual stand: line and column from 1.
FindingPlace place_in_index(std::string_view bytes, size_t offset) {
  std::string_view before = bytes.substr(0, offset);
  size_t line_start = before.rfind('\n');
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  return {static_cast<uint64_t>(std::count(before.begin(), before.end(), '\n')) + 1,
          offset - line_start + 1, 0};
}

bool disabled(const CheckOptions& options, FindingKind kind) {
  return std::find(options.disabled.begin(), options.disabled.end(), kind) !=
         options.disabled.end();
}

// The line read each finding is about. A NUL byte of a names line is found in the file's raw
// bytes, and has a file line only: it stands for the entry block that holds that line, which
// one more reading of the manual places, made only when there is such a finding.
bool finding_line_reads(const std::vector<Placed>& placed, const OutlinedCheck& check,
                        const std::string& path, const std::string* held, const FileOps& ops,
                        std::vector<LineRead>& lines) {
  bool in_raw_bytes = false;
  for (const Placed& at : placed) {
    lines.push_back(at.finding->line);
    in_raw_bytes = in_raw_bytes || at.finding->kind == FindingKind::kNulInNames;
  }
  if (!in_raw_bytes) return true;
  std::vector<LineRead> block_lines;
  for (const OutlinedCheck::Block& block : check.blocks()) {
    block_lines.push_back(block.marker_line);
    block_lines.push_back(block.last_line);
  }
  ManualPlaces blocks;
  blocks.queries = queries_for({}, block_lines);
  if (!place_in(path, held, ops, blocks)) return false;
  for (size_t k = 0; k < placed.size(); ++k) {
    if (placed[k].finding->kind != FindingKind::kNulInNames) continue;
    const uint64_t line = placed[k].place.line;
    for (const OutlinedCheck::Block& block : check.blocks())
      if (answer(blocks.queries, block.marker_line, 0).line <= line &&
          line <= answer(blocks.queries, block.last_line, 0).line)
        lines[k] = block.marker_line;
  }
  return true;
}

// What keys a finding in the baseline: its page's header line, and its quoted text, or else the
// first word of the entry block it stands in.
std::vector<std::string> baseline_entries(const std::vector<Placed>& placed,
                                          const std::vector<LineRead>& lines,
                                          const OutlinedCheck& check) {
  const auto& headers = check.headers();
  const auto& blocks = check.blocks();
  std::vector<std::string> entries;
  for (size_t k = 0; k < placed.size(); ++k) {
    const LineRead line = lines[k];
    auto header = std::upper_bound(
        headers.begin(), headers.end(), line,
        [](LineRead at, const OutlinedCheck::Header& header) { return at < header.line; });
    std::string_view page;
    if (header != headers.begin()) page = std::prev(header)->text;
    std::string_view text = placed[k].finding->quoted;
    auto block = std::upper_bound(
        blocks.begin(), blocks.end(), line,
        [](LineRead at, const OutlinedCheck::Block& block) { return at < block.marker_line; });
    if (!quotes_text(placed[k].finding->kind) && block != blocks.begin() &&
        line <= std::prev(block)->last_line)
      text = std::prev(block)->first_word;
    entries.push_back(baseline_entry(placed[k].finding->kind, page, text));
  }
  return entries;
}

constexpr std::string_view kProgramPrefix = "mkzotidx: --check: ";
constexpr std::string_view kUnmatchedName = "baseline-unmatched";
constexpr std::string_view kUnmatchedText = "note: no finding matches this accepted one any more";

void write_error_line(const FileOps& ops, const std::string& text) {
  std::string line = std::string(kProgramPrefix) + text + std::string(kConsoleLineEnd);
  write_all(ops, kStandardError, line.data(), line.size());
}

bool load_baseline(const std::string& path, MessageEncoding encoding, const FileOps& ops,
                   Baseline& baseline) {
  const std::string shown = console_path(path, encoding);
  size_t bad_line = 0;
  switch (read_baseline(ops, path, baseline, bad_line)) {
    case BaselineRead::kRead:
      return true;
    case BaselineRead::kUnreadable:
      write_error_line(ops,
                       std::string("the baseline '").append(shown).append("' could not be read"));
      return false;
    case BaselineRead::kNotAnEntry:
      write_error_line(ops,
                       shown + ":" + std::to_string(bad_line) + ": not an entry of a baseline");
      return false;
  }
  return false;
}

// What standard output is given, and what the summary and the status are made of.
struct Report {
  std::string text;
  std::map<FindingKind, size_t> counts;  // of the findings told, in the order of the kinds
  size_t unmatched = 0;                  // entries of the baseline that match no finding
  size_t accepted = 0;                   // findings that the baseline holds, not told
};

// Every finding told is counted, so that the summary and the status hold what was told.
void tell(Report& report, FindingKind kind, const std::string& line) {
  report.text += line;
  ++report.counts[kind];
}

// Each entry no finding matched, in the order of the file; one of a kind turned off is
// neither matched nor missed.
void tell_unmatched(Report& report, const Baseline& baseline, const std::string& shown_path,
                    const CheckOptions& options) {
  std::vector<std::pair<size_t, std::string_view>> unmatched;  // line and kind, as written
  for (const Baseline::Entry& entry : baseline.entries) {
    std::string_view name = entry_kind_name(entry.text);
    FindingKind kind;
    bool off = finding_kind_named(name, kind) && disabled(options, kind);
    if (!entry.matched && !off) unmatched.push_back({entry.line, name});
  }
  std::sort(unmatched.begin(), unmatched.end());
  for (const auto& [line, name] : unmatched)
    report.text += shown_path + ":" + std::to_string(line) + ":1: " + std::string(kUnmatchedText) +
                   ": " + std::string(name) + " [" + std::string(kUnmatchedName) + "]" +
                   std::string(kConsoleLineEnd);
  report.unmatched = unmatched.size();
}

// "2 warnings, 1 note: headword-cut 1, ...; 5 accepted by the baseline".
std::string summary_line(const Report& report, bool with_baseline) {
  size_t warnings = 0, notes = report.unmatched;
  for (const auto& [kind, count] : report.counts) (is_note(kind) ? notes : warnings) += count;
  auto counted = [](size_t count, std::string_view what) {
    return std::to_string(count) + " " + std::string(what) + (count == 1 ? "" : "s");
  };
  std::string line;
  if (warnings + notes == 0) {
    line = "no findings";
  } else {
    line = counted(warnings, "warning") + ", " + counted(notes, "note") + ":";
    // Appended piece by piece: GCC 12 warns falsely about a sum that starts with a literal.
    auto add_count = [&line](std::string_view name, size_t count) {
      line.append(" ").append(name).append(" ").append(std::to_string(count)).append(",");
    };
    for (const auto& [kind, count] : report.counts) add_count(finding_name(kind), count);
    if (report.unmatched != 0) add_count(kUnmatchedName, report.unmatched);
    line.pop_back();
  }
  if (with_baseline)
    line.append("; ").append(std::to_string(report.accepted)).append(" accepted by the baseline");
  return line;
}

// A hook can tell a manual to fix from an index to rebuild.
int exit_status(const Report& report) {
  size_t warnings = 0, stale = 0;
  for (const auto& [kind, count] : report.counts) {
    if (!is_note(kind)) warnings += count;
    if (kind == FindingKind::kStaleIndex) stale = count;
  }
  if (warnings == 0) return kExitCheckClean;
  return warnings == stale ? kExitCheckStaleOnly : kExitCheckFindings;
}

int check_manual(const char* directory, const char* const* environment, MessageEncoding encoding,
                 const FileOps& ops, const CheckOptions& options) {
  const std::string manual_path = join_path(directory, kManualFileName);
  const bool keyed = !options.baseline.empty() || !options.write_baseline.empty();
  Baseline baseline;
  if (!options.baseline.empty() && !load_baseline(options.baseline, encoding, ops, baseline))
    return kExitCheckNotDone;
  OutlinedCheck check(keyed);
  EntryTable table;
  int16_t final_line_counter;
  std::vector<ManualSlice> slices;
  ScanPlan plan;
  // A manual that is not a regular file may give a second reading other bytes, or wait: it is
  // read once, into memory, and both readings are made of what it gave.
  std::string held_bytes;
  const std::string* held = nullptr;
  FileStatus manual_status;
  {
    ManualStream manual;
    if (!open_manual(manual, manual_path.c_str(), ops)) {
      write_message(ops, encoding, kMessageManualNotFound);
      return kExitCheckNotDone;
    }
    // What the run would hold the index against, before a manual that is no regular file is
    // read into memory.
    if (ops.status != nullptr) ops.status(manual.fd, manual_status);
    if (manual.regular_size < 0) {
      const bool read = hold_manual(ops, manual.fd, held_bytes);
      close_manual(manual);
      if (!read) {
        write_message(ops, encoding, kMessageManualNotFound);
        return kExitCheckNotDone;
      }
      held = &held_bytes;
      attach_manual(manual, open_held(held_bytes), kHeldFileOps);
    }
    plan = plan_scan(manual.regular_size, manual.ops->pread != nullptr, usable_processors(),
                     environment);
    final_line_counter = scan_for_check(manual, plan, table, check, slices);
    close_manual(manual);
    if (manual.read_failed) {
      write_message(ops, encoding, kMessageManualNotFound);
      return kExitCheckNotDone;
    }
  }
  check.finish(table);

  // The index a run would write, from the same table, held against the one in place.
  assign_last_lines(table, final_line_counter);
  sort_entries_by_name(table);
  const std::string index_path = join_path(directory, kIndexFileName);
  const std::string expected_index = index_bytes(table);
  bool index_not_regular = false;
  size_t index_differs_at = 0;
  const IndexRefusal refusal =
      index_refusal(index_path, join_path(directory, ""), manual_status, ops);
  const bool stale =
      refusal == IndexRefusal::kNone &&
      !file_holds(index_path, expected_index, ops, index_not_regular, index_differs_at);

  ManualPlaces places;
  if (!place_findings(manual_path, held, ops, check, slices, plan.threads, places)) {
    write_message(ops, encoding, kMessageManualNotFound);
    return kExitCheckNotDone;
  }
  std::vector<Finding> raw_findings;
  for (size_t k = 0; k < places.nul_places.size(); ++k)
    raw_findings.push_back({0, FindingKind::kNulInNames, {}});
  if (places.bytes_after_end) raw_findings.push_back({kAtEnd, FindingKind::kEndOfText, {}});

  std::vector<Placed> placed;
  for (const Placed& at : placed_findings(check.findings(), places, raw_findings))
    if (!disabled(options, at.finding->kind)) placed.push_back(at);
  std::vector<std::string> entries;
  std::vector<LineRead> lines;
  if (keyed && !finding_line_reads(placed, check, manual_path, held, ops, lines)) {
    write_message(ops, encoding, kMessageManualNotFound);
    return kExitCheckNotDone;
  }
  if (keyed) entries = baseline_entries(placed, lines, check);
  // A baseline written now accepts every finding it holds.
  const bool accept_all = !options.write_baseline.empty();
  if (accept_all && !write_baseline(ops, options.write_baseline, entries)) {
    write_error_line(ops, std::string("the baseline '")
                              .append(console_path(options.write_baseline, encoding))
                              .append("' could not be written"));
    return kExitCheckNotDone;
  }

  Report report;
  const std::string shown_manual = console_path(manual_path, encoding);
  for (size_t k = 0; k < placed.size(); ++k) {
    if (accept_all || (keyed && accept_entry(baseline, entries[k]))) {
      ++report.accepted;
      continue;
    }
    tell(report, placed[k].finding->kind,
         format_finding(shown_manual, placed[k].place, *placed[k].finding, encoding));
  }
  tell_unmatched(report, baseline, console_path(options.baseline, encoding), options);
  if (refusal != IndexRefusal::kNone) {
    if (!disabled(options, FindingKind::kIndexNotWritable))
      tell(report, FindingKind::kIndexNotWritable,
           format_file_finding(console_path(index_path, encoding), FindingKind::kIndexNotWritable,
                               refusal_text(refusal)));
  } else if (index_not_regular) {
    if (!disabled(options, FindingKind::kIndexNotRegular))
      tell(report, FindingKind::kIndexNotRegular,
           format_file_finding(console_path(index_path, encoding), FindingKind::kIndexNotRegular));
  } else if (stale && !disabled(options, FindingKind::kStaleIndex)) {
    const Finding finding{0, FindingKind::kStaleIndex, {}};
    tell(report, FindingKind::kStaleIndex,
         format_finding(console_path(index_path, encoding),
                        place_in_index(expected_index, index_differs_at), finding, encoding));
  }
  const std::string lost = std::string(kReportNotWritten) + std::string(kConsoleLineEnd);
  if (!deliver_standard_output(ops, report.text, lost)) return kExitCheckNotDone;
  write_error_line(ops, summary_line(report, keyed));
  return exit_status(report);
}

}  // namespace

int run_check(const char* const* environment, const FileOps& ops, const CheckOptions& options) {
  const MessageEncoding encoding = console_message_encoding(environment);
  const char* directory = find_manual_directory(environment, ops, encoding);
  if (directory == nullptr) return kExitCheckNotDone;
  try {
    return check_manual(directory, environment, encoding, ops, options);
  } catch (const std::bad_alloc&) {
    return kExitCheckNotDone;
  }
}
