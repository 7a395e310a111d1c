// Writes a manual of one hard shape and about the size asked for, the same bytes for the same
// seed: the lines the scanner would find slow if it had a slow path left. Pages of body text
// under ZOT header lines, a few entry blocks, then the shape's twist:
//
//   lf            LF line ends instead of CR LF
//   zot           every line starts with ZOT
//   marker-byte   half the lines hold 0x96 at byte 2, not followed by 0xBC
//   blocks        an entry block every 10 lines (the first 400 with headwords)
//   long          lines of 100 to 200 bytes
//   no-lf         no line end at all
//   cr-only       lines end in a CR alone
//   stray-block   one stray CR in each 64 KiB
//   stray-line    one stray CR in every line
//
//   make_shape SHAPE SIZE_BYTES SEED > ZOTK41.MAN
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "random.h"

namespace {

constexpr size_t kStrayEvery = 64 * 1024;
constexpr int kBlockEvery = 10;
constexpr int kBlocksWithHeadwords = 400;

const char* const kWords[] = {"index", "page",   "zot_open", "handle", "record", "buffer",
                              "size",  "offset", "-1",       "(3)",    "NULL",   "mode"};

// Words and double-byte characters (hiragana, katakana) after two spaces of indentation, so
// that a body line is neither a header nor an entry marker.
std::string body_line(Random& r, int length) {
  std::string line(static_cast<size_t>(length < 2 ? length : 2), ' ');
  while (static_cast<int>(line.size()) < length) {
    int left = length - static_cast<int>(line.size());
    if (r.next() % 3 == 0 && left >= 2) {
      line += r.next() % 2 ? '\x82' : '\x83';
      line += static_cast<char>(r.between(0x40, 0x7E));
    } else {
      std::string word = std::string(kWords[r.next() % std::size(kWords)]) + ' ';
      line += word.substr(0, static_cast<size_t>(left));
    }
  }
  return line;
}

struct Shape {
  std::string_view name;
  std::string_view line_end = "\r\n";
  int shortest = 0, longest = 79;
};

const Shape kShapes[] = {
    {"lf", "\n"},   {"zot"},           {"marker-byte"}, {"blocks"},     {"long", "\r\n", 100, 200},
    {"no-lf", " "}, {"cr-only", "\r"}, {"stray-block"}, {"stray-line"},
};

std::string entry_block(int number, std::string_view end) {
  std::string names = number < kBlocksWithHeadwords
                          ? "    w" + std::to_string(number) + ", v" + std::to_string(number) +
                                " - the summary of a block"
                          : std::string("    - a block without headwords");
  std::string text;
  for (std::string_view line :
       {std::string_view("  \x96\xBC\x91\x4F"), std::string_view(""), std::string_view(names),
        std::string_view("        more"), std::string_view("")})
    text.append(line).append(end);
  return text;
}

void insert_stray(std::string& line, Random& r) {
  line.insert(line.empty() ? 0 : r.next() % (line.size() + 1), 1, '\r');
}

}  // namespace

int main(int argc, char** argv) {
  const Shape* shape = nullptr;
  if (argc == 4)
    for (const Shape& s : kShapes)
      if (s.name == argv[1]) shape = &s;
  if (shape == nullptr) {
    std::fprintf(stderr, "usage: make_shape SHAPE SIZE_BYTES SEED\n");
    return 2;
  }
  const std::string_view name = shape->name;
  const size_t size = std::strtoull(argv[2], nullptr, 10);
  Random r{std::strtoull(argv[3], nullptr, 10)};
  std::string out;
  size_t written = 0, next_stray = kStrayEvery;
  int lines_left_in_page = 0, blocks = 0, line_number = 0;
  while (written + out.size() < size) {
    std::string line;
    if (lines_left_in_page-- <= 0) {
      lines_left_in_page = r.between(30, 200);
      line = "ZOT_PAGE" + std::to_string(written) + "(3)";
    } else if (name == "blocks" ? line_number % kBlockEvery == 0 : r.next() % 200 == 0) {
      out += entry_block(blocks++, shape->line_end);
      line_number += 5;
      continue;
    } else {
      line = body_line(r, r.between(shape->shortest, shape->longest));
    }
    ++line_number;
    if (name == "zot") line.replace(0, std::min<size_t>(3, line.size()), "ZOT");
    if (name == "marker-byte" && line.size() >= 4 && r.next() % 2 == 0) {
      line[2] = '\x96';
      line[3] = '\x40';
    }
    if (name == "stray-line") insert_stray(line, r);
    if (name == "stray-block" && written + out.size() >= next_stray) {
      insert_stray(line, r);
      next_stray += kStrayEvery;
    }
    out += line;
    out += shape->line_end;
    if (out.size() >= 1 << 20) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      written += out.size();
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
