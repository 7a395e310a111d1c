// The fast ways of reading lines (whole lines in a block, lines put together a block at a
// time, blocks cleared of stray CRs) held against the plain
// one, a byte at a time, where they meet the edge of a block.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "scan_support.h"
#include "test_support.h"

namespace {

constexpr size_t kBlock = kManualBlockSize;

const StreamSetup kSetups[] = {
    {"whole blocks", kNever}, {"reads of 1", 1},   {"reads of 3", 3},
    {"reads of 7", 7},        {"reads of 64", 64}, {"reads of a block less one", kBlock - 1},
};

// Where a piece stands at the edge of a whole block: the reads of a few bytes cut it
// elsewhere, and are tried with the piece in the middle of a block.
const StreamSetup kEdgeSetups[] = {kSetups[0], kSetups[5]};
// The reads of a few bytes put an edge next to every byte wherever the piece stands: a short
// manual shows them all, where a long one would cost a read per few bytes.
const StreamSetup kShortReadSetups[] = {kSetups[1], kSetups[2], kSetups[3], kSetups[4]};
constexpr size_t kBeforeShortReads = 300;

struct LineReads {
  std::vector<std::string> reads;
  bool read_failed;
};

LineReads line_reads(const std::string& manual, const StreamSetup& setup,
                     size_t fail_read_at = kNever) {
  ManualStream stream;
  attach_fake_manual(stream, manual, setup);
  fake_file().fail_read_at = fail_read_at;
  LineReads out;
  LineBuffer buffer;
  while (size_t size = read_line(buffer, stream, setup.path)) out.reads.emplace_back(buffer, size);
  out.read_failed = stream.read_failed;
  return out;
}

struct Record {
  int16_t first_line;
  std::string name, summary;
  bool operator==(const Record&) const = default;
};

std::vector<Record> records_of(const EntryTable& table) {
  std::vector<Record> out;
  for (size_t i = 0; i < table.count; ++i)
    out.push_back({table.records[i].first_line, table.records[i].name, table.records[i].summary});
  return out;
}

// The line reads, and the scan, of every setup are those of the plain path.
template <typename Setups>
void expect_as_bytewise(const std::string& manual, const std::string& what, const Setups& setups) {
  LineReads plain = line_reads(manual, kBytewise);
  ScanResult plain_scan = scan_bytes(manual, kBytewise);
  for (const StreamSetup& setup : setups) {
    SCOPED_TRACE(what + ", " + setup.what);
    LineReads fast = line_reads(manual, setup);
    ASSERT_EQ(fast.reads, plain.reads);
    EXPECT_FALSE(fast.read_failed);
    ScanResult scan = scan_bytes(manual, setup);
    EXPECT_EQ(scan.final_line_counter, plain_scan.final_line_counter);
    EXPECT_EQ(records_of(scan.table), records_of(plain_scan.table));
  }
}

// Exactly size bytes of short ordinary lines.
std::string filler(size_t size) {
  std::string text;
  while (text.size() + 40 <= size) text += "  " + std::string(37, 'f') + "\n";
  if (text.size() < size) text += std::string(size - text.size() - 1, 'g') + "\n";
  return text;
}

const std::string kMarker = kMarkerText + "\n";
const std::string kEntry = kMarker + "\n    alpha, beta - sum\n\n";
const std::string kTail = "ZOT page\n" + kEntry + "body\n";

// Every read of the file is tried whole and in small pieces, so lines that straddle two
// blocks are read the same as lines inside one.
const size_t kChunks[] = {kNever, 1, 3, 7, 64};

struct LineReadCase {
  const char* what;
  std::string manual;
  std::vector<std::string> reads;
};

struct EdgeCase {
  const char* what;
  std::string piece;
  size_t at;  // the byte of the piece that is put at the block's edge, give or take
};

TEST(LineReads, AtTheEdgeOfABlock) {
  const std::string x200(200, 'x');
  const EdgeCase cases[] = {
      {"a stray CR", "ab\rcd\n", 2},
      // Each line of interest stands alone in its 64-byte word of marks.
      {"a stray CR in a header", "Z\rOT page\n" + filler(130) + kEntry, 1},
      {"a stray CR before a header", "\rZOT page\n" + filler(130) + kEntry, 0},
      {"a stray CR in an entry marker", "  \x96\r\xBC\x91\x4F\n\n    v - s\n\n", 3},
      {"a stray CR first in an entry marker", "\r  \x96\xBC\x91\x4F\n\n    r - s\n\n", 0},
      {"a stray CR at byte 1 of an entry marker", " \r \x96\xBC\x91\x4F\n\n    t - s\n\n", 1},
      {"a stray CR at byte 2 of an entry marker", "  \r\x96\xBC\x91\x4F\n\n    u - s\n\n", 2},
      {"a stray CR in a names line", kMarker + "\n    al\rpha - s\n\n", kMarker.size() + 7},
      {"an 80-byte run", x200 + "\n", 79},
      {"an 80-byte run ending in CR LF", std::string(80, 'y') + "\r\n", 80},
      {"79 bytes and CR LF", std::string(79, 'y') + "\r\n", 79},
      {"CR LF", "line\r\n", 4},
      {"CR CR LF", "line\r\r\n", 5},
      {"a 0x1A", "ab\x1A" + kTail, 2},
      {"0x1A after a line", "ab\n\x1A" + kTail, 3},
      {"a names line", kMarker + "\n    " + std::string(90, 'n') + " - s\n\n", kMarker.size() + 40},
      // Stray CRs counted out of the line reads, in a block with few of them.
      {"79 bytes with a stray CR, and CR LF",
       std::string(40, 'a') + "\r" + std::string(39, 'b') + "\r\n", 40},
      {"a stray CR in an 80-byte run", std::string(100, 'x') + "\r" + std::string(100, 'y') + "\n",
       80},
      {"a stray CR, then 79 bytes and CR LF",
       std::string(80, 'p') + "\r" + std::string(79, 'q') + "\r\n", 160},
      {"CR line ends",
       std::string(70, 'c') + "\r" + std::string(70, 'd') + "\rZOT\r" + std::string(70, 'e') +
           "\r\n",
       80},
      // A NUL ends the text of a names or continuation line.
      {"a NUL in a names line", kMarker + "\n    al" + std::string(1, '\0') + "pha - s\n\n",
       kMarker.size() + 7},
      {"a NUL in a continuation line",
       kMarker + "\n    alpha,\n     be" + std::string(1, '\0') + "ta - s\n\n",
       kMarker.size() + 20},
      {"stray CRs before a header", "\r\rZ\rOT page\n" + filler(130) + kEntry, 2},
      {"stray CRs before an entry marker", " \r\r \r\x96\xBC\x91\x4F\n\n    m - s\n\n", 5},
      // So many that the first bytes of the line lie past the look at its start.
      {"stray CRs filling the look at a header", std::string(8, '\r') + "ZOT page\n" + kEntry, 4},
      {"stray CRs filling the look at an entry marker",
       std::string(6, '\r') + "  \x96\xBC\x91\x4F\n\n    w - s\n\n", 4},
      // Headers passed over with the ordinary lines: the page of an entry block is the last.
      {"headers in a row", "ZOT a\nZOT b\nZOT c\n" + kEntry, 6},
      {"a header after a long line", std::string(100, 'l') + "\nZOT b\n" + kEntry, 101},
      {"a header longer than a line read", "ZOT " + std::string(100, 'h') + "\n" + kEntry, 1},
      {"a header read inside a long line", std::string(80, 'l') + "ZOT\n" + kEntry, 80},
      {"an entry marker read inside a long line, a header skipped after it",
       std::string(80, 'l') + kMarkerText + "\nZOT skipped\n    m - s\n\n", 80},
  };
  for (const EdgeCase& c : cases) {
    expect_as_bytewise(filler(kBlock / 2) + c.piece + filler(256) + kTail,
                       std::string(c.what) + ", mid-block", kEdgeSetups);
    expect_as_bytewise(filler(kBeforeShortReads) + c.piece + filler(256) + kTail,
                       std::string(c.what) + ", short reads", kShortReadSetups);
    for (int shift = -3; shift <= 3; ++shift) {
      size_t before = kBlock + shift - c.at;
      expect_as_bytewise(filler(before) + c.piece + filler(256) + kTail,
                         std::string(c.what) + ", shift " + std::to_string(shift), kEdgeSetups);
    }
  }
}

// A header's prefix inside a long line, not at the start of one of its reads, is text: the
// entry block after the line keeps the page before it, wherever the prefix falls in a word of
// the block's marks.
TEST(LineReads, AHeaderPrefixInsideALongLineIsNoHeader) {
  const size_t kPrefixAt = 118;  // in the line's second read
  const std::string line =
      std::string(kPrefixAt, 'l') + "ZOT" + std::string(200 - kPrefixAt - 3, 'l') + "\n";
  for (size_t shift = 0; shift < 64; ++shift)
    expect_as_bytewise(
        "ZOT first\n" + filler(kBlock / 2 + shift) + line + kEntry + filler(256) + kTail,
        "shift " + std::to_string(shift), kEdgeSetups);
}

TEST(LineReads, ManyStrayCrs) {
  // More stray CRs in a block than it pays to read line by line: the block is cleared of them.
  std::string dense;
  for (int i = 0; i < 3000; ++i) dense += i % 7 ? "a\rb line\n" : "Z\rOT\n";
  expect_as_bytewise(dense + kTail, "dense", kSetups);
  std::string sparse = filler(kBlock - 5) + "x\ry\n" + filler(kBlock) + "\rZOT\n" + kTail;
  expect_as_bytewise(sparse, "sparse", kSetups);
}

TEST(LineReads, RunsOfEntryBlocksWithNulBytes) {
  // Entry blocks close together, then far apart, a NUL now and then in a names line or a
  // continuation: the stream's looks for a NUL grow in a run of blocks and must still stop
  // at each NUL.
  std::string manual = "ZOT page\n";
  for (size_t i = 0; manual.size() < 4 * kBlock; ++i) {
    const bool nul = i % 13 == 5 || i % 97 == 0;
    manual += kMarker + "\n\n    w" + std::to_string(i);
    if (nul && i % 2 == 0) manual += std::string(1, '\0') + "x";
    manual += ", v - sum\n     more" + std::string(nul && i % 2 == 1 ? 1 : 0, '\0') + "\n\n";
    if (i % 200 > 150) manual += filler(900 + i % 300);
  }
  expect_as_bytewise(manual + kTail, "runs of blocks", kSetups);
}

TEST(LineReads, EveryLineAHeader) {
  // Whole blocks of headers, the counter wrapping among them, and an entry block now and then:
  // each takes the last header before it.
  std::string headers;
  for (size_t i = 0; headers.size() < 5 * kBlock; ++i)
    headers += i % 5000 == 4999 ? kEntry : "ZOT " + std::to_string(i % 7) + "\n";
  expect_as_bytewise(headers + kTail, "headers", kSetups);
}

TEST(LineReads, LinesWithoutLineFeeds) {
  std::string no_lf;
  for (size_t i = 0; no_lf.size() < 3 * kBlock; ++i)
    no_lf += i % 50 == 0 ? "ZOT" : i % 77 == 0 ? "  \x96\xBC" : "word ";
  expect_as_bytewise(no_lf, "no LF at all", kSetups);
  std::string cr_only;
  for (size_t i = 0; cr_only.size() < 3 * kBlock; ++i)
    cr_only += i % 40 == 0   ? "ZOT title\r"
               : i % 90 == 0 ? kMarker.substr(0, 6) + "\r"
                             : "  body text\r";
  expect_as_bytewise(cr_only, "CR line ends", kSetups);
  // Too few CRs to clear the block of them: they are counted out of each line read.
  std::string sparse_cr;
  for (size_t i = 0; sparse_cr.size() < 3 * kBlock; ++i)
    sparse_cr += i % 40 == 0   ? "ZOT title\r"
                 : i % 90 == 0 ? kMarker.substr(0, 6) + "\r"
                               : "  body text " + std::string(20 + i % 90, 's') + "\r";
  expect_as_bytewise(sparse_cr, "long CR-ended lines", kSetups);
  std::string stray_lines;
  for (size_t i = 0; stray_lines.size() < 3 * kBlock; ++i) {
    std::string line = i % 40 == 0   ? "ZOT title"
                       : i % 90 == 0 ? kMarker.substr(0, 6)
                                     : "  body text";
    line += std::string(i % 85, 'r');
    line.insert(i % (line.size() + 1), "\r");
    stray_lines += line + "\r\n";
  }
  expect_as_bytewise(stray_lines, "a stray CR in every line", kSetups);
  std::string long_lines;
  for (size_t i = 0; long_lines.size() < 3 * kBlock; ++i)
    long_lines += (i % 9 == 0 ? "ZOT" : "  ") + std::string(100 + i % 101, 'l') + "\r\n";
  expect_as_bytewise(long_lines, "long lines", kSetups);
}

TEST(LineReads, RandomManualsOverSeveralBlocks) {
  const std::string pieces[] = {"ZOT title",
                                kMarker.substr(0, 6),
                                "    alpha, beta - sum",
                                " cont",
                                "",
                                "body text",
                                "Z\rOT",
                                "a\rb",
                                "\r",
                                std::string(79, 'w'),
                                std::string(80, 'v'),
                                std::string(170, 'u')};
  const std::string ends[] = {"\n", "\r\n", "\r", ""};
  std::mt19937 random(3);
  for (int round = 0; round < 12; ++round) {
    std::string manual;
    while (manual.size() < 2 * kBlock + random() % kBlock)
      manual += pieces[random() % std::size(pieces)] + ends[random() % std::size(ends)];
    expect_as_bytewise(manual, "round " + std::to_string(round), kSetups);
  }
}

TEST(LineReads, AFailedReadEndsWhereItHappened) {
  std::string manual = filler(5 * kBlock) + kTail;
  const size_t fails_at[] = {0, 1, kBlock - 1, kBlock, 3 * kBlock + 17};
  for (size_t fail : fails_at) {
    LineReads plain = line_reads(manual, kBytewise, fail);
    EXPECT_TRUE(plain.read_failed);
    for (const StreamSetup& setup : kSetups) {
      SCOPED_TRACE(std::string(setup.what) + ", failing at " + std::to_string(fail));
      LineReads fast = line_reads(manual, setup, fail);
      EXPECT_EQ(fast.reads, plain.reads);
      EXPECT_TRUE(fast.read_failed);
    }
  }
  // A 0x1A ends the file before the failing read is made.
  std::string ended = filler(2 * kBlock) + "\x1A" + filler(3 * kBlock);
  for (const StreamSetup& setup : kSetups) {
    SCOPED_TRACE(setup.what);
    LineReads fast = line_reads(ended, setup, 4 * kBlock);
    EXPECT_EQ(fast.reads, line_reads(ended, kBytewise).reads);
    EXPECT_FALSE(fast.read_failed);
  }
}

// A FIFO whose writer keeps it open after the text: a read past it waits. It is let go after
// a while, so that a stream that waits on it ends all the same, and says so.
std::string g_held_text;
size_t g_held_pos = 0;
std::atomic<bool> g_held_waited = false;
constexpr auto kHeldReadWaits = std::chrono::milliseconds(300);

long held_open_read(int, void* buffer, size_t size) {
  if (g_held_pos == g_held_text.size()) {
    g_held_waited.store(true);
    std::this_thread::sleep_for(kHeldReadWaits);
    return 0;
  }
  size = std::min(size, g_held_text.size() - g_held_pos);
  std::memcpy(buffer, g_held_text.data() + g_held_pos, size);
  g_held_pos += size;
  return static_cast<long>(size);
}

TEST(LineReads, NoReadIsWaitedForOnceAFifoHasGivenA0x1A) {
  const FileOps held_open = {.read = held_open_read, .write = nullptr, .close = nullptr};
  for (size_t at : {size_t{0}, 3 * kBlock + 5}) {
    SCOPED_TRACE("a 0x1A at " + std::to_string(at));
    g_held_text = filler(at) + "\x1A" + filler(100);
    g_held_pos = 0;
    g_held_waited.store(false);
    ManualStream stream;
    attach_manual(stream, kFakeFd, held_open);
    LineBuffer buffer;
    size_t reads = 0;
    while (read_line(buffer, stream) != 0) ++reads;
    stream.fd = kNoFile;  // nothing to close
    close_manual(stream);
    EXPECT_EQ(reads, (at + 39) / 40);  // filler's lines
    EXPECT_FALSE(g_held_waited.load());
  }
}

TEST(ReadLine, SplitsAndTranslatesAsText) {
  const std::string x79(79, 'a'), x80(80, 'b'), x160(160, 'c'), x200(200, 'd');
  const LineReadCase cases[] = {
      {"79 bytes take one read", x79 + "\n", {x79 + "\n"}},
      {"80 bytes take two", x80 + "\n", {x80, "\n"}},
      {"160 bytes take three", x160 + "\n", {x160.substr(0, 80), x160.substr(80), "\n"}},
      {"200 bytes take three",
       x200 + "\n",
       {x200.substr(0, 80), x200.substr(80, 80), x200.substr(160) + "\n"}},
      {"CR LF ends a line like LF", "ab\r\ncd\n", {"ab\n", "cd\n"}},
      {"CRs anywhere vanish", "\ra\rb\r\r\n\r", {"ab\n"}},
      {"CRs do not count towards 80", "\r" + x79 + "\r\r\n", {x79 + "\n"}},
      {"CR inside an 80-byte line",
       x80.substr(0, 40) + "\r" + x80.substr(40) + "\r\n",
       {x80, "\n"}},
      {"0x1A ends the file",
       "ab\ncd\x1A"
       "ef\n",
       {"ab\n", "cd"}},
      {"0x1A first",
       "\x1A"
       "ab\n",
       {}},
      {"last line without LF", "ab\ncd", {"ab\n", "cd"}},
      {"long last line without LF", x160 + "e", {x160.substr(0, 80), x160.substr(80), "e"}},
      {"empty lines", "\n\n", {"\n", "\n"}},
      {"NUL bytes are data", std::string("a\0b\n", 4), {std::string("a\0b\n", 4)}},
      {"empty file", "", {}},
  };
  for (const LineReadCase& c : cases) {
    for (size_t chunk : kChunks) {
      SCOPED_TRACE(std::string(c.what) + ", chunk " + std::to_string(chunk));
      FakeFile& fake = reset_fake_file();
      fake.input = c.manual;
      fake.read_chunk = chunk;
      ManualStream manual;
      attach_manual(manual, kFakeFd, kFakeFileOps);
      std::vector<std::string> reads;
      LineBuffer buffer;
      while (size_t size = read_line(buffer, manual)) {
        ASSERT_LE(size, kLineReadBytes);
        ASSERT_EQ(buffer[size], '\0');
        reads.emplace_back(buffer, size);
      }
      EXPECT_EQ(reads, c.reads);
      EXPECT_EQ(read_line(buffer, manual), 0u) << "the end stays the end";
      EXPECT_STREQ(buffer, "");
    }
  }
}

TEST(ReadTrimmedView, CutsTheLastByteOfTheText) {
  const struct {
    std::string manual;
    std::string text;
  } cases[] = {
      {"abc\n", "abc"},
      {"abc", "ab"},
      {std::string(85, 'z'), std::string(79, 'z')},
      {std::string("a\0bc\n", 5), ""},
      {std::string("ab\0c\n", 5), "a"},
      {"\n", ""},
      {"", ""},
  };
  // The same text whether the line is taken in place from the block or copied, as the byte
  // path copies every line.
  for (const auto& c : cases) {
    for (LinePath path : {LinePath::kFast, LinePath::kBytewise}) {
      SCOPED_TRACE(c.text + (path == LinePath::kBytewise ? ", bytewise" : ""));
      reset_fake_file().input = c.manual;
      ManualStream manual;
      attach_manual(manual, kFakeFd, kFakeFileOps);
      LineBuffer buffer;
      EXPECT_EQ(read_trimmed_view(manual, buffer, path), c.text);
    }
  }
}

}  // namespace
