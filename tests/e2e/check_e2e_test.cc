// mkzotidx --check run as a user would: what it prints, what it returns, and that it leaves the
// directory as it found it.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "program_runner.h"

namespace fs = std::filesystem;

namespace {

std::string block(const std::vector<std::string>& names_lines) {
  std::string text = kMarkerText + kCrLf + kCrLf;
  for (const std::string& line : names_lines) text += line + kCrLf;
  return text + kCrLf;
}

// A block of count headwords named prefix0, prefix1, ..., five to a line.
std::string headword_block(const std::string& prefix, size_t count) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < count; i += 5) {
    std::string line = "    ";
    for (size_t k = i; k < i + 5 && k < count; ++k) line += prefix + std::to_string(k) + ", ";
    lines.push_back(line);
  }
  lines.push_back("    - generated");
  return block(lines);
}

// Every kind of finding once, in the order of the lines, each part's first line beside it, but
// a page whose line numbers repeat, which needs 65,536 line reads (a test of its own below).
// Lines end in CR LF, a few in LF alone; the line of 170 bytes takes three line reads.
std::string fixture_manual() {
  std::string m;
  m += block({"    early - before any page"});  // 1
  m += "ZOT_FIRST(3)       ZOTK 4.1" + kCrLf;   // 5
  m += std::string(170, 'x') + kCrLf;           // 6
  m += " \x96\xBC\x91\x4F" + kCrLf;             // 7
  m += block({"    zot_open_handles,",          // 8
              "    zot_open_handles2, - this summary is longer than thirty-nine bytes"});
  m += block({"    , zot_second - an empty headword first"});                     // 13
  m += block({"    zot_third"});                                                  // 17
  m += kMarkerText + "\n\n    zot_fourth -no space\nZOT_MISSED(3)\n";             // 21
  m += kMarkerText + kCrLf + kCrLf + "    - nothing before the hyphen" + kCrLf +  // 25
       kMarkerText + kCrLf + kCrLf;
  m += block({std::string("    zot_nul - text\0tail", 23)});  // 30
  m += "ZOT_SECOND(3)      ZOTK 4.1" + kCrLf;                 // 34
  m += block({"    zot_second - on the first page too"});     // 35
  m += headword_block("m", 51);                               // 39
  std::vector<std::string> commas = {"    n,"};
  for (int i = 0; i < 14; ++i) commas.push_back("    " + std::string(75, ','));
  commas.push_back("    - commas");
  m += block(commas);                                                // 54
  m += block({"    zotk-file - \x83\x74\x83\x40\x83\x43\x83\x8B"});  // 74: ファイル
  m += block(
      {"    zot_dash \x81\x5C \x8D\xF5\x88\xF8\x82\xF0\x8D\xEC\x82\xE9"});  // 78: ― 索引を作る
  m += "   \x96\xBC\x91\x4F\x82\xCC\x8E\xE6\x93\xBE" + kCrLf +
       kCrLf +  // 82: 名前の取得, a sub-heading
       "    body text four bytes in - with a hyphen" + kCrLf;
  m += " \x96\xBC\x91\x4F" + kCrLf + kCrLf + "    zot_early - one byte early" + kCrLf;  // 85
  m += block({"    aaaaaaaaaaaaaaaa0 - one"});                                          // 88
  m += "ZOT_THIRD(3)       ZOTK 4.1" + kCrLf;                                           // 92
  m += block({"    zotk-install, zot_after - \x83\x74\x83\x40"});                       // 93
  m += block({"    aaaaaaaaaaaaaaaa1, aaaaaaaaaaaaaaaa2, aaaaaaaaaaaaaaaa3 - three"});  // 97
  for (int i = 0; i < 9; ++i)
    m += headword_block(std::string(1, 'h').append(std::to_string(i)).append("_"), 50);
  m += block({"    zot_tab,\tzot_x - a tab"});  // 226
  // Names lines of 80 bytes or more, each a line read more: "    zot_aa, ..., zot_nn" is 116.
  std::string list = "    zot_aa";
  for (char letter = 'b'; letter <= 'n'; ++letter) list.append(", zot_").append(2, letter);
  m += block({list + " - past byte 79"});  // 230
  m += block(
      {list.substr(0, 66) + std::string(8, ' ') + "- \x8D\xF5\x88\xF8\x82\xF0"});  // 234: 索引を
  m += block({list.substr(0, 79) + "  zot_x, zot_y - the rest of the line goes on"});  // 238
  // Counted once: the blocks above end in line feeds, so what remains is plain arithmetic.
  for (auto lines = std::count(m.begin(), m.end(), '\n'); lines < 32800; ++lines) m += kCrLf;
  // Appended piece by piece: GCC 12 warns falsely about a chain of string sums here.
  m.append("last line").append(kCrLf).append("\x1A").append("never read").append(kCrLf);
  return m;
}

