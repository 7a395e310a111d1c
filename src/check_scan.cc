#include "check_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

#include "format.h"
#include "order.h"
#include "os_text_convert.h"
#include "scan.h"
#include "scan_field_copy.h"
#include "scan_slices.h"

namespace {

constexpr unsigned char kFirstNonAscii = 0x80;
constexpr size_t kNoFault = std::string_view::npos;
// A line read ends at its LF or after this many bytes, the last of which the scan cuts.
constexpr size_t kReadText = kLineReadBytes - 1;
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
// The index numbers a page from two line reads before its header line.
constexpr int64_t kPageBeforeHeader = 2;
constexpr int64_t kStartBeforeFirstHeader = -1;

// Double-byte characters a writer puts where the hyphen-minus belongs: ― ‐ ー － ─.
constexpr unsigned char kDashes[][2] = {
    {0x81, 0x5C}, {0x81, 0x5D}, {0x81, 0x5B}, {0x81, 0x7C}, {0x84, 0x9F}};
constexpr size_t kDashSize = 2;

bool is_ascii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char byte) { return static_cast<unsigned char>(byte) < kFirstNonAscii; });
}

// Only single-byte text before it, so the marker's lead byte cannot be a trail byte.
bool has_marker_at(std::string_view text, size_t at) {
  return is_marker_at(text.data(), text.size(), at) && is_ascii(text.substr(0, at));
}

bool is_dash_at(std::string_view text, size_t at) {
  if (at + kDashSize > text.size()) return false;
  for (const auto& dash : kDashes)
    if (static_cast<unsigned char>(text[at]) == dash[0] &&
        static_cast<unsigned char>(text[at + 1]) == dash[1])
      return true;
  return false;
}

// Whether a line has the shape of a names line: four bytes of indentation, headwords with a
// comma between each two, then a hyphen-minus (or a comma at the end, where the list goes on).
// Body text four bytes in has words with spaces alone between them, and does not pass.
bool has_names_shape(std::string_view text) {
  if (text.size() <= kNamesIndent || text.substr(0, kNamesIndent) != "    ") return false;
  size_t pos = kNamesIndent;
  if (is_separator(text[pos]) || text[pos] == kHyphen) return false;
  for (;;) {
    while (pos < text.size() && !is_separator(text[pos]) && text[pos] != kHyphen) ++pos;
    if (pos == text.size()) return false;
    if (text[pos] == kHyphen) return true;
    bool comma = false;
    for (; pos < text.size() && is_separator(text[pos]); ++pos)
      comma = comma || text[pos] == kComma;
    if (pos == text.size()) return comma;
    if (text[pos] == kHyphen) return true;
    if (!comma) return false;
  }
}

// The bytes of a field that a cut keeps.
size_t kept_size(std::string_view text, size_t field_size) {
  std::string field(field_size, '\0');
  copy_to_field(text, field.data(), field_size);
  return std::strlen(field.c_str());
}

// Whether the character that ends at end, walking from start (a character's first byte), is a
// lead byte standing alone.
bool ends_in_lead_byte(std::string_view text, size_t start, size_t end) {
  size_t pos = start;
  while (pos + 1 < end) pos += is_shift_jis_lead(static_cast<unsigned char>(text[pos])) ? 2 : 1;
  return pos + 1 == end && is_shift_jis_lead(static_cast<unsigned char>(text[pos]));
}

bool is_control(unsigned char byte) {
  return byte < kFirstPrintable || byte == kDelete;
}

// A headword as quoted, its control bytes shown as \xHH so that none reaches the terminal.
std::string with_controls_shown(std::string_view headword) {
  std::string shown;
  for (char byte : headword) {
    const auto value = static_cast<unsigned char>(byte);
    if (is_control(value))
      append_escaped_byte(shown, value);
    else
      shown += byte;
  }
  return shown;
}

// Where a page's line numbers start, as the index counts them: two reads before its header
// line, or at -1 for the blocks before the first one. A page is its header's read + 1, or 0.
int64_t page_start(LineRead page) {
  if (page == 0) return kStartBeforeFirstHeader;
  return static_cast<int64_t>(page - 1) - kPageBeforeHeader;
}

