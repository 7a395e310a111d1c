// What the scan decides about each line and each entry block, told as it decides it, so that
// a keeper of the manual can learn what the index will lose. The index build passes no
// observer; the scan then reports nothing and makes no record of positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "format.h"

// A line read's number as the scan counts them from 0, but in 64 bits: it never wraps.
using LineRead = uint64_t;

// Where a piece of the names text came from: the names line, then each continuation line.
struct NamesPiece {
  size_t offset;  // in the names text, where the piece's bytes start
  LineRead line;
  size_t start;  // in the line read, where the piece's bytes start: past the indentation
  // The read ended at its 80th byte, not at an LF: the line goes on past the piece, and the
  // read's last byte, cut with the LF's place, is lost.
  bool line_goes_on = false;
  unsigned char lost_byte = 0;  // that last byte, where the line goes on
};

// The marker's lead byte, which a line one byte off an entry marker holds.
inline constexpr unsigned char kNearMarkerByte = kMarkerLead;

// A line inside an entry block that the scan loop would have taken as one of these.
enum class MissedLine { kHeader, kEntryMarker };

struct BlockReport {
  LineRead marker_line;
  std::string_view names;  // the names text
  const std::vector<NamesPiece>& pieces;
  size_t hyphen;  // the offset of the hyphen-minus that ends the headword list, or npos
  std::string_view summary;
  size_t summary_offset;  // where the summary starts, or where it would
  bool summary_cut;
  size_t headwords;
};

struct HeadwordReport {
  size_t record;  // the record's position in the table, in manual order
  std::string_view headword;
  size_t offset;  // in the names text
  bool cut;
};

class ScanObserver {
 public:
  virtual ~ScanObserver() = default;
  // A line read by the scan loop that is neither a header nor an entry marker line.
  virtual void ordinary_line(LineRead line, std::string_view text) = 0;
  virtual void header_line(LineRead line) = 0;
  // The same header line's text, for an observer that keys what it finds to its page.
  virtual void header_text(LineRead line, std::string_view text) {
    (void)line;
    (void)text;
  }
  virtual void missed_line(LineRead line, MissedLine kind) = 0;
  // Before the block's records; then one call per headword, in the order of the list.
  virtual void entry_block(const BlockReport& block) = 0;
  virtual void headword(const HeadwordReport& headword) = 0;
  // The line reads made, the one that found the end not counted.
  virtual void scan_end(LineRead line_reads) = 0;
  // Whether the scan, at line, may pass over ordinary lines untold as the index build does:
  // all but those whose bytes hold kNearMarkerByte, which it tells, and of the headers among
  // them the last alone.
  virtual bool passes_ordinary_lines(LineRead /*line*/) const { return false; }
};
