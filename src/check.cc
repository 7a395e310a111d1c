#include "check.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "check_findings.h"
#include "check_places.h"
#include "check_scan.h"
#include "format_entry.h"
#include "format_files.h"
#include "format_messages.h"
#include "index_writer.h"
#include "order.h"
#include "os_console.h"
#include "os_path.h"
#include "os_read_some.h"
#include "os_write_all.h"
#include "run.h"
#include "scan.h"
#include "stream.h"
#include "stream_held.h"

namespace {

constexpr std::string_view kReportNotWritten =
    "mkzotidx: --check: the report could not be written to standard output";
constexpr size_t kIndexReadSize = 64 * 1024;

struct Placed {
  FindingPlace place;
  const Finding* finding;
};

// Every byte that the findings are about, and the first byte of each line they name besides.
std::vector<PlaceQuery> queries_for(const std::vector<Finding>& findings) {
  std::vector<PlaceQuery> queries;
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

FilePlace answer(const std::vector<PlaceQuery>& queries, LineRead line, size_t offset) {
  auto at = std::lower_bound(queries.begin(), queries.end(), std::pair(line, offset),
                             [](const PlaceQuery& query, const std::pair<LineRead, size_t>& want) {
                               return query.line_read != want.first ? query.line_read < want.first
                                                                    : query.offset < want.second;
                             });
  return at->place;
}

// The second and last reading of the manual: where the findings stand in the file, and what
// only its raw bytes show; of the bytes held, for a manual held in memory. False when it
// cannot be read.
bool place_findings(const std::string& path, const std::string* held, const FileOps& ops,
                    ManualCheck& check, ManualPlaces& places) {
  places.queries = queries_for(check.findings());
  places.names_lines = check.names_lines();
  const FileOps& reading = held != nullptr ? kHeldFileOps : ops;
  int fd = held != nullptr ? open_held(*held) : ops.open_for_reading(path.c_str());
  if (fd == kNoFile) return false;
  bool read = place_in_manual(reading, fd, places);
  reading.close(fd);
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
    placed.push_back({{at.line, at.column, other}, &finding});
  }
  for (size_t k = 0; k < raw_findings.size(); ++k) {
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
bool file_holds(const std::string& path, std::string_view bytes, const FileOps& ops,
                bool& not_regular) {
  int fd = open_index(path, ops, not_regular);
  if (fd == kNoFile) return false;
  auto block = std::make_unique<char[]>(kIndexReadSize);
  size_t matched = 0;
  bool same = true;
  long got;
  while (same && (got = read_some(ops, fd, block.get(), kIndexReadSize)) > 0) {
    size_t size = static_cast<size_t>(got);
    same = size <= bytes.size() - matched &&
           bytes.compare(matched, size, std::string_view(block.get(), size)) == 0;
    matched += size;
  }
  ops.close(fd);
  return same && got == 0 && matched == bytes.size();
}

int check_manual(const char* directory, MessageEncoding encoding, const FileOps& ops) {
  const std::string manual_path = join_path(directory, kManualFileName);
  ManualCheck check;
  EntryTable table;
  int16_t final_line_counter;
  // A manual that is not a regular file may give a second reading other bytes, or wait: it is
  // read once, into memory, and both readings are made of what it gave.
  std::string held_bytes;
  const std::string* held = nullptr;
  {
    ManualStream manual;
    if (!open_manual(manual, manual_path.c_str(), ops)) {
      write_message(ops, encoding, kMessageManualNotFound);
      return kExitCheckNotDone;
    }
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
    final_line_counter = scan_manual(manual, table, &check);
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
  bool index_not_regular = false;
  const bool stale = !file_holds(index_path, index_bytes(table), ops, index_not_regular);

  ManualPlaces places;
  if (!place_findings(manual_path, held, ops, check, places)) {
    write_message(ops, encoding, kMessageManualNotFound);
    return kExitCheckNotDone;
  }
  std::vector<Finding> raw_findings;
  for (size_t k = 0; k < places.nul_places.size(); ++k)
    raw_findings.push_back({0, FindingKind::kNulInNames, {}});
  if (places.bytes_after_end) raw_findings.push_back({kAtEnd, FindingKind::kEndOfText, {}});

  bool warned = stale;
  std::string report;
  for (const Placed& placed : placed_findings(check.findings(), places, raw_findings)) {
    report += format_finding(manual_path, placed.place, *placed.finding, encoding);
    warned = warned || !is_note(placed.finding->kind);
  }
  if (index_not_regular)
    report += format_file_finding(index_path, FindingKind::kIndexNotRegular);
  else if (stale)
    report += format_file_finding(index_path, FindingKind::kStaleIndex);
  const std::string lost = std::string(kReportNotWritten) + std::string(kConsoleLineEnd);
  if (!deliver_standard_output(ops, report, lost)) return kExitCheckNotDone;
  return warned ? kExitCheckFindings : kExitCheckClean;
}

}  // namespace

int run_check(const char* const* environment, const FileOps& ops) {
  const MessageEncoding encoding = console_message_encoding(environment);
  const char* directory = find_manual_directory(environment, ops, encoding);
  if (directory == nullptr) return kExitCheckNotDone;
  try {
    return check_manual(directory, encoding, ops);
  } catch (const std::bad_alloc&) {
    return kExitCheckNotDone;
  }
}
