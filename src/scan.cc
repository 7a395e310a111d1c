#include "scan.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "format.h"
#include "scan_field_copy.h"
#include "stream_lines.h"
#include "stream_skip.h"

namespace {

constexpr size_t kNamesReserve = kNamesTextMax + 1;
constexpr size_t kHeadwordReserve = kBlockHeadwords;

struct ScanState {
  int16_t line_counter = 0;
  int16_t section_start = 0;
  LineRead line_read = 0;  // the line counter without its wrap, kept only for an observer
  LineBuffer line_buffer = {};
  LinePath path = LinePath::kFast;  // the plain path passes over no line
  std::string names;  // the names text of the current block, or as much of it as is used
  // Where the names text may end: past its hyphen-minus only the summary's field is used.
  size_t names_limit = std::string::npos;
  std::vector<std::string_view> headwords;
  ScanObserver* observer = nullptr;
  std::vector<NamesPiece> pieces;  // kept only for an observer
  bool header_seen = false;
  size_t records_before_header = 0;
  // For an observer that passes ordinary lines: the lines are taken one at a time up to this
  // place of the block whose reading ended at told_bytes_read, where the marker's lead byte was.
  size_t told_until = 0;
  size_t told_bytes_read = 0;
};

template <bool observed = true>
void advance(ScanState& state, size_t lines) {
  state.line_counter = add_reads(state.line_counter, lines);
  if constexpr (observed) state.line_read += lines;
}

// Splits the names text into headwords and returns the summary. A text without a hyphen at or
// after its indentation ends the headword list at its end and has no summary; hyphen is then
// npos.
std::string_view parse_names(std::string_view text, std::vector<std::string_view>& headwords,
                             size_t& hyphen) {
  headwords.clear();
  size_t pos = kNamesIndent;
  while (pos < text.size() && text[pos] != kHyphen) {
    size_t start = pos;
    while (pos < text.size() && !is_separator(text[pos]) && text[pos] != kHyphen) ++pos;
    headwords.push_back(text.substr(start, pos - start));
    while (pos < text.size() && is_separator(text[pos])) ++pos;
  }
  hyphen = pos < text.size() ? pos : std::string_view::npos;
  size_t summary = pos + kSummaryGap;
  return summary < text.size() ? text.substr(summary) : std::string_view();
}

size_t offset_in(std::string_view text, std::string_view part) {
  return static_cast<size_t>(part.data() - text.data());
}

void record_headwords(ScanState& state, EntryTable& table, LineRead marker_line) {
  size_t hyphen;
  std::string_view summary = parse_names(state.names, state.headwords, hyphen);
  ScanObserver* observer = state.observer;
  // A block without headwords gives no record: only an observer hears of its summary.
  if (state.headwords.empty() && observer == nullptr) return;
  IndexEntry entry = {};
  entry.first_line = add_lines(state.section_start, -1);
  bool summary_cut = copy_to_field(summary, entry.summary, kSummarySize);
  if (observer != nullptr) {
    size_t summary_offset = summary.empty() ? hyphen : offset_in(state.names, summary);
    observer->entry_block({marker_line, state.names, state.pieces, hyphen, summary, summary_offset,
                           summary_cut, state.headwords.size()});
  }
  for (std::string_view headword : state.headwords) {
    bool cut = copy_to_field(headword, entry.name, kNameSize);
    if (observer != nullptr)
      observer->headword({table.count, headword, offset_in(state.names, headword), cut});
    append_entry(table, entry);
  }
}

// The index takes the headwords, before the hyphen-minus, and no more of the summary than its
// field can tell from a longer one: copy_to_field looks at kSummarySize - 1 bytes and whether
// there are more. So once the hyphen-minus is in, a block whose continuation lines never end
// keeps kSummarySize bytes past it. An observer is told of the whole text.
void append_names(ScanState& state, std::string_view part) {
  const size_t from = state.names.size();
  if (from >= state.names_limit) return;
  state.names.append(part.substr(0, state.names_limit - from));
  if (state.observer != nullptr || state.names_limit != std::string::npos) return;
  const size_t hyphen = state.names.find(kHyphen, std::max(from, kNamesIndent));
  if (hyphen == std::string::npos) return;
  state.names_limit = hyphen + kSummaryGap + kSummarySize;
  if (state.names.size() > state.names_limit) state.names.resize(state.names_limit);
}

// A line inside a block is never tested; the observer learns what the scan loop would have
// made of it.
void report_missed_line(ScanState& state, LineRead line, const LineView& view) {
  if (is_header_line(view)) state.observer->missed_line(line, MissedLine::kHeader);
  if (is_entry_marker_line(view)) state.observer->missed_line(line, MissedLine::kEntryMarker);
}

// Whether a trimmed read ended inside its line: a full read whose last byte, the one the trim
// cut and which still stands just past the view, is text and not the LF (or the CR before it).
// A text cut short by a NUL is shorter than this.
bool goes_on_past(std::string_view trimmed) {
  return trimmed.size() == kLineReadBytes - 1 && trimmed.data()[trimmed.size()] != kLineFeed &&
         trimmed.data()[trimmed.size()] != kCarriageReturn;
}

// The read's last byte, which the trim cut, where the line goes on past it.
unsigned char lost_byte(std::string_view trimmed) {
  return goes_on_past(trimmed) ? static_cast<unsigned char>(trimmed.data()[trimmed.size()]) : 0;
}

// A trimmed text holds no LF: the read's only one was its last byte, which the trim cut.
LineView trimmed_view(std::string_view text) {
  return {text.data(), text.size(), false};
}

// Called with the line counter at the line read that was found to be an entry marker line;
// leaves it at the line read that ends the block, the first after the names line that does
// not start with a space. Each line is read in place where it can be, and looked at only
// before the next read, which may refill the block under it.
void scan_entry_block(ManualStream& manual, ScanState& state, EntryTable& table) {
  ScanObserver* observer = state.observer;
  LineRead marker_line = state.line_read;
  LineView skipped;
  if (read_line_view(manual, state.line_buffer, skipped, state.path) && observer != nullptr)
    report_missed_line(state, marker_line + 1, skipped);
  std::string_view names = read_trimmed_view(manual, state.line_buffer, state.path);
  state.names.clear();
  state.names_limit = std::string::npos;
  append_names(state, names);
  if (observer != nullptr) {
    report_missed_line(state, marker_line + 2, trimmed_view(names));
    state.pieces.assign(1, {0, marker_line + 2, 0, goes_on_past(names), lost_byte(names)});
  }
  std::string_view line = read_trimmed_view(manual, state.line_buffer, state.path);
  advance(state, 3);
  while (!line.empty() && line[0] == kSpace) {
    if (observer != nullptr) {
      report_missed_line(state, state.line_read, trimmed_view(line));
      state.pieces.push_back(
          {state.names.size(), state.line_read, kNamesIndent, goes_on_past(line), lost_byte(line)});
    }
    if (line.size() > kNamesIndent) append_names(state, line.substr(kNamesIndent));
    line = read_trimmed_view(manual, state.line_buffer, state.path);
    advance(state, 1);
  }
  if (observer != nullptr) report_missed_line(state, state.line_read, trimmed_view(line));
  record_headwords(state, table, marker_line);
}

// A header, lines line reads past the one the counter stands at: the page of the entry blocks
// after it starts there.
void note_header(ScanState& state, const EntryTable& table, size_t lines) {
  state.section_start = add_lines(add_reads(state.line_counter, lines), -1);
  if (!state.header_seen) {
    state.header_seen = true;
    state.records_before_header = table.count;
  }
}

// Passes over ordinary lines for an observer that lets it, as the index build does, unless
// one of them holds the marker's lead byte: then they are left to be taken one at a time, up
// to the last such byte, so that text full of them (it is a common kanji's lead byte) is
// passed over once, not once for each. Within a block, so that the lines passed are still
// there to go back to.
void pass_ordinary_lines(ManualStream& manual, ScanState& state, EntryTable& table) {
  if (manual.bytes_read == state.told_bytes_read && manual.pos <= state.told_until) return;
  const size_t from = manual.pos;
  const PassedLines passed = skip_ordinary_lines(manual);
  if (passed.count == 0) return;
  const char* passed_bytes = manual.block + from;
  if (std::memchr(passed_bytes, kNearMarkerByte, manual.pos - from) != nullptr) {
    const char* passed_end = passed_bytes + (manual.pos - from);
    const auto last =
        std::find(std::make_reverse_iterator(passed_end), std::make_reverse_iterator(passed_bytes),
                  static_cast<char>(kNearMarkerByte));
    state.told_until = static_cast<size_t>(last.base() - 1 - manual.block);
    state.told_bytes_read = manual.bytes_read;
    manual.pos = from;
    find_clean_end(manual);
    return;
  }
  if (passed.last_header < passed.count) {
    state.observer->header_line(state.line_read + passed.last_header);
    note_header(state, table, passed.last_header);
  }
  advance(state, passed.count);
}

// The scan loop, compiled once as the index build runs it, with nothing to tell, and once for
// an observer, which is told of the ordinary lines one line read at a time, all of them unless
// it lets the scan pass over those it needs not hear of.
template <bool observed>
void scan_lines(ManualStream& manual, ScanState& state, EntryTable& table) {
  LineView line;
  for (;;) {
    if constexpr (!observed) {
      if (state.path == LinePath::kFast) {
        const PassedLines passed = skip_ordinary_lines(manual);
        if (passed.last_header != PassedLines::kNoHeader)
          note_header(state, table, passed.last_header);
        advance<observed>(state, passed.count);
      }
    } else if (state.path == LinePath::kFast &&
               state.observer->passes_ordinary_lines(state.line_read)) {
      pass_ordinary_lines(manual, state, table);
    }
    if (!read_line_view(manual, state.line_buffer, line, state.path)) break;
    bool header = is_header_line(line);
    if (header) {
      if constexpr (observed) {
        state.observer->header_line(state.line_read);
        state.observer->header_text(state.line_read, std::string_view(line.data, line.size));
      }
      note_header(state, table, 0);
    }
    if (is_entry_marker_line(line)) {
      scan_entry_block(manual, state, table);
    } else if constexpr (observed) {
      if (!header)
        state.observer->ordinary_line(state.line_read, std::string_view(line.data, line.size));
    }
    advance<observed>(state, 1);
  }
}

}  // namespace

