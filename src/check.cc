#include "check.h"

#include <algorithm>
#include <string>
#include <vector>

#include "check_findings.h"
#include "console.h"
#include "end_of_text.h"
#include "index_entry.h"
#include "line_places.h"
#include "manual_check.h"
#include "manual_files.h"
#include "manual_scanner.h"
#include "manual_stream.h"
#include "messages.h"
#include "path.h"
#include "run.h"
#include "write_all.h"

namespace {

std::vector<LinePlace> places_for(const std::vector<Finding>& findings,
                                  const std::vector<LineRead>& names_lines) {
  std::vector<LineRead> lines(names_lines);
  for (const Finding& finding : findings) {
    lines.push_back(finding.line);
    if (names_other_line(finding.kind)) lines.push_back(finding.other);
  }
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  std::vector<LinePlace> places;
  places.reserve(lines.size());
  for (LineRead line : lines) places.push_back({line});
  return places;
}

const LinePlace& place_of(const std::vector<LinePlace>& places, LineRead line) {
  return *std::lower_bound(
      places.begin(), places.end(), line,
      [](const LinePlace& place, LineRead wanted) { return place.line_read < wanted; });
}

// The scan as a run makes it, with the check looking on; false when the manual cannot be
// opened.
bool scan_with_check(const std::string& path, const FileOps& ops, ManualCheck& check) {
  ManualStream manual;
  if (!open_manual(manual, path.c_str(), ops)) return false;
  EntryTable table;
  scan_manual(manual, table, &check);
  check.finish(table);
  return true;
}

// The second reading: where each finding's line reads stand, and the NUL bytes of the names
// lines, which the scan's trimmed reads no longer show.
bool place_findings(const std::string& path, const FileOps& ops, ManualCheck& check,
                    std::vector<LinePlace>& places) {
  std::vector<Finding>& findings = check.findings();
  places = places_for(findings, check.names_lines());
  ManualStream manual;
  if (!open_manual(manual, path.c_str(), ops)) return false;
  place_line_reads(manual, places);
  for (LineRead line : check.names_lines())
    if (place_of(places, line).holds_nul) findings.push_back({line, FindingKind::kNulInNames, {}});
  return true;
}

std::string finding_lines(std::vector<Finding>& findings, const std::vector<LinePlace>& places) {
  std::stable_sort(findings.begin(), findings.end(),
                   [](const Finding& a, const Finding& b) { return a.line < b.line; });
  std::string out;
  for (const Finding& finding : findings) {
    uint64_t other =
        names_other_line(finding.kind) ? place_of(places, finding.other).physical_line : 0;
    out += format_finding(kManualFileName, place_of(places, finding.line).physical_line, finding,
                          other);
  }
  return out;
}

}  // namespace

int run_check(const char* const* environment, const FileOps& ops) {
  const MessageEncoding encoding = console_message_encoding(environment);
  const char* directory = find_manual_directory(environment, ops, encoding);
  if (directory == nullptr) return kExitNoManual;
  std::string path = join_path(directory, kManualFileName);
  ManualCheck check;
  std::vector<LinePlace> places;
  if (!scan_with_check(path, ops, check)) {
    write_message(ops, encoding, kMessageManualNotFound);
    return kExitNoManual;
  }
  if (has_bytes_after_end_of_text(path.c_str(), ops))
    check.findings().push_back({kAtEnd, FindingKind::kEndOfText, {}});
  if (!place_findings(path, ops, check, places)) {
    write_message(ops, encoding, kMessageManualNotFound);
    return kExitNoManual;
  }
  const std::string lines = finding_lines(check.findings(), places);
  write_all(ops, kStandardOutput, lines.data(), lines.size());
  return check.findings().empty() ? kExitCheckClean : kExitCheckFindings;
}
