// Manuals no one would write, made here at run time, fed to the built program: it must end
// normally, lose no headword and write a well-formed index.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "program_runner.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> index_lines(const std::string& index) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < index.size()) {
    size_t end = index.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "every line ends in CR LF";
    if (end == std::string::npos) break;
    lines.push_back(index.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Four fields and their single spaces, the names in byte order.
void expect_well_formed(const std::vector<std::string>& lines) {
  std::string previous;
  for (const std::string& line : lines) {
    ASSERT_EQ(std::count(line.begin(), line.end(), ' '), 3) << line;
    ASSERT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    size_t s1 = line.find(' '), s2 = line.find(' ', s1 + 1), s3 = line.find(' ', s2 + 1);
    ASSERT_TRUE(s1 == 5 || s1 == 6) << line;
    ASSERT_TRUE(s2 - s1 - 1 == 5 || s2 - s1 - 1 == 6) << line;
    ASSERT_LE(s3 - s2 - 1, 16u) << line;
    ASSERT_LE(line.size() - s3 - 1, 39u) << line;
    std::string name = line.substr(s2 + 1, s3 - s2 - 1);
    auto unsigned_less = [](char a, char b) {
      return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
    };
    ASSERT_FALSE(std::lexicographical_compare(name.begin(), name.end(), previous.begin(),
                                              previous.end(), unsigned_less))
        << previous << " then " << name;
    previous = name;
  }
}

class HostileManual : public TemporaryDirectory {
 protected:
  Outcome run() { return run_program({"MAN=" + dir_.string()}); }
  std::string written_index() const { return read_file(index()); }
};

TEST_F(HostileManual, OneGibibyteWithoutALineFeed) {
  // A sparse file: a gibibyte of NUL bytes that costs no disk.
  write_file(manual(), "");
  fs::resize_file(manual(), 1ull << 30);
  Outcome outcome = run();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.standard_error, count_report(0));
  EXPECT_EQ(written_index(), "");
}

TEST_F(HostileManual, MoreLineReadsThanSixteenBitsHold) {
  std::string text;
  for (int line = 0; line < 32770; ++line) text += "body\r\n";
  text += "ZOT page at line 32770\r\n" + kMarker + "\r\n    alpha - first\r\n\r\n";
  for (int line = 32775; line < 65600; ++line) text += "body\r\n";
  text += "ZOT page at line 65600\r\n" + kMarker + "\r\n    omega - last\r\n\r\n";
  for (int line = 65605; line < 70000; ++line) text += "body\r\n";
  write_file(manual(), text);
  Outcome outcome = run();
  EXPECT_EQ(outcome.status, 0);
  // 32770 - 2 = 32768 is -32768 in 16 bits, 65598 is 62, and 70000 reads end the last page at
  // 69999, that is 4463.
  EXPECT_EQ(written_index(),
            "-32768 00061 alpha first\r\n"
            "00062 04463 omega last\r\n");
}

TEST_F(HostileManual, ThousandsOfHeadwordsNoneLost) {
  // One block of 2,000 headwords (a names text of 12,000 bytes over continuation lines), then
  // 1,000 more in blocks of ten: 3,000 records in all.
  std::vector<std::string> names;
  std::string text = "ZOT\r\n" + kMarker + "\r\n    \r\n";
  std::string line = "    ";
  for (int i = 0; i < 2000; ++i) {
    names.push_back("b" + std::to_string(10000 + (i * 7919) % 2000));
    line += names.back() + ",";
    if (line.size() > 70) {
      text += line + "\r\n";
      line = "    ";
    }
  }
  text += line + "\r\n    - in the big block\r\n\r\n";
  for (int block = 0; block < 100; ++block) {
    text += "ZOT\r\n" + kMarker + "\r\n    ";
    for (int i = 0; i < 10; ++i) {
      names.push_back(std::string("s").append(std::to_string(block * 10 + i)));
      text += names.back() + (i < 9 ? ", " : " - small\r\n\r\n");
    }
  }
  write_file(manual(), text);
  Outcome outcome = run();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.standard_error, count_report(3000));
  std::vector<std::string> lines = index_lines(written_index());
  ASSERT_EQ(lines.size(), 3000u);
  expect_well_formed(lines);
  std::vector<std::string> indexed;
  for (const std::string& l : lines) {
    size_t s2 = l.find(' ', l.find(' ') + 1);
    indexed.push_back(l.substr(s2 + 1, l.find(' ', s2 + 1) - s2 - 1));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(indexed, names);
}