// The sort keeps whole records, so a record's manual position can ride in its line numbers.
void stamp_position(IndexEntry& entry, size_t position) {
  entry.first_line = static_cast<int16_t>(static_cast<uint16_t>(position));
  entry.last_line = static_cast<int16_t>(static_cast<uint16_t>(position >> 16));
}

size_t stamped_position(const IndexEntry& entry) {
  return static_cast<size_t>(static_cast<uint16_t>(entry.first_line)) |
         static_cast<size_t>(static_cast<uint16_t>(entry.last_line)) << 16;
}

}  // namespace

void ManualCheck::add(Place place, FindingKind kind, std::string_view quoted, LineRead other) {
  findings_.push_back({place.line, kind, std::string(quoted), other, place.offset});
}

ManualCheck::Place ManualCheck::place_of(size_t offset) const {
  auto after =
      std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                       [](size_t at, const NamesPiece& piece) { return at < piece.offset; });
  const NamesPiece& piece = *std::prev(after);
  return {piece.line, piece.start + (offset - piece.offset)};
}

// Whether a continuation line's text starts at offset; piece is a cursor into the pieces, for
// offsets that only grow.
bool ManualCheck::starts_piece(size_t offset, size_t& piece) const {
  while (piece < pieces_.size() && pieces_[piece].offset < offset) ++piece;
  return piece < pieces_.size() && pieces_[piece].offset == offset;
}

// A line one byte off an entry marker is told only where the names line of an entry block
// would follow it: elsewhere it is a sub-heading of the body text, which nobody need change.
void ManualCheck::settle_near_markers(LineRead line, const std::string_view* text) {
  auto settled = std::remove_if(near_markers_.begin(), near_markers_.end(), [&](const Place& near) {
    LineRead names_line = near.line + kNamesLineAfterMarker;
    if (names_line == line && text != nullptr && has_names_shape(*text))
      add(near, FindingKind::kNearMarker);
    return names_line <= line;
  });
  near_markers_.erase(settled, near_markers_.end());
}

std::unique_ptr<ManualCheck> ManualCheck::new_slice() const {
  auto check = std::make_unique<ManualCheck>();
  check->start_as_slice();
  return check;
}

void ManualCheck::ordinary_line(LineRead line, std::string_view text) {
  // Nearly every line of a manual: nothing waits, and its bytes 1 and 3 are no marker lead.
  if (!near_markers_.empty()) settle_near_markers(line, &text);
  if (line < kReadsToNamesLine) names_shape_at_start_[line] = has_names_shape(text);
  for (size_t at : {kMarkerOffset - 1, kMarkerOffset + 1})
    if (has_marker_at(text, at)) near_markers_.push_back({line, at});
}

void ManualCheck::header_line(LineRead line) {
  settle_near_markers(line, nullptr);
  page_ = line + 1;
}

void ManualCheck::missed_line(LineRead line, MissedLine kind) {
  if (kind == MissedLine::kHeader)
    add({line, 0}, FindingKind::kMissedHeader);
  else
    add({line, kMarkerOffset}, FindingKind::kMissedMarker);
}

// The first fault of a names text after which its headwords are no longer what the writer
// meant: a dash standing as a headword before any hyphen-minus, or a hyphen-minus inside a
// headword. Reports it and returns where the headwords it spoils start, or kNoFault.
size_t ManualCheck::find_block_fault(const BlockReport& block) {
  std::string_view names = block.names;
  if (size_t dash = find_dash(block, std::min(block.hyphen, names.size())); dash != kNoFault)
    return dash;
  size_t hyphen = block.hyphen;
  if (hyphen == std::string_view::npos) return find_missing_hyphen(names);
  if (hyphen + 1 >= names.size() || names[hyphen + 1] == kSpace) return kNoFault;
  // The hyphen-minus follows a headword's byte, and no continuation line starts at it (the
  // indentation of one is no separator, but a headword ends there all the same).
  size_t start = hyphen;
  while (start > kNamesIndent && !is_separator(names[start - 1])) --start;
  if (start == hyphen) return kNoFault;
  for (const NamesPiece& piece : pieces_)
    if (piece.offset > start && piece.offset <= hyphen) return kNoFault;
  size_t word_end = hyphen;
  while (word_end < names.size() && !is_separator(names[word_end])) ++word_end;
  add(place_of(hyphen), FindingKind::kHyphenInHeadword, names.substr(start, word_end - start));
  return start;
}

