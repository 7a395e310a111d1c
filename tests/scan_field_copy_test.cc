/*
 * Copies texts on both sides of the 16 bytes a name field holds, and checks the stored text and
 * the flag that tells whether it was cut.
 */
#include "scan_field_copy.h"

#include <gtest/gtest.h>

#include <string>

#include "format_entry.h"

namespace {

TEST(CopyToField, CutsAtACharacterBoundaryAndSaysSo) {
  const std::string kAo = "\x82\xA0";  // a double-byte character
  const struct {
    std::string text;
    std::string stored;
    bool cut;
  } cases[] = {
      {"", "", false},
      {"alpha", "alpha", false},
      {std::string(16, 'a'), std::string(16, 'a'), false},
      {std::string(17, 'a'), std::string(16, 'a'), true},
      {std::string(15, 'a') + kAo, std::string(15, 'a'), true},
      {std::string(14, 'a') + kAo, std::string(14, 'a') + kAo, false},
      {std::string(14, 'a') + kAo + "b", std::string(14, 'a') + kAo, true},
  };
  // 15 letters and the double-byte character are 17 bytes: 15 stay, not half a character.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char field[kNameSize];
    EXPECT_EQ(copy_to_field(c.text, field, kNameSize), c.cut);
    EXPECT_EQ(std::string(field), c.stored);
  }
}

}  // namespace