TEST_F(HostileManual, LongDoubleByteFieldsAreCutAtACharacter) {
  std::string wide;
  for (int i = 0; i < 30; ++i) wide += "\x8C\xA9";  // 60 bytes
  // The summary stands on a continuation line, to keep each line under 80 bytes.
  write_file(manual(), "ZOT\r\n" + kMarker + "\r\n    " + wide.substr(0, 30) + " - \r\n    " +
                           wide + "\r\n\r\n");
  Outcome outcome = run();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(written_index(),
            "-0002 00005 " + wide.substr(0, 16) + " " + wide.substr(0, 38) + "\r\n");
}

TEST_F(HostileManual, BlocksCutShort) {
  const struct {
    const char* what;
    std::string manual;
    std::string index;
    size_t count;
  } cases[] = {
      {"no hyphen", "ZOT\r\n" + kMarker + "\r\n    alpha beta\r\n\r\n",
       "-0002 00004 alpha \r\n-0002 00004 beta \r\n", 2},
      {"end after the marker line", "ZOT\r\n" + kMarker, "", 0},
      {"end after the skipped line", "ZOT\r\n" + kMarker + "\r\n", "", 0},
  };
  for (const auto& c : cases) {
    write_file(manual(), c.manual);
    Outcome outcome = run();
    EXPECT_EQ(outcome.status, 0) << c.what;
    EXPECT_EQ(outcome.standard_error, count_report(c.count)) << c.what;
    EXPECT_EQ(written_index(), c.index) << c.what;
  }
}

TEST_F(HostileManual, NulBytesInEveryKindOfLine) {
  using namespace std::string_literals;
  std::string text = "ZOT\0 header\r\n"s +        // a header all the same
                     "  \x96\xBC\0\r\n"s +        // a marker all the same
                     "\0skipped\r\n"s +           // skipped whatever it holds
                     "    al\0pha - lost\r\n"s +  // the text ends at the NUL: "    a"
                     "    beta\0 - cut\r\n"s +    // continuation "    beta" loses its a
                     "\0 block end\r\n"s + "ordinary\0line\r\n"s;
  write_file(manual(), text);
  Outcome outcome = run();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(written_index(), "-0002 00006 abet \r\n");
}

// How long a run on a FIFO is given to end once its writer has written a 0x1A: far beyond
// what the scan of a few mebibytes takes, so that only a run that waits on the writer fails.
constexpr int kFifoRunEndsWithinMs = 60 * 1000;

