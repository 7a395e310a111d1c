// The observer behind --check: turns what the scan decides into findings about the manual.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "check_findings.h"
#include "check_places.h"
#include "format.h"
#include "format_entry.h"
#include "scan_observer.h"
#include "scan_plan.h"
#include "stream.h"

class ManualCheck : public ScanObserver {
 public:
  // A check of the same kind for one slice of the manual, which starts outside any entry
  // block: its first records may lie on a page that an earlier slice starts.
  virtual std::unique_ptr<ManualCheck> new_slice() const;

  void ordinary_line(LineRead line, std::string_view text) override;
  void header_line(LineRead line) override;
  void missed_line(LineRead line, MissedLine kind) override;
  void entry_block(const BlockReport& block) override;
  void headword(const HeadwordReport& headword) override;
  void scan_end(LineRead line_reads) override;
  // Only lines one byte off a marker, and the two after each, need telling; and a slice's
  // first two.
  bool passes_ordinary_lines(LineRead line) const override {
    return line >= kReadsToNamesLine && near_markers_.empty();
  }

  // Takes the findings of the slice that follows those joined so far, as one scan of them all
  // would have found them; slice is one that new_slice made.
  virtual void join(ManualCheck& slice);
  // The line reads scanned or joined so far.
  LineRead line_reads() const { return line_reads_; }

  // Adds what only the whole table shows; table is as the scan left it, in manual order.
  void finish(const EntryTable& table);

  // In the order found, which is line order within each kind of source.
  std::vector<Finding>& findings() { return findings_; }
  // The names lines and continuation lines, whose bytes are looked at again for NUL bytes;
  // sorted.
  const std::vector<LineRead>& names_lines() const { return names_lines_; }

 private:
  // A byte as the scan sees it: its line read and its offset there.
  struct Place {
    LineRead line;
    size_t offset;
  };
  struct Seen {
    std::string headword;  // as the manual holds it, before any cut
    Place place;
    LineRead page;  // the header line's read number + 1, or 0 before the first header
    // Its block's first fault, already reported, made it: what follows from it is not told.
    bool follows_fault;
  };

  void add(Place place, FindingKind kind, std::string_view quoted = {}, LineRead other = 0);
  Place place_of(size_t offset) const;
  bool starts_piece(size_t offset, size_t& piece) const;
  size_t find_block_fault(const BlockReport& block);
  size_t find_dash(const BlockReport& block, size_t end);
  bool settle_line_cut(const BlockReport& block);
  void tell_split_character(size_t start, size_t kept);
  void find_repeated_line_numbers();
  size_t find_missing_hyphen(std::string_view names);
  void settle_near_markers(LineRead line, const std::string_view* text);
  void find_cut_collisions(const EntryTable& table);
  void find_duplicates(const EntryTable& table);

 protected:
  void start_as_slice() { page_ = kPageBefore; }

 private:
  std::vector<Finding> findings_;
  std::vector<LineRead> names_lines_;
  std::vector<NamesPiece> pieces_;  // of the current block
  size_t block_fault_ = 0;          // where the headwords stop making sense, or npos
  size_t block_headwords_ = 0;      // of the current block, so far
  // Where the first line read of the block that ended inside its line cut the names text, or
  // npos; whether the byte before it is a lead byte left without its trail byte; whether the
  // line's rest goes on as a continuation with text, whose first byte then follows that lead
  // byte in the names text; and the byte the read lost at the cut.
  static constexpr size_t kNoCut = std::string_view::npos;
  size_t line_cut_ = kNoCut;
  LineRead line_cut_read_ = 0;
  bool line_cut_splits_ = false;
  bool line_cut_joins_ = false;
  unsigned char line_cut_lost_ = 0;
  bool line_cut_is_fault_ = false;   // the block's fault is the cut, not a dash before it
  std::vector<Seen> seen_;           // one per record, in manual order
  std::vector<Place> near_markers_;  // lines one byte off a marker, waiting for their names line
  // The page of a slice's records before its first header, which an earlier slice tells.
  static constexpr LineRead kPageBefore = static_cast<LineRead>(-1);
  // A names line two reads after a line one byte off a marker is told in the scan of the line;
  // one that a slice starts with, after such a line at the end of the slice before, at the
  // join. Which of the slice's first two line reads have the shape of a names line.
  static constexpr LineRead kReadsToNamesLine = kNamesLineAfterMarker;
  bool names_shape_at_start_[kReadsToNamesLine] = {};
  LineRead page_ = 0;
  LineRead line_reads_ = 0;
};

// Scans the manual as the run's plan would and tells check what it decides: in slices at once,
// where the plan has places and a cut is found at or after them, else on the one stream. slices
// is set to the slices whose records were taken, in order; one from 0 to the end for the one
// stream.
int16_t scan_for_check(ManualStream& manual, const ScanPlan& plan, EntryTable& table,
                       ManualCheck& check, std::vector<ManualSlice>& slices);