size_t scan_entry_block_at(ManualStream& manual, int16_t section_start, EntryTable& table) {
  ScanState state;
  state.section_start = section_start;
  state.names.reserve(kNamesReserve);
  state.headwords.reserve(kHeadwordReserve);
  LineView marker;
  if (!read_line_view(manual, state.line_buffer, marker)) return 1;
  scan_entry_block(manual, state, table);
  return static_cast<size_t>(state.line_read) + 1;
}

void scan_slice(ManualStream& manual, SliceScan& slice, ScanObserver* observer) {
  ScanState state;
  state.observer = observer;
  state.names.reserve(kNamesReserve);
  state.headwords.reserve(kHeadwordReserve);
  if (observer == nullptr) {
    scan_lines<false>(manual, state, slice.table);
  } else {
    scan_lines<true>(manual, state, slice.table);
    observer->scan_end(state.line_read);
  }
  slice.line_counter = state.line_counter;
  slice.header_seen = state.header_seen;
  slice.section_start = state.section_start;
  slice.records_before_header = state.records_before_header;
}

int16_t scan_manual(ManualStream& manual, EntryTable& table, ScanObserver* observer,
                    LinePath path) {
  ScanState state;
  state.observer = observer;
  state.path = path;
  state.names.reserve(kNamesReserve);
  state.headwords.reserve(kHeadwordReserve);
  if (observer == nullptr) {
    scan_lines<false>(manual, state, table);
    return state.line_counter;
  }
  scan_lines<true>(manual, state, table);
  observer->scan_end(state.line_read);
  return state.line_counter;
}