TEST_F(HostileManual, AFifoWhoseWriterStaysOpenEndsAtItsEndOfText) {
  SKIP_UNDER_LAUNCHER("POSIX FIFOs");
  // More than a reader thread would have read ahead, then a 0x1A, and the writer goes on
  // holding the FIFO open.
  std::string text = "ZOT page\r\n" + kMarker + "\r\n    alpha - first\r\n\r\n";
  while (text.size() < (5u << 20)) text += "an ordinary line of the manual's body text\r\n";
  text += "ZOT last\r\n" + kMarker + "\r\n    omega - last\r\n\r\n\x1A";
  const std::string after = "ZOT never read\r\n" + kMarker + "\r\n    lost - never\r\n\r\n";
  write_file(manual(), text + after);
  Outcome from_file = run();
  ASSERT_EQ(from_file.status, 0);
  const std::string file_index = written_index();
  fs::remove(index());
  fs::remove(manual());
  ASSERT_EQ(mkfifo(manual().c_str(), 0644), 0);
  Started started = start_program({"MAN=" + dir_.string()});
  int writer = open(manual().c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // The last bytes come once the run has caught up with the others, so that it is the scan,
  // not a thread reading ahead, that meets the 0x1A.
  const size_t last_part = text.size() - 1024;
  for (size_t done = 0; done < text.size();) {
    if (done == last_part) usleep(300 * 1000);
    const size_t part_end = done < last_part ? last_part : text.size();
    ssize_t put = write(writer, text.data() + done, part_end - done);
    ASSERT_GT(put, 0);
    done += static_cast<size_t>(put);
  }
  // The writer is still open: the run must end by itself, its standard error then closing.
  pollfd error = {started.standard_error, POLLIN, 0};
  std::string standard_error;
  bool ended = false;
  for (int waited = 0; !ended && waited < kFifoRunEndsWithinMs; waited += 100) {
    if (poll(&error, 1, 100) <= 0) continue;
    char buffer[4096];
    ssize_t got = read(started.standard_error, buffer, sizeof buffer);
    if (got > 0) standard_error.append(buffer, static_cast<size_t>(got));
    ended = got <= 0;
  }
  EXPECT_TRUE(ended) << "the run waited on the FIFO's writer after the 0x1A";
  close(writer);
  Outcome outcome = finish_program(started);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(standard_error, from_file.standard_error);
  EXPECT_EQ(written_index(), file_index);
}

TEST_F(HostileManual, TheSameIndexOnAnyNumberOfThreads) {
  // Long enough to be scanned in slices, pages and blocks throughout, a block or two across
  // any cut, and the line numbers wrapping past 32767.
  std::mt19937 random(17);
  std::string text;
  for (size_t page = 0; text.size() < (9u << 20); ++page) {
    text += "ZOT page " + std::to_string(page) + "\r\n";
    for (int i = static_cast<int>(random() % 200); i > 0; --i)
      text += std::string(random() % 100, 'b') + (random() % 9 ? "\r\n" : "\r\r\n");
    text += kMarker + "\r\n    w" + std::to_string(page) + ", v" + std::to_string(random() % 500) +
            " - page " + std::to_string(page) + "\r\n";
    for (int i = static_cast<int>(random() % 3); i > 0; --i) text += "     more\r\n";
  }
  write_file(manual(), text);
  Outcome single = run_program({"MAN=" + dir_.string(), "MKZOTIDX_THREADS=1"});
  ASSERT_EQ(single.status, 0);
  const std::string index = written_index();
  EXPECT_GT(index.size(), 100000u);
  for (const char* threads :
       {"MKZOTIDX_THREADS=2", "MKZOTIDX_THREADS=3", "MKZOTIDX_THREADS=8", "NO_THREADS_SET=1"}) {
    fs::remove(this->index());
    Outcome outcome = run_program({"MAN=" + dir_.string(), threads});
    EXPECT_EQ(outcome.status, 0) << threads;
    EXPECT_EQ(outcome.standard_error, single.standard_error) << threads;
    EXPECT_EQ(written_index(), index) << threads;
  }
}

TEST_F(HostileManual, RandomNoise) {
  std::mt19937_64 random(20261220);
  std::string noise(16 << 20, '\0');
  for (size_t i = 0; i < noise.size(); i += 8) {
    uint64_t value = random();
    std::memcpy(&noise[i], &value, 8);
  }
  // Now and then the bytes that give a manual its shape.
  const std::string shapes[] = {"\r\nZOT", "\r\n  \x96\xBC", "\r\n    a, b - c\r\n", "\n \n"};
  for (size_t i = 0; i < noise.size() - 32; i += 1 + random() % 200) {
    const std::string& shape = shapes[random() % std::size(shapes)];
    noise.replace(i, shape.size(), shape);
  }
  write_file(manual(), noise);
  Outcome outcome = run();
  EXPECT_EQ(outcome.status, 0);
  std::vector<std::string> lines = index_lines(written_index());
  EXPECT_EQ(outcome.standard_error, count_report(lines.size()));
  expect_well_formed(lines);
}

}  // namespace
