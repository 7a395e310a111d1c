// The manual scanned in slices, and a byte at a time, as records and how the scan ended.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "scan_driver.h"
#include "scan_no_lf.h"
#include "scan_plan.h"
#include "scan_slices.h"
#include "scan_support.h"
#include "test_support.h"

struct Record {
  int16_t first_line;
  std::string name, summary;
  bool operator==(const Record&) const = default;
};

struct Scanned {
  int16_t final_line_counter;
  std::vector<Record> records;
  bool read_failed;
  bool operator==(const Scanned&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Scanned& s) {
  out << "final " << s.final_line_counter << (s.read_failed ? ", failed" : "") << ",";
  for (const Record& r : s.records) out << " [" << r.first_line << " " << r.name << "]";
  return out;
}

inline Scanned scanned(ManualStream& manual, int16_t final_line_counter, const EntryTable& table) {
  Scanned out = {final_line_counter, {}, manual.read_failed};
  for (size_t i = 0; i < table.count; ++i)
    out.records.push_back(
        {table.records[i].first_line, table.records[i].name, table.records[i].summary});
  return out;
}

inline Scanned bytewise(const std::string& bytes, size_t fail_read_at = kNever) {
  ManualStream manual;
  attach_fake_manual(manual, bytes, kBytewise);
  fake_file().fail_read_at = fail_read_at;
  EntryTable table;
  int16_t final_line_counter = scan_manual(manual, table, nullptr, kBytewise.path);
  return scanned(manual, final_line_counter, table);
}

// The fake manual read with pread, in reads of at most read_chunk, failing at fail_read_at.
inline void attach_for_slices(ManualStream& manual, const std::string& bytes, size_t fail_read_at,
                              size_t read_chunk) {
  attach_fake_manual(manual, bytes, {"sliced", read_chunk});
  fake_file().fail_read_at = fail_read_at;
}

inline Scanned sliced(const std::string& bytes, const std::vector<uint64_t>& from,
                      size_t fail_read_at = kNever, size_t read_chunk = kNever,
                      size_t threads = kMaxScanThreads) {
  ManualStream manual;
  attach_for_slices(manual, bytes, fail_read_at, read_chunk);
  EntryTable table;
  int16_t final_line_counter = scan_planned(manual, {.threads = threads, .places = from}, table);
  return scanned(manual, final_line_counter, table);
}

// The scan of a manual without LF in slices from the given places, or nothing where it
// leaves the manual to one slice.
inline std::optional<Scanned> no_lf_sliced(const std::string& bytes,
                                           const std::vector<uint64_t>& from,
                                           size_t fail_read_at = kNever, size_t read_chunk = kNever,
                                           size_t threads = kMaxScanThreads) {
  ManualStream manual;
  attach_for_slices(manual, bytes, fail_read_at, read_chunk);
  EntryTable table;
  int16_t final_line_counter = 0;
  if (!scan_in_no_lf_slices(manual, table, from, threads, final_line_counter)) {
    EXPECT_EQ(table.count, 0u) << "nothing appended where it leaves the manual";
    return std::nullopt;
  }
  return scanned(manual, final_line_counter, table);
}

// Exactly size bytes of short ordinary lines and now and then a page with an entry block.
inline std::string long_manual(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string text;
  for (size_t page = 0; text.size() < size; ++page) {
    text += "ZOT page " + std::to_string(page) + "\r\n";
    for (int i = static_cast<int>(random() % 60); i > 0; --i)
      text += std::string(random() % 90, 'b') + (random() % 7 ? "\r\n" : "\n");
    text += kMarkerText + "\r\n" + "\r\n    w" + std::to_string(page) + ", v" +
            std::to_string(page) + " - s\r\n";
    for (int i = static_cast<int>(random() % 4); i > 0; --i) text += "     more\r\n";
  }
  text.resize(size);
  return text;
}

// A manual without LF of every kind of line read: pages, entry blocks whose names go on over
// several reads, headers and markers split by CRs or cut by the end, NUL bytes, and CR-only
// or no line ends at all.
inline std::string no_lf_manual(std::mt19937& random, size_t size) {
  const std::string pieces[] = {"ZOT page",
                                kMarkerText,
                                "    alpha, beta - a summary",
                                "     gamma",
                                " cont",
                                "body text",
                                "Z\rOT",
                                "ZO\r\rT",
                                "  \x96\r\xBC",
                                "\x96\xBC\x96\xBC",
                                std::string("n\0ul", 4),
                                std::string(79, 'w'),
                                std::string(81, 'v'),
                                std::string(100, ' ')};
  const char* ends[] = {"\r", "", " ", "\r\r"};
  std::string manual;
  while (manual.size() < size) {
    manual += pieces[random() % std::size(pieces)];
    manual += ends[random() % std::size(ends)];
    // Now and then a read's worth of filler, so that the pieces fall on every place of a read.
    if (random() % 3 == 0) manual += std::string(random() % 80, 'f');
  }
  manual.resize(size);
  return manual;
}
