/*
 * Gathers findings while a manual is scanned, then compares the names in the finished table.
 * header_line sets the page under which later headwords are recorded. entry_block has to come
 * before the headword calls of its block, because it stores the pieces from which line_of works
 * out a line. finish uses table positions as indexes into seen_, so it needs one headword call per
 * record, in the same order, and a table not yet sorted by name.
 */
#include "manual_check.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include "index_writer.h"
#include "manual_format.h"

namespace {

// The sizes the index's readers were made for.
constexpr size_t kBlockHeadwords = 50;
constexpr size_t kNamesTextMax = 1023;
constexpr LineRead kFirstNegativeLine = 32768;

constexpr char kSpace = ' ';
constexpr unsigned char kFirstNonAscii = 0x80;

bool is_ascii(std::string_view bytes) {
  // The cast matters where char is signed: a byte from 0x80 up would be negative there and pass as
  // ASCII.
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char byte) { return static_cast<unsigned char>(byte) < kFirstNonAscii; });
}

// Only single-byte text before it, so the marker's lead byte cannot be a trail byte.
bool has_marker_at(std::string_view text, size_t at) {
  // The size test comes first, as it keeps both byte reads inside the text; the scan of everything
  // before the marker is left for last.
  return text.size() >= at + 2 && static_cast<unsigned char>(text[at]) == kMarkerLead &&
         static_cast<unsigned char>(text[at + 1]) == kMarkerTrail && is_ascii(text.substr(0, at));
}

// The sort keeps whole records, so a record's manual position can ride in its line numbers.
void stamp_position(IndexEntry& entry, size_t position) {
  // The low 16 bits go into first_line and the next 16 into last_line: position 70000 is stored as
  // 4464 and 1.
  entry.first_line = static_cast<int16_t>(static_cast<uint16_t>(position));
  entry.last_line = static_cast<int16_t>(static_cast<uint16_t>(position >> 16));
}

size_t stamped_position(const IndexEntry& entry) {
  // Going through uint16_t stops sign extension from filling the upper bits: position 40000 is
  // stored as -25536 and has to come back as 40000.
  return static_cast<size_t>(static_cast<uint16_t>(entry.first_line)) |
         static_cast<size_t>(static_cast<uint16_t>(entry.last_line)) << 16;
}

}  // namespace

void ManualCheck::add(LineRead line, FindingKind kind, std::string_view headword, LineRead other) {
  findings_.push_back({line, kind, std::string(headword), other});
}

// Finds the first piece that starts after the offset and steps back one. With pieces at 0 and 60,
// offset 59 gives the first and 60 the second. The pieces must be sorted by offset and one must
// start at or before the offset, or there is nothing to step back to.
LineRead ManualCheck::line_of(size_t offset) const {
  auto after =
      std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                       [](size_t at, const NamesPiece& piece) { return at < piece.offset; });
  return std::prev(after)->line;
}

void ManualCheck::ordinary_line(LineRead line, std::string_view text) {
  // Looks for the marker one byte to the left and one byte to the right of its proper place.
  if (has_marker_at(text, kMarkerOffset - 1) || has_marker_at(text, kMarkerOffset + 1))
    add(line, FindingKind::kNearMarker);
}

void ManualCheck::header_line(LineRead line) {
  page_ = line + 1;
}

void ManualCheck::missed_line(LineRead line, MissedLine kind) {
  add(line, kind == MissedLine::kHeader ? FindingKind::kMissedHeader : FindingKind::kMissedMarker);
}

