// Writes a manual of a realistic shape and about the size asked for, the same bytes for the
// same seed: pages of 30 to 200 lines under ZOT header lines, an entry block of one to four
// headwords on some pages (500 headwords at most in all), body lines of 0 to 79 bytes of
// ASCII and Shift-JIS text, CR LF endings.
//
// Given HEADWORDS, the manual holds exactly that many, spread evenly over its pages, several
// blocks to a page when there are more blocks than pages; pages go on past the size until all
// are written. Given DISTINCT too, the headwords repeat that many names.
//
//   make_manual SIZE_BYTES SEED [HEADWORDS [DISTINCT]] > ZOTK41.MAN
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "random.h"

namespace {

constexpr uint64_t kMaxHeadwords = 500;
constexpr uint64_t kBlockedPages = 200;  // pages with an entry block, without HEADWORDS
constexpr size_t kAveragePageBytes = 115 * 42;
constexpr int kBlockLines = 5;
// A block holds 2.5 headwords on average.
constexpr uint64_t kBlockHeadwordsTimesTwo = 5;

const char* const kWords[] = {"index", "page",   "zot_open", "handle", "record", "buffer",
                              "size",  "offset", "-1",       "(3)",    "NULL",   "mode"};

// Double-byte characters: hiragana (0x82 0x9F-0xF1) and katakana (0x83 0x40-0x96).
void append_wide(std::string& line, Random& r) {
  if (r.next() % 2) {
    line += '\x82';
    line += static_cast<char>(r.between(0x9F, 0xF1));
  } else {
    line += '\x83';
    line += static_cast<char>(r.between(0x40, 0x7E));
  }
}

// Indented by two spaces, so a body line is never a header, and its bytes 2 and 3 are never
// the marker (0x96 is not among the lead bytes used).
std::string body_line(Random& r) {
  int length = r.between(0, 79);
  if (length < 3) return std::string(static_cast<size_t>(length), ' ');
  std::string line = "  ";
  while (static_cast<int>(line.size()) < length) {
    int left = length - static_cast<int>(line.size());
    if (r.next() % 3 == 0 && left >= 2) {
      append_wide(line, r);
    } else {
      std::string word = kWords[r.next() % (sizeof kWords / sizeof *kWords)];
      word += ' ';
      line += word.substr(0, static_cast<size_t>(left));
    }
  }
  return line;
}

void put(const std::string& line, size_t& written) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fwrite("\r\n", 1, 2, stdout);
  written += line.size() + 2;
}

// Where the entry blocks go: on every block_every-th page, blocks_per_page of them.
struct Plan {
  uint64_t headwords = kMaxHeadwords;
  uint64_t distinct = 0;  // 0: every headword its own name
  uint64_t block_every = 1;
  uint64_t blocks_per_page = 1;
  bool until_all = false;
};

Plan plan_blocks(size_t size, int argc, char** argv) {
  Plan plan;
  size_t pages = size / kAveragePageBytes + 1;
  if (argc < 4) {
    plan.block_every = pages / kBlockedPages + 1;
    return plan;
  }
  plan.headwords = std::strtoull(argv[3], nullptr, 10);
  if (argc > 4) plan.distinct = std::strtoull(argv[4], nullptr, 10);
  plan.until_all = true;
  uint64_t blocks = plan.headwords * 2 / kBlockHeadwordsTimesTwo + 1;
  if (blocks <= pages)
    plan.block_every = pages / blocks;
  else
    plan.blocks_per_page = (blocks + pages - 1) / pages;
  return plan;
}

void put_block(const Plan& plan, uint64_t& headwords, Random& r, size_t& written) {
  put("", written);
  put("  \x96\xBC\x91\x4F", written);
  put("", written);
  std::string names = "    ";
  int count = r.between(1, 4);
  for (int i = 0; i < count && headwords < plan.headwords; ++i, ++headwords) {
    char name[32];
    unsigned long long number = plan.distinct ? headwords % plan.distinct : headwords;
    std::snprintf(name, sizeof name, "%szot_w%llu", i ? ", " : "", number);
    names += name;
  }
  put(names + " - \x8D\xF5\x88\xF8 entry", written);
  put("", written);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: make_manual SIZE_BYTES SEED [HEADWORDS [DISTINCT]]\n");
    return 2;
  }
  size_t size = std::strtoull(argv[1], nullptr, 10);
  Random r{std::strtoull(argv[2], nullptr, 10)};
  // Entry blocks spread over the whole manual.
  Plan plan = plan_blocks(size, argc, argv);
  uint64_t headwords = 0;
  size_t written = 0;
  for (uint64_t page = 0; written < size || (plan.until_all && headwords < plan.headwords);
       ++page) {
    char header[80];
    std::snprintf(header, sizeof header, "ZOT_PAGE%llu(3)      ZOTK 4.1 \x83\x8A\x83\x74\x83\x40",
                  static_cast<unsigned long long>(page));
    put(header, written);
    int lines = r.between(30, 200);
    int at = 0;
    if (page % plan.block_every == 0) {
      for (uint64_t b = 0; b < plan.blocks_per_page && headwords < plan.headwords; ++b) {
        put_block(plan, headwords, r, written);
        at += kBlockLines;
      }
    }
    for (; at < lines; ++at) put(body_line(r), written);
  }
  return 0;
}
