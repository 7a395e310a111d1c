// mkzotidx --check run as a user would: what it prints, what it returns, and that it leaves the
// directory as it found it.
#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "program_runner.h"

namespace fs = std::filesystem;

namespace {

const std::string kMarkerLine = "  \x96\xBC\x91\x4F";  // two spaces, then 名前

std::string block(const std::vector<std::string>& names_lines) {
  std::string text = kMarkerLine + kCrLf + kCrLf;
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

// Every kind of finding once, in the order of the lines, each part's first line beside it.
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
  m += kMarkerLine + "\n\n    zot_fourth -no space\nZOT_MISSED(3)\n";             // 21
  m += kMarkerLine + kCrLf + kCrLf + "    - nothing before the hyphen" + kCrLf +  // 25
       kMarkerLine + kCrLf + kCrLf;
  m += block({std::string("    zot_nul - text\0tail", 23)});  // 30
  m += "ZOT_SECOND(3)      ZOTK 4.1" + kCrLf;                 // 34
  m += block({"    zot_second - on the first page too"});     // 35
  m += headword_block("m", 51);                               // 39
  std::vector<std::string> commas = {"    n,"};
  for (int i = 0; i < 14; ++i) commas.push_back("    " + std::string(75, ','));
  commas.push_back("    - commas");
  m += block(commas);  // 54
  for (int i = 0; i < 9; ++i)
    m += headword_block(std::string(1, 'h').append(std::to_string(i)).append("_"), 50);
  while (std::count(m.begin(), m.end(), '\n') < 32800) m += kCrLf;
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

class CheckE2e : public TemporaryDirectory {
 protected:
  std::vector<std::string> env() const { return {"MAN=" + dir_.string()}; }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_))
      names.push_back(entry.path().filename().string());
    return names;
  }
};

TEST_F(CheckE2e, EveryKindOfFindingOnce) {
  write_file(manual(), fixture_manual());
  Outcome outcome = run_program(env(), {"--check"});
  EXPECT_EQ(outcome.standard_output,
            as_written(read_file(fs::path(MKZOTIDX_GOLDEN_DIR) / "check.out")));
  EXPECT_EQ(outcome.standard_error, "");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(entries(), std::vector<std::string>{"ZOTK41.MAN"}) << "no index, no temporary file";
}

TEST_F(CheckE2e, TheSampleHasNothingToReport) {
  fs::copy_file(fs::path(MKZOTIDX_SAMPLE_DIR) / "ZOTK41.MAN", manual());
  Outcome outcome = run_program(env(), {"--check"});
  EXPECT_EQ(outcome.standard_output, "");
  EXPECT_EQ(outcome.standard_error, "");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(entries(), std::vector<std::string>{"ZOTK41.MAN"});
  // A run after it writes the index as ever.
  Outcome built = run_program(env());
  EXPECT_EQ(built.status, 0);
  EXPECT_EQ(read_file(index()), read_file(fs::path(MKZOTIDX_GOLDEN_DIR) / "sample.idx"));
}

TEST_F(CheckE2e, AnOldIndexIsLeftAlone) {
  write_file(manual(), fixture_manual());
  write_file(index(), "old index\r\n");
  Outcome outcome = run_program(env(), {"--check"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(read_file(index()), "old index\r\n");
}

TEST_F(CheckE2e, WithoutTheManualTheRunsOwnMessages) {
  Outcome no_man = run_program({}, {"--check"});
  EXPECT_EQ(no_man.standard_error, kManNotSet);
  EXPECT_EQ(no_man.standard_output, "");
  EXPECT_EQ(no_man.status, 1);
  Outcome no_manual = run_program(env(), {"--check"});
  EXPECT_EQ(no_manual.standard_error, kManualNotFound);
  EXPECT_EQ(no_manual.standard_output, "");
  EXPECT_EQ(no_manual.status, 1);
  EXPECT_TRUE(entries().empty()) << "no index is created";
}

}  // namespace