// Standard output is text: the Windows build, run under a launcher, ends each line in CR LF.
std::string as_written(const std::string& lines) {
  if (test_launcher() == nullptr) return lines;
  std::string out;
  for (char byte : lines) out += byte == '\n' ? kCrLf : std::string(1, byte);
  return out;
}

// The directory as the program joins it with a file name: under Wine, MAN names it through
// the Z: drive, and the separator is a backslash.
std::string as_joined(const fs::path& dir) {
  if (test_launcher() == nullptr) return dir.string() + "/";
  return "Z:" + dir.string() + "\\";
}

// The golden report names the manual's directory MAN: the test's own stands there.
std::string with_directory(const std::string& report, const fs::path& dir) {
  const std::string placeholder = "MAN/";
  const std::string directory = as_joined(dir);
  std::string out;
  size_t at = 0;
  for (size_t next; (next = report.find(placeholder, at)) != std::string::npos;
       at = next + placeholder.size())
    out.append(report, at, next - at).append(directory);
  return out.append(report, at, std::string::npos);
}

class CheckE2e : public TemporaryDirectory {
 protected:
  std::vector<std::string> env() const { return {"MAN=" + dir_.string()}; }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string path_of(const std::string& file) const { return as_joined(dir_) + file; }
  // The index is missing or differs from its first line and column on.
  std::string stale_line(const std::string& place = "1:1") const {
    return path_of("ZOTKMAN.IDX") + ":" + place +
           ": warning: the index is out of date: a run would change it [stale-index]\n";
  }
};

TEST_F(CheckE2e, EveryKindOfFindingOnce) {
  write_file(manual(), fixture_manual());
  Outcome outcome = run_program(env(), {"--check"});
  EXPECT_EQ(
      outcome.standard_output,
      as_written(with_directory(read_file(fs::path(MKZOTIDX_GOLDEN_DIR) / "check.out"), dir_)));
  EXPECT_EQ(outcome.standard_error,
            as_written("mkzotidx: --check: 33 warnings, 1 note: headword-cut 5, cut-collision 4, "
                       "summary-cut 1, no-hyphen 1, empty-headword 1, no-headword 1, marker-off "
                       "1, marker-in-block 1, header-in-block 1, before-first-header 1, "
                       "duplicate 1, line-numbers-wrap 1, too-many-headwords 1, block-too-large "
                       "1, names-too-long 1, end-of-text 1, nul-in-names 1, "
                       "no-space-after-hyphen 1, hyphen-in-headword 2, dash-for-hyphen 1, "
                       "names-line-cut 1, headwords-line-cut 1, summary-line-cut 1, "
                       "split-character 1, control-in-headword 1, stale-index 1\n"));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(entries(), std::vector<std::string>{"ZOTK41.MAN"}) << "no index, no temporary file";
}