// A dash standing as a headword before end: reports it and returns where it stands, or
// kNoFault.
size_t ManualCheck::find_dash(const BlockReport& block, size_t end) {
  std::string_view names = block.names;
  bool word_start = true;
  size_t piece = 0;
  for (size_t pos = kNamesIndent; pos < end;) {
    auto byte = static_cast<unsigned char>(names[pos]);
    if (word_start && is_dash_at(names, pos)) {
      add(place_of(pos), FindingKind::kDashForHyphen, names.substr(pos, kDashSize));
      return pos;
    }
    word_start = is_separator(names[pos]);
    pos += is_shift_jis_lead(byte) && pos + 1 < end ? 2 : 1;
    // A continuation line's text starts a headword, though no separator stands before it.
    word_start = word_start || starts_piece(pos, piece);
  }
  return kNoFault;
}

// A names line, or a continuation line, of 80 bytes or more: its line read ends at byte 79,
// the scan cuts that byte with the LF's place, and the rest of the line is the next line read,
// which ends the block unless it begins with a space (then its first four bytes go as
// indentation). Where that cut falls in the headword list, it is the one finding for all that
// follows it: told at byte 79, the headwords from the one it cuts spoiled. Returns whether it
// took the block so.
bool ManualCheck::settle_line_cut(const BlockReport& block) {
  line_cut_ = kNoCut;
  line_cut_splits_ = false;
  line_cut_joins_ = false;
  line_cut_is_fault_ = false;
  auto cut_piece = std::find_if(pieces_.begin(), pieces_.end(),
                                [](const NamesPiece& piece) { return piece.line_goes_on; });
  if (cut_piece == pieces_.end()) return false;
  // The next line read is the same line's rest, not a line of the manual: what the scan would
  // have made of it as a header or a marker is no finding.
  for (const NamesPiece& piece : pieces_)
    if (piece.line_goes_on)
      std::erase_if(findings_, [&](const Finding& finding) {
        return finding.line == piece.line + 1 && (finding.kind == FindingKind::kMissedHeader ||
                                                  finding.kind == FindingKind::kMissedMarker);
      });
  const size_t cut = cut_piece->offset + (kReadText - cut_piece->start);
  line_cut_ = cut;
  line_cut_read_ = cut_piece->line;
  line_cut_splits_ = ends_in_lead_byte(block.names, cut_piece->offset, cut);
  line_cut_lost_ = cut_piece->lost_byte;
  auto next = cut_piece + 1;
  if (next != pieces_.end() && next->line == cut_piece->line + 1 && next->offset == cut) {
    const size_t next_end = next + 1 == pieces_.end() ? block.names.size() : (next + 1)->offset;
    line_cut_joins_ = next_end > cut;
  }
  if (block.hyphen != std::string_view::npos && block.hyphen < cut) return false;
  // A dash before the cut is a fault of its own, and the first.
  block_fault_ = find_dash(block, cut);
  if (block_fault_ != kNoFault) return true;
  add({line_cut_read_, kReadText}, block.hyphen == std::string_view::npos
                                       ? FindingKind::kNamesLineCut
                                       : FindingKind::kHeadwordsLineCut);
  line_cut_is_fault_ = true;
  size_t start = cut;
  const size_t floor = std::max(kNamesIndent, cut_piece->offset);
  while (start > floor && !is_separator(block.names[start - 1])) --start;
  block_fault_ = start;
  return true;
}

