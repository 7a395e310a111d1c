// The manual without LF scanned in slices held against the plain path a byte at a time.
#include "scan_no_lf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "scan_support.h"
#include "slice_support.h"
#include "test_support.h"

namespace {

const std::string kMarker = kMarkerText + "\r\n";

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

}  // namespace