TEST_F(CheckE2e, TheSampleWithItsIndexHasNothingToReport) {
  fs::copy_file(fs::path(MKZOTIDX_SAMPLE_DIR) / "ZOTK41.MAN", manual());
  fs::copy_file(fs::path(MKZOTIDX_GOLDEN_DIR) / "sample.idx", index());
  Outcome outcome = run_program(env(), {"--check"});
  EXPECT_EQ(outcome.standard_output, "");
  EXPECT_EQ(outcome.standard_error, as_written("mkzotidx: --check: no findings\n"));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(entries(), (std::vector<std::string>{"ZOTK41.MAN", "ZOTKMAN.IDX"}));
  EXPECT_EQ(read_file(index()), read_file(fs::path(MKZOTIDX_GOLDEN_DIR) / "sample.idx"));
}

// A commit hook runs the check after editing the manual: the index must be rebuilt.
TEST_F(CheckE2e, AMissingOrStaleIndexIsAFinding) {
  fs::copy_file(fs::path(MKZOTIDX_SAMPLE_DIR) / "ZOTK41.MAN", manual());
  const std::string current = read_file(fs::path(MKZOTIDX_GOLDEN_DIR) / "sample.idx");
  // The first of its 12 lines is 36 bytes and CR LF; the last, 37 bytes and CR LF.
  const struct {
    const char* what;
    const char* index;  // nullptr: none
    const char* place;  // the first byte that differs
  } cases[] = {
      {"missing", nullptr, "1:1"},
      {"empty", "", "1:1"},
      {"older", "00009 00025 zot_close old\r\n", "1:4"},
      {"one byte short", nullptr, "12:39"},
      {"one byte more", nullptr, "13:1"},
      {"LF alone", nullptr, "1:37"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(index());
    std::string what = c.what;
    if (c.index != nullptr) write_file(index(), c.index);
    if (what == "one byte short") write_file(index(), current.substr(0, current.size() - 1));
    if (what == "one byte more") write_file(index(), current + "x");
    if (what == "LF alone") {
      std::string lf;
      for (char byte : current)
        if (byte != '\r') lf += byte;
      write_file(index(), lf);
    }
    Outcome outcome = run_program(env(), {"--check"});
    EXPECT_EQ(outcome.standard_output, as_written(stale_line(c.place)));
    EXPECT_EQ(outcome.standard_error,
              as_written("mkzotidx: --check: 1 warning, 0 notes: stale-index 1\n"));
    EXPECT_EQ(outcome.status, 3) << "the index alone is to be rebuilt";
  }
  // A run makes it current, and the check then passes.
  EXPECT_EQ(run_program(env()).status, 0);
  Outcome after = run_program(env(), {"--check"});
  EXPECT_EQ(after.standard_output, "");
  EXPECT_EQ(after.status, 0);
}

TEST_F(CheckE2e, AnOldIndexIsLeftAlone) {
  write_file(manual(), fixture_manual());
  write_file(index(), "old index\r\n");
  Outcome outcome = run_program(env(), {"--check"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(read_file(index()), "old index\r\n");
}

// A fact of the index's format is a note: a large manual that is otherwise sound passes.
TEST_F(CheckE2e, ANoteAloneLeavesTheStatusAtZero) {
  write_file(manual(), "ZOT_ONLY(1)\r\n" + std::string(33000, '\n'));
  write_file(index(), "");
  Outcome outcome = run_program(env(), {"--check"});
  EXPECT_EQ(outcome.standard_output,
            as_written(path_of("ZOTK41.MAN") +
                       ":32769:1: note: line read 32768: the index's line numbers turn negative "
                       "from here [line-numbers-wrap]\n"));
  EXPECT_EQ(outcome.status, 0);
}

// A 0x1A as the manual's last byte ends its text, as an editor of old wrote it: nothing
// follows it, and nothing is lost.
TEST_F(CheckE2e, A0x1AAsTheLastByteIsNoFinding) {
  write_file(manual(), "ZOT_ONLY(1)" + kCrLf + block({"    zot_only - the one entry"}) + "\x1A");
  ASSERT_EQ(run_program(env()).status, 0);
  Outcome outcome = run_program(env(), {"--check"});
  EXPECT_EQ(outcome.standard_output, "");
  EXPECT_EQ(outcome.standard_error, as_written("mkzotidx: --check: no findings\n"));
  EXPECT_EQ(outcome.status, 0);
}

// Quoted manual text follows the messages' encoding; the rest of a line is ASCII either way.
TEST_F(CheckE2e, QuotedTextInTheUsersEncoding) {
  SKIP_UNDER_LAUNCHER("the encoding comes from the Windows console, not the locale");
  // A headword of eight double-byte characters and a ninth, cut after 16 bytes.
  write_file(manual(), "ZOT_JA(1)" + kCrLf +
                           block({
                               "    \x8D\xF5\x88\xF8\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0"
                               "\x8D\xEC\x82\xE9 - s",
                           }) +
                           block({"    zot_dash \x81\x5C \x8D\xF5\x88\xF8"}));
  write_file(index(), "");
  const std::string cut = ":4:21: warning: headword longer than 16 bytes, cut: ";
  const std::string dash =
      ":8:14: warning: no hyphen-minus after the headwords: a dash stands in its place, taken as "
      "a headword: ";
  const std::string tail = stale_line();
  const std::string raw = path_of("ZOTK41.MAN") + cut +
                          "\x8D\xF5\x88\xF8\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x8D\xEC"
                          "\x82\xE9 [headword-cut]\n" +
                          path_of("ZOTK41.MAN") + dash + "\x81\x5C [dash-for-hyphen]\n" + tail;
  const std::string utf8 =
      path_of("ZOTK41.MAN") + cut +
      "\xE7\xB4\xA2\xE5\xBC\x95\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\x92\xE4"
      "\xBD\x9C\xE3\x82\x8B [headword-cut]\n" +
      path_of("ZOTK41.MAN") + dash + "\xE2\x80\x95 [dash-for-hyphen]\n" + tail;
  const struct {
    std::vector<std::string> locale;
    const std::string& report;
  } cases[] = {
      {{"LC_ALL=C"}, raw},
      {{}, raw},
      {{"LANG=ja_JP.SJIS"}, raw},
      {{"LANG=ja_JP.UTF-8"}, utf8},
      {{"LC_ALL=C.UTF-8", "LANG=C"}, utf8},
  };
  for (const auto& c : cases) {
    std::vector<std::string> environment = env();
    environment.insert(environment.end(), c.locale.begin(), c.locale.end());
    Outcome outcome = run_program(environment, {"--check"});
    EXPECT_EQ(outcome.standard_output, c.report) << testing::PrintToString(c.locale);
    EXPECT_EQ(outcome.status, 1);
  }
}

// Findings in the order of the file, by line and column; those on one byte keep the order
// they were found in, whatever else the report holds.
TEST_F(CheckE2e, FindingsOnOneLineInTheirOrder) {
  const std::string stem(16, 'a');
  std::string m = "ZOT_ONE(1)" + kCrLf + block({"    " + stem + "a - one"}) + "ZOT_TWO(1)" + kCrLf;
  std::vector<std::string> lines;
  const std::string letters = "bcdefghijklmnopqrstuvwxy";
  for (size_t k = 0; k < letters.size(); k += 3)
    lines.push_back("    " + stem + letters[k] + ", " + stem + letters[k + 1] + ", " + stem +
                    letters[k + 2] + ",");
  lines.push_back("    - many");
  m += block(lines);
  write_file(manual(), m);
  const std::string path = path_of("ZOTK41.MAN");
  std::string expected =
      path + ":4:21: warning: headword longer than 16 bytes, cut: " + stem + "a [headword-cut]\n";
  for (size_t k = 0; k < letters.size(); ++k) {
    const std::string line = std::to_string(9 + k / 3), headword = stem + letters[k];
    const size_t column = 5 + 19 * (k % 3);
    const std::string at = path + ":" + line + ":" + std::to_string(column);
    expected += at +
                ": warning: headword cut to the same 16 bytes as the one on line 4: " + headword +
                " [cut-collision]\n";
    expected += path + ":" + line + ":" + std::to_string(column + 16) +
                ": warning: headword longer than 16 bytes, cut: " + headword + " [headword-cut]\n";
  }
  Outcome outcome = run_program(env(), {"--check"});
  EXPECT_EQ(outcome.standard_output, as_written(expected + stale_line()));
  EXPECT_EQ(outcome.status, 1);
}

// What the line read of 80 bytes and a control byte lose, each at its byte: Japanese text
// before them, so that a column counts bytes and not characters.
std::string japanese_losses_manual() {
  return "ZOT_JA(1)          ZOTK 4.1 \x83\x8A\x83\x74\x83\x40\x83\x8C\x83\x93\x83\x58" + kCrLf +
         // 索引, 漢字<TAB>zot - タブ
         block({"    \x8D\xF5\x88\xF8, \x8A\xBF\x8E\x9A\tzot - \x83\x5E\x83\x75"}) +
         // 索引1, ..., 索引11 - 長い行: 90 bytes, the hyphen at byte 82
         block({"    \x8D\xF5\x88\xF8\x31, \x8D\xF5\x88\xF8\x32, \x8D\xF5\x88\xF8\x33, "
                "\x8D\xF5\x88\xF8\x34, \x8D\xF5\x88\xF8\x35, \x8D\xF5\x88\xF8\x36, "
                "\x8D\xF5\x88\xF8\x37, \x8D\xF5\x88\xF8\x38, \x8D\xF5\x88\xF8\x39, "
                "\x8D\xF5\x88\xF8\x31\x30, \x8D\xF5\x88\xF8\x31\x31 - \x92\xB7\x82\xA2\x8D\x73"}) +
         // 見出し語, 索引, 漢字, 名前, 関数, 表示, 検索, 番号, 記号, 文字, 項目 - 索引を作る:
         // the hyphen at byte 75, 引 across bytes 79 and 80
         block({"    \x8C\xA9\x8F\x6F\x82\xB5\x8C\xEA, \x8D\xF5\x88\xF8, \x8A\xBF\x8E\x9A, "
                "\x96\xBC\x91\x4F, \x8A\xD6\x90\x94, \x95\x5C\x8E\xA6, \x8C\x9F\x8D\xF5, "
                "\x94\xD4\x8D\x86, \x8B\x4C\x8D\x86, \x95\xB6\x8E\x9A, \x8D\x80\x96\xDA  "
                "- \x8D\xF5\x88\xF8\x82\xF0\x8D\xEC\x82\xE9"}) +
         // 索引を作る関数の名前, zot_open_handles2 - 索引
         block({"    \x8D\xF5\x88\xF8\x82\xF0\x8D\xEC\x82\xE9\x8A\xD6\x90\x94\x82\xCC\x96\xBC"
                "\x91\x4F, zot_open_handles2 - \x8D\xF5\x88\xF8"});
}

TEST_F(CheckE2e, LossesOfTheLineReadAtTheirBytes) {
  write_file(manual(), japanese_losses_manual());
  const std::string path = path_of("ZOTK41.MAN");
  const std::string expected =
      path +
      ":4:15: warning: control byte in a headword: the index keeps it as part of the headword: "
      "\x8A\xBF\x8E\x9A\\x09zot [control-in-headword]\n" +
      path +
      ":8:80: warning: names line longer than 79 bytes: the line read ends here, and the "
      "headwords from here, the hyphen-minus and the summary are lost [names-line-cut]\n" +
      path +
      ":12:79: warning: the line read ends inside a double-byte character: the index keeps its "
      "first byte alone [split-character]\n" +
      path +
      ":12:80: warning: names line longer than 79 bytes: the line read ends here, and the "
      "summary loses its bytes from here [summary-line-cut]\n" +
      path + ":16:21: warning: headword longer than 16 bytes, cut: " +
      "\x8D\xF5\x88\xF8\x82\xF0\x8D\xEC\x82\xE9\x8A\xD6\x90\x94\x82\xCC\x96\xBC\x91\x4F "
      "[headword-cut]\n" +
      path +
      ":16:43: warning: headword longer than 16 bytes, cut: zot_open_handles2 [headword-cut]\n";
  Outcome outcome = run_program(env(), {"--check"});
  EXPECT_EQ(outcome.standard_output, as_written(expected + stale_line()));
  EXPECT_EQ(outcome.standard_error,
            as_written("mkzotidx: --check: 7 warnings, 0 notes: headword-cut 2, names-line-cut 1, "
                       "summary-line-cut 1, split-character 1, control-in-headword 1, "
                       "stale-index 1\n"));
  EXPECT_EQ(outcome.status, 1);
}

// Past 65,536 line reads the index numbers a page as it numbered an earlier one.
TEST_F(CheckE2e, APageWhoseLineNumbersRepeatIsAWarning) {
  const std::string page_a = "ZOT_A(1)" + kCrLf + block({"    zot_a - a"});
  const std::string page_b = "ZOT_B(1)" + kCrLf + block({"    zot_b - b"});
  write_file(manual(), page_a + std::string(30000, '\n') + page_b + std::string(40000, '\n'));
  write_file(index(), "");
  const std::string path = path_of("ZOTK41.MAN");
  Outcome outcome = run_program(env(), {"--check"});
  EXPECT_EQ(outcome.standard_output,
            as_written(path +
                       ":30006:1: warning: more than 65536 line reads: this page's line numbers "
                       "repeat those of the page on line 1 [line-numbers-repeat]\n" +
                       path +
                       ":32769:1: note: line read 32768: the index's line numbers turn negative "
                       "from here [line-numbers-wrap]\n" +
                       stale_line()));
  EXPECT_EQ(outcome.status, 1);
}

// Status 2: the manual could not be checked, with the run's own message as ever.
TEST_F(CheckE2e, WithoutTheManualStatusTwoAndTheRunsOwnMessages) {
  Outcome no_man = run_program({}, {"--check"});
  EXPECT_EQ(no_man.standard_error, kManNotSet);
  EXPECT_EQ(no_man.standard_output, "");
  EXPECT_EQ(no_man.status, 2);
  Outcome no_manual = run_program(env(), {"--check"});
  EXPECT_EQ(no_manual.standard_error, kManualNotFound);
  EXPECT_EQ(no_manual.standard_output, "");
  EXPECT_EQ(no_manual.status, 2);
  EXPECT_TRUE(entries().empty()) << "no index is created";
  fs::create_directory(manual());
  Outcome a_directory = run_program(env(), {"--check"});
  EXPECT_EQ(a_directory.standard_error, kManualNotFound);
  EXPECT_EQ(a_directory.status, 2);
}

// A report that does not reach its reader is no report: a gate must not take it as one.
TEST_F(CheckE2e, AReportThatCannotBeWrittenIsStatusTwo) {
  SKIP_UNDER_LAUNCHER("a pipe whose reader has gone is a POSIX case");
  write_file(manual(), fixture_manual());
  Started started = start_program(env(), {"--check"});
  ASSERT_GE(started.standard_output, 0);
  close(started.standard_output);  // before the program can have read the 32,800 lines
  started.standard_output = -1;
  Outcome outcome = finish_program(started);
  EXPECT_EQ(outcome.standard_error,
            "mkzotidx: --check: the report could not be written to standard output\n");
  EXPECT_EQ(outcome.status, 2);
}

// Closed before the program starts, standard output is no reader either.
TEST_F(CheckE2e, AClosedStandardOutputIsStatusTwo) {
  SKIP_UNDER_LAUNCHER("the launcher, not the program, is given the closed descriptor");
  write_file(manual(), fixture_manual());
  Outcome outcome = run_program(env(), {"--check"}, {.closed = {1}});
  EXPECT_EQ(outcome.standard_error,
            "mkzotidx: --check: the report could not be written to standard output\n");
  EXPECT_EQ(outcome.status, 2);
}

}  // namespace

// A commit hook that runs the check on a manual whose keeper has accepted what he keeps: it
// passes, fails on a new fault and on a stale index, and tells which by its status. The
// accepted findings hold across edits elsewhere, since no entry names a line.
TEST_F(CheckE2e, AHookPassesOnceTheKeeperHasAcceptedWhatHeKeeps) {
  const std::string page_one = "ZOT_ONE(1)" + kCrLf + block({"    zot_open_handles_long - a"});
  const std::string page_two = "ZOT_TWO(1)" + kCrLf + block({"    zotk-file - b"});
  write_file(manual(), page_one + page_two);
  const std::string accepted = path_of("accepted");
  const std::string summary = "mkzotidx: --check: ";

  Outcome written = run_program(env(), {"--check", "--write-baseline=" + accepted});
  EXPECT_EQ(written.standard_output, as_written(stale_line()));
  EXPECT_EQ(
      written.standard_error,
      as_written(summary + "1 warning, 0 notes: stale-index 1; 2 accepted by the baseline\n"));
  EXPECT_EQ(written.status, 3) << "only the index is to be rebuilt";
  EXPECT_EQ(read_file(dir_ / "accepted"),
            "# mkzotidx --check baseline 1: kind, tab, page's header line, tab, headword or text\n"
            "headword-cut\tZOT_ONE(1)\tzot_open_handles_long\n"
            "hyphen-in-headword\tZOT_TWO(1)\tzotk-file\n");

  const std::vector<std::string> hook = {"--check", "--baseline=" + accepted};
  ASSERT_EQ(run_program(env()).status, 0);
  Outcome clean = run_program(env(), hook);
  EXPECT_EQ(clean.standard_output, "");
  EXPECT_EQ(clean.standard_error,
            as_written(summary + "no findings; 2 accepted by the baseline\n"));
  EXPECT_EQ(clean.status, 0);

  // Lines added before both findings move them, and the entries still match them.
  write_file(manual(), "ZOT_ZERO(1)" + kCrLf + "text" + kCrLf + kCrLf + page_one + page_two);
  EXPECT_EQ(run_program(env(), hook).status, 3) << "the index is stale";
  ASSERT_EQ(run_program(env()).status, 0);
  EXPECT_EQ(run_program(env(), hook).status, 0);

  // A new fault fails the hook, and is the one finding told; -Wno- turns its kind off.
  const std::string longer = block({"    zot_more - a summary that is longer than 39 bytes, cut"});
  write_file(manual(), page_one + page_two + longer);
  ASSERT_EQ(run_program(env()).status, 0);
  Outcome fault = run_program(env(), hook);
  EXPECT_EQ(fault.standard_output,
            as_written(path_of("ZOTK41.MAN") +
                       ":13:55: warning: summary longer than 39 bytes, cut [summary-cut]\n"));
  EXPECT_EQ(
      fault.standard_error,
      as_written(summary + "1 warning, 0 notes: summary-cut 1; 2 accepted by the baseline\n"));
  EXPECT_EQ(fault.status, 1);
  std::vector<std::string> without_cuts = hook;
  without_cuts.push_back("-Wno-summary-cut");
  EXPECT_EQ(run_program(env(), without_cuts).status, 0);

  // A fault fixed leaves its entry matching nothing: a note, which fails nothing.
  write_file(manual(), page_one + "ZOT_TWO(1)" + kCrLf + block({"    zotk_file - b"}));
  ASSERT_EQ(run_program(env()).status, 0);
  Outcome fixed = run_program(env(), hook);
  EXPECT_EQ(fixed.standard_output,
            as_written(accepted + ":3:1: note: no finding matches this accepted one any more: "
                                  "hyphen-in-headword [baseline-unmatched]\n"));
  EXPECT_EQ(fixed.standard_error,
            as_written(summary +
                       "0 warnings, 1 note: baseline-unmatched 1; 1 accepted by the baseline\n"));
  EXPECT_EQ(fixed.status, 0);
  std::vector<std::string> without_hyphens = hook;
  without_hyphens.push_back("-Wno-hyphen-in-headword");
  EXPECT_EQ(run_program(env(), without_hyphens).standard_output, "")
      << "an entry of a kind turned off is neither matched nor missed";
}

// A baseline that cannot be read or written: one line, status 2, and nothing reported.
TEST_F(CheckE2e, ABaselineThatCannotBeReadOrWrittenIsStatusTwo) {
  write_file(manual(), "ZOT_ONE(1)" + kCrLf + block({"    zot_open_handles_long - a"}));
  const std::string missing = path_of("missing");
  const std::string not_an_entry = path_of("not-an-entry");
  write_file(dir_ / "not-an-entry", "# accepted\nheadword-cut ZOT_ONE(1) zot\n");
  const std::string no_directory = path_of("none") + (test_launcher() ? "\\" : "/") + "accepted";
  const struct {
    std::string argument, error;
  } cases[] = {
      {"--baseline=" + missing, "the baseline '" + missing + "' could not be read"},
      {"--baseline=" + not_an_entry, not_an_entry + ":2: not an entry of a baseline"},
      {"--write-baseline=" + no_directory,
       "the baseline '" + no_directory + "' could not be written"},
  };
  for (const auto& c : cases) {
    Outcome outcome = run_program(env(), {"--check", c.argument});
    EXPECT_EQ(outcome.standard_output, "") << c.argument;
    EXPECT_EQ(outcome.standard_error, as_written("mkzotidx: --check: " + c.error + "\n"));
    EXPECT_EQ(outcome.status, 2);
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"ZOTK41.MAN", "not-an-entry"}));
}

