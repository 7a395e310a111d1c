// The manual scanned in slices, by threads at once, held against the plain path a byte at a
// time: slices cut near every LF of a manual, across entry blocks and blocks of the stream,
// ended by a 0x1A or a failed read in any slice, and slices that find no cut.
#include <gtest/gtest.h>
#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "os_processors.h"
#include "run.h"
#include "scan_no_lf.h"
#include "scan_slices.h"
#include "scan_support.h"
#include "test_support.h"

namespace {

constexpr uint64_t kEnd = static_cast<uint64_t>(-1);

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

std::ostream& operator<<(std::ostream& out, const Scanned& s) {
  out << "final " << s.final_line_counter << (s.read_failed ? ", failed" : "") << ",";
  for (const Record& r : s.records) out << " [" << r.first_line << " " << r.name << "]";
  return out;
}

Scanned scanned(ManualStream& manual, int16_t final_line_counter, const EntryTable& table) {
  Scanned out = {final_line_counter, {}, manual.read_failed};
  for (size_t i = 0; i < table.count; ++i)
    out.records.push_back(
        {table.records[i].first_line, table.records[i].name, table.records[i].summary});
  return out;
}

Scanned bytewise(const std::string& bytes, size_t fail_read_at = kNever) {
  ManualStream manual;
  attach_fake_manual(manual, bytes, kBytewise);
  fake_file().fail_read_at = fail_read_at;
  EntryTable table;
  int16_t final_line_counter = scan_manual(manual, table);
  return scanned(manual, final_line_counter, table);
}

// The fake manual read with pread, in reads of at most read_chunk, failing at fail_read_at.
void attach_for_slices(ManualStream& manual, const std::string& bytes, size_t fail_read_at,
                       size_t read_chunk) {
  attach_fake_manual(manual, bytes, {"sliced", read_chunk});
  fake_file().fail_read_at = fail_read_at;
}

Scanned sliced(const std::string& bytes, const std::vector<uint64_t>& from,
               size_t fail_read_at = kNever, size_t read_chunk = kNever,
               size_t threads = kMaxScanThreads) {
  ManualStream manual;
  attach_for_slices(manual, bytes, fail_read_at, read_chunk);
  EntryTable table;
  int16_t final_line_counter = scan_in_slices_from(manual, table, from, threads);
  return scanned(manual, final_line_counter, table);
}

// The scan of a manual without LF in slices from the given places, or nothing where it
// leaves the manual to one slice.
std::optional<Scanned> no_lf_sliced(const std::string& bytes, const std::vector<uint64_t>& from,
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

const std::string kMarker = kMarkerText + "\r\n";

// A small manual of every kind of line: pages, entry blocks with continuations and cut
// fields, long lines, stray CRs, CR-only ends and NUL bytes.
std::string small_manual() {
  return "  before any page\r\n" + kMarker + "\r\n    early - before the first page\r\nend\r\n" +
         "ZOT first page\r\nbody\r\n" + kMarker + "\r\n    alpha, beta - a summary\r\n" +
         "     gamma - more\r\n\r\nbody\r\n" + std::string(170, 'L') + "\r\n" + "ZOT second\r\n" +
         kMarker + "skipped\r\n    delta,\r\n    epsilon - s\r\nZOT inside\r\n" +
         "a\rstray\r\nZ\rOT stray header\r\n" + kMarker + "\r\n    zeta - z\r\n" +
         std::string("x\0y\r\n", 5) + "cr\ronly\rlines\r\n" + kMarker + "\r\n    eta - e\r\n" +
         "ZOT third\r\nq\r\nr\r\ns\r\n" + kMarker + "\r\n    theta - t\r\n" + kMarker +
         "\r\n    iota - right after\r\n\r\n" + "tail\r\n";
}

// Exactly size bytes of short ordinary lines and now and then a page with an entry block.
std::string long_manual(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string text;
  for (size_t page = 0; text.size() < size; ++page) {
    text += "ZOT page " + std::to_string(page) + "\r\n";
    for (int i = static_cast<int>(random() % 60); i > 0; --i)
      text += std::string(random() % 90, 'b') + (random() % 7 ? "\r\n" : "\n");
    text +=
        kMarker + "\r\n    w" + std::to_string(page) + ", v" + std::to_string(page) + " - s\r\n";
    for (int i = static_cast<int>(random() % 4); i > 0; --i) text += "     more\r\n";
  }
  text.resize(size);
  return text;
}

TEST(FindCut, AfterThreeQuietLinesOutsideAnyEntryBlock) {
  using namespace std::string_literals;
  const struct {
    const char* what;
    std::string window;
    size_t cut;
  } cases[] = {
      {"empty", "", kNoCut},
      {"no LF", "abc", kNoCut},
      {"three lines after the first LF", "part\na\nb\nc\nrest", 11},
      {"two lines only", "part\na\nb\nrest", kNoCut},
      {"CR LF ends", "part\r\na\r\nb\r\nc\r\nd", 15},
      {"empty lines", "\n\n\n\n", 4},
      {"an entry marker among them", "p\na\n  \x96\xBC\nb\nc\nd\ne\n", 15},
      {"the last begins with a space", "p\na\nb\n c\nd\n", 11},
      {"a stray CR is dropped", "p\na\nb\rx\nc\nd\ne\n", 10},
      {"a marker once a CR is dropped", "p\n  \x96\r\xBC\nq\nr\ns\n", 14},
      {"a space first once a CR is dropped", "p\na\nb\n\r c\n", kNoCut},
      {"80 bytes once the CRs are dropped",
       "p\n" + std::string(40, 'x') + "\r\r" + std::string(40, 'x') + "\nq\n", 87},
      {"79 bytes are one line read", "p\n" + std::string(79, 'x') + "\nb\nc\n", 86},
      {"80 bytes are two", "p\n" + std::string(80, 'x') + "\nb\nc\nd\n", 85},
      {"80 bytes and CR LF are two", "p\n" + std::string(80, 'x') + "\r\nb\nc\nd\n", 86},
      {"200 bytes are three", "p\n" + std::string(200, 'x') + "\nq\n", 203},
      {"a marker in a line's second read", "p\n" + std::string(80, 'y') + "  \x96\xBC\nq\nr\ns\n",
       93},
      {"a space first in a line's last read", "p\n" + std::string(240, 'z') + " z\nq\n", 247},
      {"a 0x1A", "p\na\n\x1A\nb\nc\nd\n", 12},
      {"NUL bytes are data", "p\n\0\n\0\n\0\n"s, 8},
      {"the last line unended", "p\na\nb\nc", kNoCut},
  };
  for (const auto& c : cases)
    EXPECT_EQ(find_cut(c.window.data(), c.window.size()), c.cut) << c.what;
}

TEST(SlicedScan, CutNearEveryLineFeed) {
  const std::string manual = small_manual();
  const Scanned plain = bytewise(manual);
  // The iota block's marker line ends the theta block: no record of it.
  ASSERT_EQ(plain.records.size(), 8u);
  for (size_t lf = manual.find('\n'); lf != std::string::npos; lf = manual.find('\n', lf + 1)) {
    for (int shift = -3; shift <= 3; ++shift) {
      if (static_cast<int>(lf) + shift < 0) continue;
      const uint64_t at = lf + shift;
      ASSERT_EQ(sliced(manual, {at}), plain) << "cut from " << at;
      // And a second slice a little further on, one of a few bytes, and reads of 7.
      ASSERT_EQ(sliced(manual, {at, at + 30}, kNever, 7), plain) << "cuts from " << at;
    }
  }
}

TEST(SlicedScan, EveryThreadCountOverSeveralBlocks) {
  const std::string manual = long_manual(5 * kManualBlockSize + 12345, 7);
  const Scanned plain = bytewise(manual);
  for (size_t threads = 1; threads <= kMaxScanThreads; ++threads) {
    std::vector<uint64_t> from;
    for (size_t k = 1; k < threads; ++k) from.push_back(manual.size() / threads * k);
    EXPECT_EQ(sliced(manual, from), plain) << threads << " threads";
  }
  // More slices than threads: each thread takes the next slice as it comes free.
  std::vector<uint64_t> many;
  for (size_t k = 1; k < 12; ++k) many.push_back(manual.size() / 12 * k);
  for (size_t threads : {size_t{1}, size_t{3}})
    EXPECT_EQ(sliced(manual, many, kNever, kNever, threads), plain) << threads << " threads";
  // Cuts at the edges of the stream's blocks.
  for (int shift = -3; shift <= 3; ++shift)
    EXPECT_EQ(sliced(manual, {kManualBlockSize + shift, 3 * kManualBlockSize + shift}), plain)
        << "shift " << shift;
}

TEST(SlicedScan, AnEntryBlockAcrossTheCut) {
  // A block of continuation lines, longer than the search for a cut: the slice goes on to a
  // cut past it.
  std::string manual = "ZOT page\r\n" + kMarker + "\r\n    many - s\r\n";
  for (int i = 0; i < 3000; ++i) manual += "     c" + std::to_string(i) + "\r\n";
  manual += "end\r\na\r\nb\r\nc\r\nZOT next\r\n" + kMarker + "\r\n    after - s\r\nbody\r\n";
  const Scanned plain = bytewise(manual);
  for (uint64_t at : {uint64_t{40}, uint64_t{5000}, uint64_t{30000}})
    EXPECT_EQ(sliced(manual, {at}), plain) << at;
}

TEST(SlicedScan, A0x1AInAnySlice) {
  const std::string part = long_manual(3 * kManualBlockSize, 11);
  for (size_t slice = 0; slice < 3; ++slice) {
    std::string manual = part + part + part;
    manual.insert(slice * part.size() + part.size() / 2, "\x1A");
    const Scanned plain = bytewise(manual);
    // A read that would fail past the 0x1A is never made by the single stream.
    const size_t fail_at = slice * part.size() + part.size() / 2 + 5;
    EXPECT_EQ(sliced(manual, {part.size(), 2 * part.size()}), plain) << "slice " << slice;
    EXPECT_EQ(sliced(manual, {part.size(), 2 * part.size()}, fail_at), bytewise(manual, fail_at))
        << "slice " << slice << ", a read failing past the 0x1A";
    // One thread for the three slices, taking them in turn.
    EXPECT_EQ(sliced(manual, {part.size(), 2 * part.size()}, fail_at, kNever, 1),
              bytewise(manual, fail_at))
        << "slice " << slice << ", one thread";
  }
}

TEST(SlicedScan, AFailedReadInAnySlice) {
  const std::string manual = long_manual(9 * kManualBlockSize, 5);
  const std::vector<uint64_t> from = {3 * kManualBlockSize, 6 * kManualBlockSize};
  for (size_t fail_at :
       {size_t{0}, kManualBlockSize + 3, 4 * kManualBlockSize, 8 * kManualBlockSize - 1}) {
    const Scanned plain = bytewise(manual, fail_at);
    EXPECT_TRUE(plain.read_failed);
    EXPECT_EQ(sliced(manual, from, fail_at), plain) << "failing at " << fail_at;
  }
}

TEST(SlicedScan, NoCutWithoutLineFeeds) {
  // The middle third holds no LF: its cut is not found and the slices are fewer.
  const std::string part = long_manual(kManualBlockSize, 3);
  const std::string manual = part + std::string(kManualBlockSize, 'n') + "\rZOT\r" + part;
  ManualStream stream;
  attach_fake_manual(stream, manual, {"sliced"});
  EXPECT_EQ(slice_starts(stream, {part.size() + 100}), std::vector<uint64_t>{});
  EXPECT_EQ(slice_starts(stream, {100, part.size() + 100}).size(), 1u);
  EXPECT_EQ(sliced(manual, {100, part.size() + 100, manual.size() - 200}), bytewise(manual));
  // Cuts past the end, or all found at the same place, are made once.
  EXPECT_EQ(slice_starts(stream, {manual.size(), kEnd / 2}), std::vector<uint64_t>{});
  EXPECT_EQ(slice_starts(stream, {100, 101, 102}).size(), 1u);
}

// A manual without LF of every kind of line read: pages, entry blocks whose names go on over
// several reads, headers and markers split by CRs or cut by the end, NUL bytes, and CR-only
// or no line ends at all.
std::string no_lf_manual(std::mt19937& random, size_t size) {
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

TEST(NoLfSlices, CutAnywhere) {
  std::mt19937 random(17);
  for (int round = 0; round < 60; ++round) {
    const size_t size =
        round % 10 == 0 ? 3 * kManualBlockSize + random() % 5000 : 200 + random() % 3000;
    const std::string manual = no_lf_manual(random, size);
    const Scanned plain = bytewise(manual);
    std::vector<uint64_t> from;
    for (size_t k = 1 + random() % 5; k > 0; --k) from.push_back(random() % size);
    std::sort(from.begin(), from.end());
    ASSERT_EQ(no_lf_sliced(manual, from, kNever, kNever, 3), plain) << "round " << round;
    ASSERT_EQ(no_lf_sliced(manual, from, kNever, 7, 2), plain)
        << "round " << round << ", reads of 7";
  }
}

TEST(NoLfSlices, CutNearEveryHeaderAndMarker) {
  // Each cut at every byte around a header or a marker, and an entry block whose names go on
  // past the next cut and past the first look for its end. Each piece is one line read, a CR
  // among its bytes.
  auto read = [](std::string text) {
    text.resize(kLineReadBytes, 'x');
    return text.substr(0, kLineReadBytes / 2) + "\r" + text.substr(kLineReadBytes / 2);
  };
  std::string manual = read("  before any page") + read(kMarkerText) + read("skipped") +
                       read("    early - s") + read("end") + read("ZOT one") + read(kMarkerText) +
                       read("") + read("    many - s");
  // Past the first look, a continuation that would be an entry marker line outside the block.
  for (int i = 0; i < 80; ++i) manual += read(i == 70 ? kMarkerText : " c" + std::to_string(i));
  manual += read("end of the block") + read("ZOT two") + read(kMarkerText) + read("") +
            read("    last - l") + "end";
  const Scanned plain = bytewise(manual);
  ASSERT_GE(plain.records.size(), 3u);
  for (size_t at = 0; at < manual.size(); ++at) {
    const char byte = manual[at];
    if (byte != 'Z' && byte != '\x96') continue;
    for (int shift = -4; shift <= 4; ++shift) {
      const uint64_t cut = at + shift;
      ASSERT_EQ(no_lf_sliced(manual, {cut}, kNever, kNever, 1), plain) << "cut at " << cut;
      ASSERT_EQ(no_lf_sliced(manual, {cut, cut + 100}, kNever, 7, 2), plain) << "cuts at " << cut;
    }
  }
}

TEST(NoLfSlices, TheTextEndsInAnEntryBlockOrAtAPlace) {
  // The reads that find the end inside an entry block count, and a marker or a header may be
  // the text's last bytes; cut at every byte.
  auto read = [](std::string text) {
    text.resize(kLineReadBytes, 'x');
    return text;
  };
  const std::string page = read("ZOT p") + read("body");
  const std::string cases[] = {
      page + read(kMarkerText) + "sk",
      page + read(kMarkerText) + read("") + "    wx, yz",
      page + read(kMarkerText) + read("") + read("    a - s") + " cont",
      page + read(kMarkerText) + read("") + read("    a - s") + read(" cont"),
      page + kMarkerText.substr(0, 4),
      page + "ZOT",
      page + "\r\rZ\rOT\r",
  };
  for (const std::string& manual : cases) {
    const Scanned plain = bytewise(manual);
    // Every byte of the last two reads, where the end falls, and a byte in 13 before them;
    // one thread takes both slices in turn, which the result does not depend on, and starts
    // none: under a sanitizer a thread's start costs more than the scan.
    for (uint64_t cut = 1; cut < manual.size(); ++cut) {
      if (cut + 2 * kLineReadBytes < manual.size() && cut % 13 != 0) continue;
      ASSERT_EQ(no_lf_sliced(manual, {cut}, kNever, kNever, cut % 16 == 0 ? 2 : 1), plain)
          << manual.size() << " bytes, cut at " << cut;
    }
  }
}

TEST(NoLfSlices, A0x1AOrAFailedReadInAnySlice) {
  std::mt19937 random(23);
  const std::string part = no_lf_manual(random, kManualBlockSize + 777);
  for (size_t slice = 0; slice < 3; ++slice) {
    std::string manual = part + part + part;
    const size_t at = slice * part.size() + part.size() / 2;
    const std::vector<uint64_t> from = {part.size(), 2 * part.size()};
    EXPECT_EQ(no_lf_sliced(manual, from, at), bytewise(manual, at))
        << "a read failing in " << slice;
    manual.insert(at, "\x1A");
    EXPECT_EQ(no_lf_sliced(manual, from), bytewise(manual)) << "a 0x1A in " << slice;
    EXPECT_EQ(no_lf_sliced(manual, from, at + 5), bytewise(manual, at + 5))
        << "a read failing past the 0x1A in " << slice;
  }
}

// A slice reads a few bytes past its end for the places just before it: a 0x1A among them
// ends the text in the slice after it, whose bytes before the 0x1A are text all the same.
TEST(NoLfSlices, A0x1AJustPastACut) {
  auto read = [](std::string text) {
    text.resize(kLineReadBytes, 'x');
    return text;
  };
  const std::string before =
      read("ZOT p") + read(kMarkerText) + read("") + read("    a - s") + read("end") + read("body");
  for (size_t shift : {size_t{0}, size_t{1}, size_t{40}})
    for (size_t after = 0; after < 2 * kLineReadBytes; ++after) {
      const std::string manual = before + std::string(shift + after, 't') + "\x1A" + read("ZOT q");
      const uint64_t cut = before.size() + shift;
      ASSERT_EQ(no_lf_sliced(manual, {cut}, kNever, kNever, 2), bytewise(manual))
          << "a 0x1A " << after << " bytes past a cut at " << cut;
    }
}

TEST(NoLfSlices, AnLfOrTooManyMarkersLeaveOneSlice) {
  std::mt19937 random(29);
  const std::string part = no_lf_manual(random, 20000);
  // An LF far from the cut, where the search for one does not look.
  const std::string with_lf = part + "\nZOT after the LF\n" + kMarker + "\r\n    w - s\r\n" + part;
  EXPECT_EQ(no_lf_sliced(with_lf, {100, part.size() + 9000}), std::nullopt);
  EXPECT_EQ(sliced(with_lf, {100, part.size() + 9000}), bytewise(with_lf));
  std::string markers;
  while (markers.size() < (kMaxNoLfMarkers + 10) * 5) markers += "\x96\xBC \x96\xBC ";
  const std::string dense = part + markers + part;
  EXPECT_EQ(no_lf_sliced(dense, {dense.size() / 3, dense.size() / 2}), std::nullopt);
  EXPECT_EQ(sliced(dense, {dense.size() / 3, dense.size() / 2}), bytewise(dense));
  // Markers thick enough in a slice's first MiB that the manual would hold too many: given up
  // there, before they are all noted.
  std::string thick;
  while (thick.size() < 1200 * 1024) thick += "  \x96\xBC" + std::string(30, 'm');
  thick += std::string(1200 * 1024, 'p');
  EXPECT_EQ(no_lf_sliced(thick, {thick.size() / 2}), std::nullopt);
  EXPECT_EQ(sliced(thick, {thick.size() / 2}), bytewise(thick));
  // An LF past a 0x1A is no text: it leaves the slices be.
  const std::string ended = part + "\x1A\n" + part;
  EXPECT_EQ(no_lf_sliced(ended, {100, part.size() + 5}), bytewise(ended));
}

TEST(SlicedScan, TheScanChoosesSlicesForALongManual) {
  const std::string manual = long_manual(2 * kMinSliceBytes + 77777, 13);
  const Scanned plain = bytewise(manual);
  for (size_t threads : {size_t{1}, size_t{2}, size_t{3}, kMaxScanThreads}) {
    ManualStream stream;
    attach_fake_manual(stream, manual, {"threads"});
    stream.threads = threads;
    EXPECT_EQ(use_slices(stream), threads > 1);
    EntryTable table;
    const int16_t final_line_counter = scan_manual(stream, table);
    EXPECT_EQ(scanned(stream, final_line_counter, table), plain) << threads << " threads";
  }
  ManualStream shorter;
  attach_fake_manual(shorter, manual.substr(0, 2 * kMinSliceBytes - 1), {"short"});
  shorter.threads = 3;
  EXPECT_FALSE(use_slices(shorter));
}

TEST(SlicePlaces, ShrinkTowardTheEndAndStayFewAtAnySize) {
  const uint64_t sizes[] = {2 * kMinSliceBytes, 2 * kMinSliceBytes + 1, 7 * kMinSliceBytes + 3,
                            512 * kMinSliceBytes + 11, uint64_t{1} << 40};
  for (const uint64_t size : sizes) {
    for (const size_t threads : {size_t{2}, size_t{3}, kMaxScanThreads}) {
      SCOPED_TRACE(std::to_string(size) + " bytes, " + std::to_string(threads) + " threads");
      std::vector<uint64_t> starts = slice_places(size, threads);
      starts.insert(starts.begin(), 0);
      starts.push_back(size);
      const uint64_t least = std::max<uint64_t>(kMinSliceBytes, size / (kSliceFloor * threads));
      for (size_t k = 0; k + 1 < starts.size(); ++k) {
        const uint64_t length = starts[k + 1] - starts[k];
        ASSERT_GE(length, least);
        // Each no longer than the one before it, but the last, which takes what is left.
        if (k > 0 && k + 2 < starts.size()) {
          ASSERT_LE(length, starts[k] - starts[k - 1]);
        }
        if (k + 2 == starts.size()) {
          ASSERT_LT(length, 2 * least);
        }
      }
      // As many slices for a terabyte as for half a gigabyte: the tables stay few.
      EXPECT_LE(starts.size() - 1, 4 * kSliceShare * threads);
    }
  }
}

// The whole run on a manual read in slices, one of whose reads fails: as with one stream, the
// old index stays, the count of what was found before the failure is reported, and 255.
std::atomic<uint64_t> g_fail_pread_at = kEnd;
std::string g_standard_error;

long failing_pread(int fd, void* buffer, size_t size, uint64_t offset) {
  const uint64_t fail_at = g_fail_pread_at.load();
  if (offset >= fail_at) {
    errno = EIO;
    return -1;
  }
  return kSystemFileOps.pread(fd, buffer, std::min<uint64_t>(size, fail_at - offset), offset);
}

long captured_write(int fd, const void* data, size_t size) {
  if (fd != kStandardError) return kSystemFileOps.write(fd, data, size);
  g_standard_error.append(static_cast<const char*>(data), size);
  return static_cast<long>(size);
}

TEST(SlicedRun, AReadFailingInALaterSliceEndsIn255) {
  if (scan_threads(nullptr) < 2) GTEST_SKIP() << "a single processor: the run has one stream";
  namespace fs = std::filesystem;
  const ScratchDirectory scratch("slices");
  ASSERT_FALSE(scratch.path().empty());
  const fs::path& dir = scratch.path();
  const std::string manual = long_manual(3 * kMinSliceBytes, 21);
  std::ofstream(dir / "ZOTK41.MAN", std::ios::binary) << manual;
  std::ofstream(dir / "ZOTKMAN.IDX", std::ios::binary) << "old index\r\n";
  FileOps ops = kSystemFileOps;
  ops.pread = failing_pread;
  ops.write = captured_write;
  const std::string man = "MAN=" + dir.string();
  const uint64_t fail_at = 2 * kMinSliceBytes + 1000;
  for (const char* threads : {"MKZOTIDX_THREADS=1", "MKZOTIDX_THREADS=3"}) {
    SCOPED_TRACE(threads);
    const char* environment[] = {man.c_str(), threads, nullptr};
    g_fail_pread_at.store(fail_at);
    g_standard_error.clear();
    const int status = run(environment, ops);
    const std::string failed_error = g_standard_error;
    // The same manual cut where the read failed, built whole: the count reported is its own.
    g_fail_pread_at.store(kEnd);
    std::ofstream(dir / "ZOTK41.MAN", std::ios::binary) << manual.substr(0, fail_at);
    g_standard_error.clear();
    const std::string old_index = read_file(dir / "ZOTKMAN.IDX");
    if (std::string(threads) == "MKZOTIDX_THREADS=1") {
      // One stream reads with read, which does not fail here: the whole manual is indexed.
      EXPECT_EQ(status, kExitSuccess);
    } else {
      EXPECT_EQ(status, kExitIndexNotWritten);
      EXPECT_EQ(old_index, "old index\r\n");
      ASSERT_EQ(run(environment, ops), kExitSuccess);
      EXPECT_EQ(failed_error, g_standard_error);
    }
    std::ofstream(dir / "ZOTK41.MAN", std::ios::binary) << manual;
    std::ofstream(dir / "ZOTKMAN.IDX", std::ios::binary) << "old index\r\n";
  }
}

TEST(ScanThreads, TheProcessorsLoweredByTheEnvironment) {
  const size_t all = scan_threads(nullptr);
  EXPECT_GE(all, 1u);
  EXPECT_LE(all, kMaxScanThreads);
  const struct {
    const char* value;
    size_t threads;
  } cases[] = {
      {"MKZOTIDX_THREADS=1", 1},
      {"MKZOTIDX_THREADS=2", std::min<size_t>(2, all)},
      {"MKZOTIDX_THREADS=0", all},
      {"MKZOTIDX_THREADS=", all},
      {"MKZOTIDX_THREADS=x", all},
      {"MKZOTIDX_THREADS=-1", all},
      {"MKZOTIDX_THREADS=999999999999999999999", all},
      {"mkzotidx_threads=1", all},
  };
  for (const auto& c : cases) {
    const char* environment[] = {"MAN=/x", c.value, nullptr};
    EXPECT_EQ(scan_threads(environment), c.threads) << c.value;
  }
}

// The same on machines of every size: a number only lowers the count, and only a number of
// digits alone does.
TEST(ScanThreads, OnAnyNumberOfProcessors) {
  const struct {
    size_t processors;
    const char* value;
    size_t threads;
  } cases[] = {
      {1, "MKZOTIDX_THREADS=4", 1},
      {2, nullptr, 2},
      {3, "MKZOTIDX_THREADS=5", 3},
      {3, "MKZOTIDX_THREADS=8", 3},
      {3, "MKZOTIDX_THREADS=999999999999999999999", 3},
      {4, "MKZOTIDX_THREADS=2", 2},
      {4, "MKZOTIDX_THREADS=2x", 4},
      {4, "MKZOTIDX_THREADS=2 ", 4},
      {4, "MKZOTIDX_THREADS= 2", 4},
      {4, "MKZOTIDX_THREADS=+2", 4},
      {6, "MKZOTIDX_THREADS=0", 6},
      {64, nullptr, kMaxScanThreads},
      {64, "MKZOTIDX_THREADS=9", kMaxScanThreads},
      {64, "MKZOTIDX_THREADS=3", 3},
      {64, "MKZOTIDX_THREADS=3x", kMaxScanThreads},
  };
  for (const auto& c : cases) {
    const char* environment[] = {"MAN=/x", c.value, nullptr};
    EXPECT_EQ(scan_threads_for(environment, c.processors), c.threads)
        << c.processors << " processors, " << (c.value ? c.value : "nothing set");
  }
}

// A thread starts on a processor of its own, or anywhere when the caller has started more
// than there are processors, and is then free to run on every processor of the process.
TEST(StartThread, RunsItsBodyThenOnAnyProcessorOfTheProcess) {
  struct Seen {
    std::atomic<bool> ran = false;
    size_t processors = 0;
  };
  const size_t processors = usable_processors();
  for (size_t place = 1; place <= processors + 2; ++place) {
    Seen seen;
    OwnThread thread = start_thread(
        place,
        [](void* context) {
          Seen& seen = *static_cast<Seen*>(context);
#if defined(__linux__)
          cpu_set_t set;
          if (sched_getaffinity(0, sizeof set, &set) == 0)
            seen.processors = static_cast<size_t>(CPU_COUNT(&set));
#endif
          seen.ran = true;
        },
        &seen);
    ASSERT_NE(thread, nullptr) << place;
    thread.reset();  // joined
    EXPECT_TRUE(seen.ran) << place;
#if defined(__linux__)
    EXPECT_EQ(seen.processors, processors) << place;
#endif
  }
}

}  // namespace
