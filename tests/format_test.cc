// The predicates of the manual's format, on the bytes of a line read.
#include "format.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using namespace std::string_view_literals;

TEST(ShiftJisLead, OpensADoubleByteCharacterJustInItsTwoRanges) {
  struct Case {
    unsigned char byte;
    bool lead;
  };
  // The values sit on both sides of each edge: 0x81 to 0x9F and 0xE0 to 0xFC are lead bytes, while
  // 0xA0 to 0xDF between them are not.
  const Case cases[] = {{0x00, false}, {0x40, false}, {0x7F, false}, {0x80, false}, {0x81, true},
                        {0x96, true},  {0x9F, true},  {0xA0, false}, {0xA1, false}, {0xDF, false},
                        {0xE0, true},  {0xFC, true},  {0xFD, false}, {0xFF, false}};
  for (const Case& c : cases) EXPECT_EQ(is_shift_jis_lead(c.byte), c.lead) << int{c.byte};
}

TEST(LineKinds, HeaderAndEntryMarkerLinesByTheirFirstBytes) {
  struct Case {
    std::string_view bytes;
    bool header, marker;
  };
  // A header is known by "ZOT" at the very start, in capitals. The marker is known by two bytes at
  // offset 2, whatever stands before them, which is why "ZO" followed by the marker counts and
  // three leading spaces do not.
  const Case cases[] = {
      {"ZOT_OPEN(3)"sv, true, false},
      {"ZOT"sv, true, false},
      {"ZO"sv, false, false},
      {"zot"sv, false, false},
      {" ZOT"sv, false, false},
      {""sv, false, false},
      {"  \x96\xBC\x91\x4F"sv, false, true},
      {"  \x96\xBC"sv, false, true},
      {"  \x96"sv, false, false},
      {"   \x96\xBC"sv, false, false},
      {" \x96\xBC"sv, false, false},
      {"  \x96\x40"sv, false, false},
      {"  \xBC\x96"sv, false, false},
      {"ZO\x96\xBC"sv, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_header_line(c.bytes.data(), c.bytes.size()), c.header) << c.bytes;
    EXPECT_EQ(is_entry_marker_line(c.bytes.data(), c.bytes.size()), c.marker) << c.bytes;
  }
  // The bytes past size are never looked at.
  constexpr std::string_view kMarker = "  \x96\xBC"sv;
  // The marker's second byte is there in memory but outside the given size, so the line must count
  // as cut short.
  EXPECT_FALSE(is_entry_marker_line(kMarker.data(), kMarker.size() - 1));
  EXPECT_FALSE(is_header_line("ZOT", 2));
}

TEST(LineKinds, TheMarkerOneByteOffIsNoMarker) {
  constexpr std::string_view kNear = " \x96\xBC"sv;
  EXPECT_TRUE(is_marker_at(kNear.data(), kNear.size(), kMarkerOffset - 1));
  EXPECT_FALSE(is_marker_at(kNear.data(), kNear.size(), kMarkerOffset));
  // Here the marker starts at offset 1. Offset 2 sees just its second byte, and offset 3 is
  // already the end of the three bytes, so nothing may be read there.
  EXPECT_FALSE(is_marker_at(kNear.data(), kNear.size(), kMarkerOffset + 1));
}

TEST(NamesLine, HeadwordsEndAtASpaceOrAComma) {
  // Trying all 256 values shows that a tab does not end a headword, and neither does a byte above
  // 0x7F, which may be negative as a char.
  for (int byte = 0; byte < 256; ++byte)
    EXPECT_EQ(is_separator(static_cast<char>(byte)), byte == ' ' || byte == ',') << byte;
}

}  // namespace