// A path from MAN is the file's own name: on POSIX its bytes are already in the locale's
// encoding, and stay as they came, beside quoted text in that encoding.
TEST_F(CheckE2e, ANonAsciiPathStaysAsItsBytes) {
  SKIP_UNDER_LAUNCHER("Windows paths are recoded to the console's code page");
  const fs::path japanese = dir_ / "\xE7\xB4\xA2\xE5\xBC\x95";  // 索引 in UTF-8
  fs::create_directory(japanese);
  write_file(japanese / "ZOTK41.MAN", "ZOT_JA(1)" + kCrLf + block({"    zot_dash \x81\x5C x"}));
  const std::string path = japanese.string() + "/";
  const std::string dash =
      "ZOTK41.MAN:4:14: warning: no hyphen-minus after the headwords: a dash stands in its "
      "place, taken as a headword: ";
  const std::string stale =
      "ZOTKMAN.IDX:1:1: warning: the index is out of date: a run would change it [stale-index]\n";
  const struct {
    const char* locale;
    std::string quoted;
  } cases[] = {{"LANG=C.UTF-8", "\xE2\x80\x95"}, {"LC_ALL=C", "\x81\x5C"}};
  for (const auto& c : cases) {
    Outcome outcome = run_program({"MAN=" + japanese.string(), c.locale}, {"--check"});
    EXPECT_EQ(outcome.standard_output,
              path + dash + c.quoted + " [dash-for-hyphen]\n" + path + stale)
        << c.locale;
    EXPECT_EQ(outcome.status, 1);
  }
}

// Every kind of finding keyed as its entry: the page's header line and the quoted text, or the
// first headword of its block; the NUL byte's too, which only the file's raw bytes place. The
// baseline then accepts the whole report but the index.
TEST_F(CheckE2e, EveryKindOfFindingHasItsEntry) {
  write_file(manual(), fixture_manual());
  const std::string accepted = path_of("accepted");
  Outcome written = run_program(env(), {"--check", "--write-baseline=" + accepted});
  EXPECT_EQ(written.status, 3);
  EXPECT_EQ(read_file(dir_ / "accepted"),
            read_file(fs::path(MKZOTIDX_GOLDEN_DIR) / "check.baseline"));
  Outcome checked = run_program(env(), {"--check", "--baseline=" + accepted});
  EXPECT_EQ(checked.standard_output, as_written(stale_line()));
  EXPECT_EQ(checked.standard_error,
            as_written("mkzotidx: --check: 1 warning, 0 notes: stale-index 1; 33 accepted by the "
                       "baseline\n"));
  EXPECT_EQ(checked.status, 3);
}
