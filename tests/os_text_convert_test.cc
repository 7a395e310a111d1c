#include "os_text_convert.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShiftJisToUtf8, ConvertsWhatConvertsAndShowsTheRestAsBytes) {
  const struct {
    std::string shift_jis;
    std::string utf8;
  } cases[] = {
      {"zot_open", "zot_open"},
      {"\x8D\xF5\x88\xF8", "\xE7\xB4\xA2\xE5\xBC\x95"},  // 索引
      {"\x81\x5C", "\xE2\x80\x95"},                      // ―
      {"\xB1", "\xEF\xBD\xB1"},                          // a half-width katakana
      {"a\xFF"
       "b",
       "a\\xFFb"},                            // no character starts with 0xFF
      {"\x82\xA0\x82", "\xE3\x81\x82\\x82"},  // a lead byte at the end
      {"\x82\x20x", "\\x82 x"},               // a lead byte before no trail byte
  };
  for (const auto& c : cases) EXPECT_EQ(shift_jis_to_utf8(c.shift_jis), c.utf8) << c.shift_jis;
}

}  // namespace