void ManualCheck::entry_block(const BlockReport& block) {
  pieces_ = block.pieces;
  // Unlike pieces_, which holds the current block only, this list grows over all blocks.
  for (const NamesPiece& piece : pieces_) names_lines_.push_back(piece.line);
  LineRead marker = block.marker_line;
  if (page_ == 0) add(marker, FindingKind::kBeforeFirstHeader);
  if (block.hyphen == std::string_view::npos)
    add(marker, FindingKind::kNoHyphen);
  else if (block.headwords == 0)
    add(marker, FindingKind::kNoHeadword);
  if (block.headwords > kBlockHeadwords) add(marker, FindingKind::kTooManyInBlock);
  if (block.names.size() > kNamesTextMax) add(marker, FindingKind::kNamesTooLong);
  // Wraps to 0 when there is no hyphen, so the test for npos has to stay in the condition below.
  size_t after_hyphen = block.hyphen + 1;
  if (block.hyphen != std::string_view::npos && after_hyphen < block.names.size() &&
      block.names[after_hyphen] != kSpace)
    add(line_of(after_hyphen), FindingKind::kNoSpaceAfterHyphen);
  if (block.summary_cut) add(line_of(block.summary_offset), FindingKind::kSummaryCut);
}

void ManualCheck::headword(const HeadwordReport& headword) {
  LineRead line = line_of(headword.offset);
  if (headword.headword.empty()) add(line, FindingKind::kEmptyHeadword);
  if (headword.cut) add(line, FindingKind::kHeadwordCut, headword.headword);
  // Empty and cut headwords are recorded too, or the positions in seen_ would no longer match
  // those in the table.
  seen_.push_back({std::string(headword.headword), line, page_, headword.cut});
}

void ManualCheck::scan_end(LineRead line_reads) {
  line_reads_ = line_reads;
}

void ManualCheck::finish(const EntryTable& table) {
  if (line_reads_ > kFirstNegativeLine) add(kFirstNegativeLine, FindingKind::kLineNumbersWrap);
  if (seen_.size() > kTableSize) {
    // The first headword beyond the table's capacity stands for all that follow, so this is
    // reported once.
    const Seen& over = seen_[kTableSize];
    add(over.line, FindingKind::kTooManyHeadwords, over.headword);
  }
  find_cut_collisions(table);
  find_duplicates(table);
}

// Two headwords that differ only past the cut become one name in the index. Each is paired
// with the first one before it that differs from it.
void ManualCheck::find_cut_collisions(const EntryTable& table) {
  // The keys are views of the names inside the table, so the table must not change while the map
  // is in use.
  std::map<std::string_view, std::vector<size_t>> by_name;
  for (size_t i = 0; i < table.count; ++i) by_name[table.records[i].name].push_back(i);
  for (const auto& [name, positions] : by_name) {
    const Seen& first = seen_[positions[0]];
    const Seen* first_other = nullptr;  // the first whose headword is not first's
    for (size_t k = 1; k < positions.size(); ++k) {
      const Seen& later = seen_[positions[k]];
      // For headwords A, B, A under one cut name, B is paired with the first A and the last A with
      // B. For A, A, B the second A gives no finding and B is paired with the first A.
      if (later.headword != first.headword) {
        add(later.line, FindingKind::kCutCollision, later.headword, first.line);
        if (first_other == nullptr) first_other = &later;
      } else if (first_other != nullptr) {
        add(later.line, FindingKind::kCutCollision, later.headword, first_other->line);
      }
    }
  }
}

// A lookup finds the first of equal names in the index's order, which the exchange sort
// decides; the others are never found.
void ManualCheck::find_duplicates(const EntryTable& table) {
  // Works on a copy, since stamping overwrites the line numbers and sorting loses the manual
  // order.
  EntryTable order = table;
  for (size_t i = 0; i < order.count; ++i) stamp_position(order.records[i], i);
  sort_entries_by_name(order);
  size_t first = 0;
  for (size_t k = 1; k < order.count; ++k) {
    const IndexEntry& entry = order.records[k];
    // Equal names are neighbours after the sort, and first marks where the current run of them
    // starts, which is the record a lookup reaches.
    if (compare_names(order.records[first].name, entry.name) != 0) {
      first = k;
      continue;
    }
    const Seen& reached = seen_[stamped_position(order.records[first])];
    const Seen& lost = seen_[stamped_position(entry)];
    // An equal name on the page that the lookup reaches anyway is no finding, and neither is an
    // empty name.
    if (entry.name[0] != '\0' && lost.page != reached.page)
      add(lost.line, FindingKind::kDuplicate, lost.headword, reached.line);
  }
}