// A lead byte that the line read parted from its trail byte, where a field keeps it.
void ManualCheck::tell_split_character(size_t start, size_t kept) {
  if (line_cut_ == kNoCut || !line_cut_splits_) return;
  const size_t lead = line_cut_ - 1;
  if (lead < start || lead >= start + kept) return;
  // A field keeps a lead byte with the byte after it, or neither: kept past the lead byte, the
  // continuation's first byte is its trail byte now.
  add(place_of(lead), line_cut_joins_ && lead + 1 < start + kept
                          ? FindingKind::kSplitCharacterJoined
                          : FindingKind::kSplitCharacter);
}

// Without a hyphen-minus, the headwords run on into the summary, or into body text under a
// heading that happens to be a marker: they end, as the writer meant them, at the first gap
// with no comma in it, where the hyphen-minus belonged. Reports it there and returns where the
// words it spoils start, or kNoFault for a list of headwords alone.
size_t ManualCheck::find_missing_hyphen(std::string_view names) {
  size_t pos = kNamesIndent;
  size_t piece = 0;
  while (pos < names.size() && !is_separator(names[pos])) ++pos;
  while (pos < names.size()) {
    const size_t gap = pos;
    bool comma = false;
    for (; pos < names.size() && is_separator(names[pos]); ++pos)
      comma = comma || names[pos] == kComma;
    // A continuation line's text starts a headword of its own, separator or not.
    if (pos < names.size() && !comma && gap > kNamesIndent && !starts_piece(pos, piece)) {
      add(place_of(gap), FindingKind::kNoHyphen);
      return pos;
    }
    while (pos < names.size() && !is_separator(names[pos])) ++pos;
  }
  return kNoFault;
}

void ManualCheck::entry_block(const BlockReport& block) {
  LineRead marker = block.marker_line;
  settle_near_markers(marker, nullptr);
  pieces_ = block.pieces;
  for (const NamesPiece& piece : pieces_) names_lines_.push_back(piece.line);
  block_headwords_ = 0;
  // Before a slice's first header, the join keeps the finding only where no slice before it
  // had a header either.
  if (page_ == 0 || page_ == kPageBefore)
    add({marker, kMarkerOffset}, FindingKind::kBeforeFirstHeader);
  if (block.names.size() > kNamesTextMax) add(place_of(kNamesTextMax), FindingKind::kNamesTooLong);
  if (settle_line_cut(block)) return;
  block_fault_ = find_block_fault(block);
  if (block_fault_ != kNoFault) return;
  if (block.hyphen == std::string_view::npos) {
    if (block.names.empty())
      add({marker, kMarkerOffset}, FindingKind::kNoHyphen);
    else
      add(place_of(block.names.size()), FindingKind::kNoHyphen);
  } else if (block.headwords == 0) {
    add(place_of(block.hyphen), FindingKind::kNoHeadword);
  }
  size_t after_hyphen = block.hyphen + 1;
  if (block.hyphen != std::string_view::npos && after_hyphen < block.names.size() &&
      block.names[after_hyphen] != kSpace)
    add(place_of(after_hyphen), FindingKind::kNoSpaceAfterHyphen);
  const size_t summary_kept = kept_size(block.summary, kSummarySize);
  if (block.summary_cut)
    add(place_of(block.summary_offset + summary_kept), FindingKind::kSummaryCut);
  // A cut past the hyphen-minus loses what the summary would have kept of the line's rest.
  if (line_cut_ != kNoCut && line_cut_ < block.summary_offset + kSummarySize - 1) {
    if (!block.summary.empty()) tell_split_character(block.summary_offset, summary_kept);
    // With one byte of room left, a double-byte character at the cut would not have fitted:
    // what is lost the summary's size would have cut all the same.
    const bool no_room = line_cut_ == block.summary_offset + kSummarySize - 2 &&
                         !line_cut_splits_ && is_shift_jis_lead(line_cut_lost_);
    if (no_room)
      add(place_of(line_cut_), FindingKind::kSummaryCut);
    else
      add({line_cut_read_, kReadText}, FindingKind::kSummaryLineCut);
  }
}

