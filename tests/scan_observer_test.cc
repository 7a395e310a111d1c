/*
 * Scans random manuals with an observer attached and holds its reports against the records the
 * scan makes. The first test compares observed scans with a plain one; the second uses Recorder,
 * whose callbacks gather line numbers, headwords and cut flags in order of arrival, to be matched
 * with the table once the scan is over.
 */
#include "scan_observer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "check_scan.h"
#include "format_entry.h"
#include "random_manual.h"
#include "scan_support.h"

namespace {

std::vector<std::string> names_of(const EntryTable& table) {
  std::vector<std::string> out;
  for (size_t i = 0; i < table.count; ++i)
    out.push_back(std::string(table.records[i].name) + "|" + table.records[i].summary + "|" +
                  std::to_string(table.records[i].first_line));
  return out;
}

// The observer takes every line read one at a time, past the fast paths: what the scan
// makes must not change.
TEST(ScanObserver, LeavesTheRecordsAsTheyAre) {
  std::mt19937 random(5);
  for (int round = 0; round < 300; ++round) {
    std::string manual = random_manual(random);
    ScanResult plain = scan_bytes(manual);
    // The observed scan is also fed in reads of 1 and 7 bytes, so lines split between reads must
    // give the same table.
    for (size_t chunk : {kNever, size_t{1}, size_t{7}}) {
      ManualCheck observer;
      ScanResult observed = scan_bytes(manual, chunk, &observer);
      ASSERT_EQ(observed.final_line_counter, plain.final_line_counter) << round;
      ASSERT_EQ(names_of(observed.table), names_of(plain.table)) << round;
    }
  }
}

// Records what the scan reports, to hold it against the table.
struct Recorder : ScanObserver {
  void ordinary_line(LineRead line, std::string_view) override { lines.push_back(line); }
  void header_line(LineRead line) override { lines.push_back(line); }
  void missed_line(LineRead, MissedLine) override {}
  // The headwords that follow are looked up in this copy of the names text, so a block has to be
  // reported before its headwords.
  void entry_block(const BlockReport& block) override {
    lines.push_back(block.marker_line);
    names = std::string(block.names);
    ASSERT_FALSE(block.pieces.empty());
    EXPECT_EQ(block.pieces[0].offset, 0u);
    EXPECT_EQ(block.pieces[0].line, block.marker_line + 2);
    if (block.hyphen != std::string_view::npos) {
      EXPECT_EQ(block.names[block.hyphen], '-');
    }
  }
  void headword(const HeadwordReport& headword) override {
    // The record number runs on across blocks and starts at 0.
    EXPECT_EQ(headword.record, headwords.size());
    EXPECT_EQ(names.substr(headword.offset, headword.headword.size()), headword.headword);
    headwords.emplace_back(headword.headword);
    cuts.push_back(headword.cut);
  }
  void scan_end(LineRead line_reads) override { total = line_reads; }

  std::vector<LineRead> lines;
  std::string names;
  std::vector<std::string> headwords;
  std::vector<bool> cuts;
  LineRead total = 0;
};

TEST(ScanObserver, ReportsEveryRecordAndLineInOrder) {
  std::mt19937 random(8);
  for (int round = 0; round < 200; ++round) {
    std::string manual = random_manual(random);
    Recorder recorder;
    ScanResult scanned = scan_bytes(manual, kNever, &recorder);
    ASSERT_EQ(recorder.headwords.size(), scanned.table.count);
    for (size_t i = 0; i < scanned.table.count; ++i) {
      std::string stored = scanned.table.records[i].name;
      EXPECT_EQ(recorder.cuts[i], stored != recorder.headwords[i]);
      EXPECT_EQ(recorder.headwords[i].compare(0, stored.size(), stored), 0);
    }
    // Strictly rising but with gaps, since a block adds only its marker line here.
    for (size_t i = 1; i < recorder.lines.size(); ++i)
      ASSERT_LT(recorder.lines[i - 1], recorder.lines[i]);
    // The counter keeps the low 16 bits of the total: 65,541 line reads give 5.
    EXPECT_EQ(static_cast<int16_t>(static_cast<uint16_t>(recorder.total)),
              scanned.final_line_counter);
  }
}

}  // namespace
