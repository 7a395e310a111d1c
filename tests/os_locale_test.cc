/*
 * Checks how the character set is read from the locale variables of an environment array. LC_ALL
 * is asked first, then LC_CTYPE, then LANG; the first with a non-empty value decides, even when a
 * later one names UTF-8. Within the value the codeset is compared whole, while letter case, a
 * hyphen or underscore in it and an @ modifier make no difference.
 */
#include "os_locale.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(LocaleIsUtf8, FirstSetVariableDecidesByItsCodeset) {
  const struct {
    std::vector<const char*> entries;
    // LC_ALL= with LC_CTYPE=ja_JP.SJIS and LANG=C.UTF-8 passes over the empty value and stops at
    // SJIS: false.
    bool utf8;
  } cases[] = {
      {{}, false},
      {{"LANG=ja_JP.UTF-8"}, true},
      {{"LANG=C.UTF-8"}, true},
      {{"LANG=en_US.utf8"}, true},
      {{"LANG=de_DE.Utf_8@euro"}, true},
      {{"LANG=ja_JP.UTF-8@cjknarrow"}, true},
      {{"LANG=C"}, false},
      {{"LANG=POSIX"}, false},
      {{"LANG=ja_JP.SJIS"}, false},
      {{"LANG=ja_JP.eucJP"}, false},
      {{"LANG=ja_JP"}, false},
      {{"LANG=UTF-8"}, true},  // a bare codeset, as ssh forwards it from some systems
      {{"LC_CTYPE=UTF-8"}, true},
      {{"LC_CTYPE=utf8"}, true},
      {{"LC_CTYPE=Utf-8@euro"}, true},
      {{"LC_CTYPE=UTF-16"}, false},
      {{"LC_CTYPE=ja"}, false},
      {{"LC_CTYPE=SJIS"}, false},
      {{"LANG=C.UTF-16"}, false},
      {{"LANG=C.UTF-8x"}, false},
      {{"LANG=C.utf"}, false},
      {{"LANG=ja_JP.UTF-8", "LC_ALL=C"}, false},
      {{"LC_ALL=C.UTF-8", "LANG=C"}, true},
      {{"LC_CTYPE=C.UTF-8", "LANG=C"}, true},
      {{"LC_CTYPE=C", "LANG=C.UTF-8"}, false},
      // LC_ALL outranks LC_CTYPE, in either order in the environment.
      {{"LC_ALL=C.UTF-8", "LC_CTYPE=C"}, true},
      {{"LC_CTYPE=C", "LC_ALL=C.UTF-8"}, true},
      {{"LC_ALL=C", "LC_CTYPE=C.UTF-8"}, false},
      {{"LC_CTYPE=C.UTF-8", "LC_ALL=C"}, false},
      {{"LC_ALL=", "LC_CTYPE=", "LANG=C.UTF-8"}, true},
      {{"LC_ALL=", "LC_CTYPE=ja_JP.SJIS", "LANG=C.UTF-8"}, false},
      {{"LC_MESSAGES=C.UTF-8"}, false},
      {{"lang=C.UTF-8", "LANGUAGE=C.UTF-8"}, false},
  };
  for (const auto& c : cases) {
    std::vector<const char*> environment = c.entries;
    // The cases leave out the closing nullptr, which ends the array for the function.
    environment.push_back(nullptr);
    std::string shown;
    for (const char* entry : c.entries) shown += std::string(entry) + " ";
    EXPECT_EQ(locale_is_utf8(environment.data()), c.utf8) << shown;
  }
  // No environment at all counts as not UTF-8, like an empty one.
  EXPECT_FALSE(locale_is_utf8(nullptr));
}

}  // namespace