void ManualCheck::headword(const HeadwordReport& headword) {
  Place at = place_of(headword.offset);
  bool follows_fault = block_fault_ != kNoFault && headword.offset >= block_fault_;
  if (!follows_fault) {
    if (headword.headword.empty()) add(at, FindingKind::kEmptyHeadword);
    if (headword.cut)
      add(place_of(headword.offset + kept_size(headword.headword, kNameSize)),
          FindingKind::kHeadwordCut, headword.headword);
    if (++block_headwords_ == kBlockHeadwords + 1) add(at, FindingKind::kTooManyInBlock);
    std::string_view word = headword.headword;
    auto control = std::find_if(word.begin(), word.end(), [](char byte) {
      return is_control(static_cast<unsigned char>(byte));
    });
    if (control != word.end())
      add(place_of(headword.offset + static_cast<size_t>(control - word.begin())),
          FindingKind::kControlInHeadword, with_controls_shown(word));
  }
  if (!follows_fault || line_cut_is_fault_)
    tell_split_character(headword.offset, kept_size(headword.headword, kNameSize));
  seen_.push_back({std::string(headword.headword), at, page_, follows_fault});
}

// The lines one byte off a marker still waiting have no names line in this scan; in a slice,
// the next slice may start with it.
void ManualCheck::scan_end(LineRead line_reads) {
  line_reads_ = line_reads;
}

void ManualCheck::join(ManualCheck& slice) {
  const LineRead base = line_reads_;
  // Those waiting here have their names line at one of the slice's first two line reads, or
  // past a slice shorter than that.
  std::vector<Place> waiting;
  for (const Place& near : near_markers_) {
    const LineRead names_line = near.line + kNamesLineAfterMarker - base;
    if (names_line >= slice.line_reads_)
      waiting.push_back(near);
    else if (names_line < kReadsToNamesLine && slice.names_shape_at_start_[names_line])
      add(near, FindingKind::kNearMarker);
  }
  for (Finding& finding : slice.findings_) {
    // Its block lies on the page of the last header before the slice, where there is one.
    if (finding.kind == FindingKind::kBeforeFirstHeader && page_ != 0) continue;
    finding.line += base;
    if (names_other_line(finding.kind)) finding.other += base;
    findings_.push_back(std::move(finding));
  }
  for (LineRead line : slice.names_lines_) names_lines_.push_back(line + base);
  for (Seen& seen : slice.seen_) {
    seen.place.line += base;
    seen.page = seen.page == kPageBefore ? page_ : seen.page + base;
    seen_.push_back(std::move(seen));
  }
  for (const Place& near : slice.near_markers_) waiting.push_back({near.line + base, near.offset});
  near_markers_ = std::move(waiting);
  if (slice.page_ != kPageBefore) page_ = slice.page_ + base;
  line_reads_ = base + slice.line_reads_;
  // What the slice held is given back at once: the joined check holds it now.
  slice.findings_ = {};
  slice.seen_ = {};
  slice.names_lines_ = {};
}

void ManualCheck::finish(const EntryTable& table) {
  if (line_reads_ > kFirstNegativeLine) add({kFirstNegativeLine, 0}, FindingKind::kLineNumbersWrap);
  if (seen_.size() > kTableSize) {
    const Seen& over = seen_[kTableSize];
    add(over.place, FindingKind::kTooManyHeadwords, over.headword);
  }
  find_repeated_line_numbers();
  find_cut_collisions(table);
  find_duplicates(table);
}

// The index's line numbers are 16 bits: past 65,536 line reads from the first page that holds
// a record, a page is numbered as an earlier one. Pages run on to the next page that holds a
// record, the last to the end of the manual, so the first such page is the first whose lines
// reach that far; the page it repeats holds the first number it shares.
void ManualCheck::find_repeated_line_numbers() {
  if (seen_.empty()) return;
  struct Page {
    LineRead page;
    size_t first_record;
  };
  std::vector<Page> pages;
  for (size_t k = 0; k < seen_.size(); ++k)
    if (pages.empty() || pages.back().page != seen_[k].page) pages.push_back({seen_[k].page, k});
  const int64_t first_start = page_start(pages[0].page);
  const auto numbers = static_cast<int64_t>(kLineNumbers);
  for (size_t k = 1; k < pages.size(); ++k) {
    const int64_t end = k + 1 < pages.size() ? page_start(pages[k + 1].page) - 1
                                             : static_cast<int64_t>(line_reads_) - 1;
    if (end - first_start < numbers) continue;
    const int64_t repeated = std::max(page_start(pages[k].page) - numbers, first_start);
    size_t earlier = 0;
    while (earlier + 1 < k && page_start(pages[earlier + 1].page) <= repeated) ++earlier;
    // Blocks before the first header have no header line: their first record stands for it.
    const LineRead other = pages[earlier].page == 0 ? seen_[pages[earlier].first_record].place.line
                                                    : pages[earlier].page - 1;
    add({pages[k].page - 1, 0}, FindingKind::kLineNumbersRepeat, {}, other);
    return;
  }
}

