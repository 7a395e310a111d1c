// --check on a manual long enough to be scanned in slices: its report, standard error and
// status are those of the one stream (MKZOTIDX_THREADS=1), whatever the threads.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kManualBytes = 6 * 1024 * 1024;

// Pages of findings among body text, some pages far apart holding the same headword, more
// line reads than the index's line numbers tell, a line one byte off a marker before each
// names-shaped line, and the marker's lead byte inside body text.
std::string long_manual() {
  std::mt19937 random(43);
  std::string manual;
  for (size_t page = 0; manual.size() < kManualBytes; ++page) {
    manual += "ZOT page " + std::to_string(page) + "\r\n";
    const size_t body = 20 + random() % 200;
    for (size_t k = 0; k < body; ++k) {
      switch (random() % 40) {
        case 0:
          manual +=
              " \x96\xBC"
              "a sub-heading\r\n\r\n    near, marker - s\r\n";
          break;
        case 1:
          manual += "body with \x96\x40 and \x96\xBC in it\r\n";
          break;
        case 2:
          manual += std::string(100 + random() % 100, 'u') + "\r\n";
          break;
        default:
          manual += "body text of the page, line " + std::to_string(k) + "\r\n";
      }
    }
    manual += kMarker + "\r\n    page" + std::to_string(page) + ", common" +
              std::to_string(random() % 50) + " - a summary\r\n\r\n";
    if (page % 97 == 0)
      manual +=
          kMarker + "\r\n    averyveryverylongheadword" + std::to_string(page) + " - s\r\n\r\n";
  }
  return manual;
}

class CheckInSlicesE2e : public TemporaryDirectory {};

TEST_F(CheckInSlicesE2e, TheReportOfOneStreamOnEveryThreadCount) {
  write_file(manual(), long_manual());
  const std::vector<std::string> one = {"MAN=" + dir_.string(), "MKZOTIDX_THREADS=1"};
  const Outcome expected = run_program(one, {"--check"});
  EXPECT_EQ(expected.status, 1);
  for (const char* kind : {"[duplicate]", "[marker-off]", "[line-numbers-repeat]",
                           "[line-numbers-wrap]", "[headword-cut]", "[cut-collision]"})
    EXPECT_NE(expected.standard_output.find(kind), std::string::npos) << kind;
  for (const char* threads : {"2", "3", "8", "64"}) {
    const Outcome outcome = run_program(
        {"MAN=" + dir_.string(), std::string("MKZOTIDX_THREADS=") + threads}, {"--check"});
    EXPECT_EQ(outcome.standard_output, expected.standard_output) << threads << " threads";
    EXPECT_EQ(outcome.standard_error, expected.standard_error) << threads << " threads";
    EXPECT_EQ(outcome.status, expected.status) << threads << " threads";
  }
  // A baseline keys each finding to its page's header and its block: the same from slices.
  const fs::path one_baseline = dir_ / "one.baseline", sliced_baseline = dir_ / "sliced.baseline";
  auto same = [](const Outcome& a, const Outcome& b) {
    return a.standard_output == b.standard_output && a.standard_error == b.standard_error &&
           a.status == b.status;
  };
  const Outcome written =
      run_program(one, {"--check", "--write-baseline=" + one_baseline.string()});
  const Outcome accepted_one = run_program(one, {"--check", "--baseline=" + one_baseline.string()});
  EXPECT_EQ(accepted_one.standard_output.find("[duplicate]"), std::string::npos);
  for (const char* threads : {"3", "8"}) {
    const std::vector<std::string> sliced = {"MAN=" + dir_.string(),
                                             std::string("MKZOTIDX_THREADS=") + threads};
    EXPECT_TRUE(same(
        run_program(sliced, {"--check", "--write-baseline=" + sliced_baseline.string()}), written))
        << threads << " threads";
    EXPECT_EQ(read_file(sliced_baseline), read_file(one_baseline)) << threads << " threads";
    EXPECT_TRUE(
        same(run_program(sliced, {"--check", "--baseline=" + one_baseline.string()}), accepted_one))
        << threads << " threads";
  }
  fs::remove(one_baseline);
  fs::remove(sliced_baseline);

  // Once the index is written, only it is no longer a finding.
  ASSERT_EQ(run_program({"MAN=" + dir_.string()}).status, 0);
  const Outcome after = run_program({"MAN=" + dir_.string()}, {"--check"});
  const std::string& report = expected.standard_output;
  ASSERT_LT(after.standard_output.size(), report.size());
  EXPECT_EQ(report.substr(0, after.standard_output.size()), after.standard_output);
  EXPECT_EQ(report.find('\n', after.standard_output.size()), report.size() - 1);
  EXPECT_NE(report.find("[stale-index]", after.standard_output.size()), std::string::npos);
}

}  // namespace
