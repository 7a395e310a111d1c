// The messages as the user's locale wants them, byte for byte: UTF-8 with LF in a UTF-8 locale,
// the original Shift-JIS with CR LF in any other. The index is the same in both.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program_runner.h"

namespace fs = std::filesystem;

namespace {

const std::string kUtf8ManNotSet =
    "\xE7\x92\xB0\xE5\xA2\x83\xE5\xA4\x89\xE6\x95\xB0 MAN \xE3\x82\x92\xE3\x82\xBB\xE3\x83\x83"
    "\xE3\x83\x88\xE3\x81\x97\xE3\x81\xA6\xE3\x81\x8F\xE3\x81\xA0\xE3\x81\x95\xE3\x81\x84\n";
const std::string kUtf8ManualNotFound =
    "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x81\x8C\xE8\xA6\x8B\xE3\x81\xA4\xE3\x81"
    "\x8B\xE3\x82\x8A\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\n";
const std::string kUtf8IndexNotCreated =
    "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x81\x8C\xE4\xBD\x9C\xE3\x82\x8C\xE3\x81"
    "\xBE\xE3\x81\x9B\xE3\x82\x93\n";

// The digits come first with no space before the text, so a count of 12 yields "12" followed
// directly by the UTF-8 bytes and one LF.
std::string utf8_count_report(size_t count) {
  return std::to_string(count) +
         "\xE7\xA8\xAE\xE9\xA1\x9E\xE3\x81\xAE\xE8\xA6\x8B\xE5\x87\xBA\xE3\x81\x97\xE8\xAA\x9E"
         "\xE3\x82\x92\xE7\x99\xBA\xE8\xA6\x8B\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F\n";
}

struct Locale {
  // NAME=value entries, handed over in this order; an empty list means the case sets no locale
  // variable of its own.
  std::vector<std::string> environment;
  bool utf8;
};

// The expected values follow POSIX precedence: LC_ALL wins over LC_CTYPE, which wins over LANG,
// and an empty value counts as unset. LC_ALL=C with LC_CTYPE=C.UTF-8 therefore expects false.
// Those pairs appear in both orders to show that position in the environment does not matter.
// LC_MESSAGES alone must not select UTF-8.
const Locale kLocales[] = {
    {{}, false},
    {{"LANG=C"}, false},
    {{"LANG=POSIX"}, false},
    {{"LANG=ja_JP.SJIS"}, false},
    {{"LANG=ja_JP.UTF-8"}, true},
    {{"LANG=C.UTF-8"}, true},
    {{"LC_CTYPE=en_US.utf8"}, true},
    {{"LC_CTYPE=UTF-8"}, true},  // a bare codeset, as ssh forwards it from some systems
    {{"LC_ALL=C.UTF-8", "LC_CTYPE=C"}, true},
    {{"LC_CTYPE=C", "LC_ALL=C.UTF-8"}, true},
    {{"LC_ALL=C", "LC_CTYPE=C.UTF-8"}, false},
    {{"LC_CTYPE=C.UTF-8", "LC_ALL=C"}, false},
    {{"LC_ALL=C.UTF-8", "LANG=ja_JP.SJIS"}, true},
    {{"LC_ALL=C", "LANG=ja_JP.UTF-8"}, false},
    {{"LC_ALL=", "LC_CTYPE=", "LANG=ja_JP.UTF-8"}, true},
    {{"LC_MESSAGES=ja_JP.UTF-8"}, false},
};

std::string shown(const Locale& locale) {
  std::string out = "locale:";
  for (const std::string& entry : locale.environment) out += " " + entry;
  return out;
}

class LocaleMessages : public TemporaryDirectory {
 protected:
  Outcome run_with(const Locale& locale, bool with_man) {
    // Works on a copy, since the table entries are const and shared by the four runs made for each
    // locale.
    std::vector<std::string> environment = locale.environment;
    if (with_man) environment.push_back("MAN=" + dir_.string());
    return run_program(environment);
  }
};

TEST_F(LocaleMessages, EveryMessageInTheLocalesEncoding) {
  SKIP_UNDER_LAUNCHER("Windows takes the console's code page, not the locale");
  const std::string golden = read_file(fs::path(MKZOTIDX_GOLDEN_DIR) / "sample.idx");
  for (const Locale& locale : kLocales) {
    SCOPED_TRACE(shown(locale));
    Outcome not_set = run_with(locale, false);
    EXPECT_EQ(not_set.status, 1);
    EXPECT_EQ(not_set.standard_error, locale.utf8 ? kUtf8ManNotSet : kManNotSet);

    // Has to run before the manual is copied in: MAN now names the test directory, which holds no
    // manual yet.
    Outcome not_found = run_with(locale, true);
    EXPECT_EQ(not_found.status, 1);
    EXPECT_EQ(not_found.standard_error, locale.utf8 ? kUtf8ManualNotFound : kManualNotFound);

    fs::copy_file(fs::path(MKZOTIDX_SAMPLE_DIR) / "ZOTK41.MAN", manual());
    // A directory occupying the index's path makes creating the file fail, even for a user whom
    // permissions would not stop.
    fs::create_directory(index());
    Outcome not_created = run_with(locale, true);
    EXPECT_EQ(not_created.status, 2);
    EXPECT_EQ(not_created.standard_error, locale.utf8 ? kUtf8IndexNotCreated : kIndexNotCreated);
    // The blocking directory must go before the successful run can write its index there.
    fs::remove(index());

    Outcome done = run_with(locale, true);
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(done.standard_error, locale.utf8 ? utf8_count_report(12) : count_report(12));
    EXPECT_EQ(done.standard_output, "");
    EXPECT_EQ(read_file(index()), golden) << "the index does not depend on the locale";
    // Leaves the directory empty for the next locale. A leftover manual would defeat its not-found
    // run and make copy_file throw, because it does not overwrite by default.
    fs::remove(manual());
    fs::remove(index());
  }
}

}  // namespace