// Two headwords that differ only past the cut become one name in the index. Each is paired
// with the first one before it that differs from it.
void ManualCheck::find_cut_collisions(const EntryTable& table) {
  std::map<std::string_view, std::vector<size_t>> by_name;
  for (size_t i = 0; i < table.count; ++i)
    if (!seen_[i].follows_fault) by_name[table.records[i].name].push_back(i);
  for (const auto& [name, positions] : by_name) {
    const Seen& first = seen_[positions[0]];
    const Seen* first_other = nullptr;  // the first whose headword is not first's
    for (size_t k = 1; k < positions.size(); ++k) {
      const Seen& later = seen_[positions[k]];
      if (later.headword != first.headword) {
        add(later.place, FindingKind::kCutCollision, later.headword, first.place.line);
        if (first_other == nullptr) first_other = &later;
      } else if (first_other != nullptr) {
        add(later.place, FindingKind::kCutCollision, later.headword, first_other->place.line);
      }
    }
  }
}

// A lookup finds the first of equal names in the index's order, which the exchange sort
// decides; the others are never found. A name that a reported fault made is not told again.
void ManualCheck::find_duplicates(const EntryTable& table) {
  EntryTable order = table;
  for (size_t i = 0; i < order.count; ++i) stamp_position(order.records[i], i);
  sort_entries_by_name(order);
  size_t first = 0;
  for (size_t k = 1; k < order.count; ++k) {
    const IndexEntry& entry = order.records[k];
    if (compare_names(order.records[first].name, entry.name) != 0) {
      first = k;
      continue;
    }
    const Seen& reached = seen_[stamped_position(order.records[first])];
    const Seen& lost = seen_[stamped_position(entry)];
    // Headwords that only their cut made equal are a cut collision, told already.
    if (entry.name[0] != '\0' && lost.page != reached.page && !lost.follows_fault &&
        !reached.follows_fault && lost.headword == reached.headword)
      add(lost.place, FindingKind::kDuplicate, lost.headword, reached.place.line);
  }
}

int16_t scan_for_check(ManualStream& manual, const ScanPlan& plan, EntryTable& table,
                       ManualCheck& check, std::vector<ManualSlice>& slices) {
  std::vector<uint64_t> starts = slice_starts(manual, plan.places);
  slices.clear();
  // Without a cut, as in a manual without LF, the one stream: an observer of a manual's slices
  // cut anywhere would hear of lines that start in one slice and end in the next.
  if (starts.empty()) {
    slices.push_back({0, kSliceToEnd, 0});
    return scan_manual(manual, table, &check);
  }
  starts.insert(starts.begin(), 0);
  std::vector<std::unique_ptr<ManualCheck>> checks;
  checks.reserve(starts.size());
  for (size_t k = 0; k < starts.size(); ++k) checks.push_back(check.new_slice());
  const std::function<ScanObserver*(size_t)> observer_of = [&](size_t k) {
    return checks[k].get();
  };
  size_t joined;
  std::vector<SliceTally> tallies;
  const int16_t line_counter =
      scan_slices_at(manual, table, starts, plan.threads, &observer_of, joined, &tallies);
  for (size_t k = 0; k < joined; ++k) {
    slices.push_back({starts[k], k + 1 < starts.size() ? starts[k + 1] : kSliceToEnd,
                      check.line_reads(), tallies[k].whole, tallies[k].line_feeds, tallies[k].nul});
    check.join(*checks[k]);
  }
  return line_counter;
}
