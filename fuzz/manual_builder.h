// A manual made from the fuzzer's bytes, piece by piece: pages, entry blocks with exact and
// near markers, headwords at and past their limit, single- and double-byte words, separators,
// hyphens and dashes, continuations, lines near a line read's length, long runs of lines,
// stretches without LF, and stray CRs, 0x1A and NUL bytes. Arbitrary bytes seldom make more
// than a page or two that the scan takes for one; these reach the limits of a real manual.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace manual_builder {

// The manual grows no larger than this, whatever the input asks.
inline constexpr size_t kMaxManual = 256 * 1024;
inline constexpr size_t kReadBytes = 80;  // a line read's text

// The input read a byte at a time; zeros once it is used up.
struct Choices {
  std::string_view bytes;
  size_t at = 0;
  bool done() const { return at >= bytes.size(); }
  unsigned byte() { return done() ? 0 : static_cast<unsigned char>(bytes[at++]); }
  unsigned below(unsigned n) { return n == 0 ? 0 : byte() % n; }
  unsigned word() { return byte() << 8 | byte(); }
};

// How lines end: the whole manual alike, or each line its own way.
enum class Ends { kLf, kCrLf, kCrOnly, kMixed };

struct Builder {
  Choices in;
  Ends ends = Ends::kCrLf;
  std::string out;
  size_t text = 0;  // bytes but CRs since the last LF: where a read would start without LF

  void raw(std::string_view bytes) {
    for (char c : bytes) {
      if (c == '\n')
        text = 0;
      else if (c != '\r')
        ++text;
    }
    out += bytes;
  }
  // Ends a line. Without LF, the next line must start a line read to be read as a line: the
  // text is filled to the next multiple of a read, as a manual without LF is written.
  void end_line() {
    Ends how = ends;
    if (how == Ends::kMixed) how = static_cast<Ends>(in.below(3));
    switch (how) {
      case Ends::kLf:
        raw("\n");
        break;
      case Ends::kCrLf:
        raw("\r\n");
        break;
      default: {
        const unsigned fill = in.below(4);
        const char filler = fill == 0 ? ' ' : fill == 1 ? '.' : fill == 2 ? 'a' : '\r';
        if (filler == '\r') raw("\r");
        size_t pad = (kReadBytes - text % kReadBytes) % kReadBytes;
        // Now and then a read one byte off, so that the reads drift.
        if (in.below(16) == 0) pad += 1;
        raw(std::string(pad, filler == '\r' ? ' ' : filler));
        text = 0;
        break;
      }
    }
  }

  // A word of the manual: ASCII, double-byte, or at a limit of a headword's length.
  std::string word() {
    static const char* const kAscii[] = {"alpha", "beta", "zot_open", "x", "read", "ZOT", "a-b"};
    static const char* const kDouble[] = {"\x82\xA0", "\x8A\xBF", "\x96\xBC", "\x81\x5C",
                                          "\x83\x5C"};
    std::string w;
    switch (in.below(6)) {
      case 0:
        w = kAscii[in.below(7)];
        break;
      case 1:
        for (unsigned n = 1 + in.below(5); n > 0; --n) w += kDouble[in.below(5)];
        break;
      case 2:
        w = std::string(15 + in.below(4), static_cast<char>('a' + in.below(26)));
        break;
      case 3:  // 16 or 17 bytes with a double-byte character across the limit
        w = std::string(15, 'k') + kDouble[in.below(5)];
        if (in.below(2)) w.insert(0, "m");
        break;
      case 4:
        w = "w" + std::to_string(in.word());
        break;
      default:
        w = std::string(1 + in.below(24), static_cast<char>('a' + in.below(26)));
        break;
    }
    return w;
  }

  // What stands between headwords and before the summary, right and wrong.
  std::string separator() {
    static const char* const kSeparators[] = {", ", ",", " ,", ",  ", " "};
    return kSeparators[in.below(5)];
  }
  std::string hyphen() {
    static const char* const kHyphens[] = {" - ",        " -",         "- ",    "-",
                                           " \x81\x5C ", " \x81\x7C ", "  -  ", " \x84\x9F "};
    return kHyphens[in.below(8)];
  }

  void header() {
    raw("ZOT");
    if (in.below(4)) raw(word());
    if (in.below(2)) raw(std::string(in.below(90), ' ') + "ZOTK 4.1");
    end_line();
  }

  void marker() {
    switch (in.below(8)) {
      case 4:
        raw(" \x96\xBC");
        break;  // one byte off
      case 5:
        raw("   \x96\xBC");
        break;  // one byte off the other way
      case 6:
        raw("  \x96");
        break;  // the lead alone
      case 7:
        raw("\t \x96\xBC");
        break;
      default:
        raw("  \x96\xBC");
        break;
    }
    if (in.below(2)) raw("\x91\x4F");
    end_line();
  }

  void entry_block() {
    marker();
    if (in.below(8) == 0) raw("skipped");
    end_line();
    const unsigned indent = in.below(8) ? 4 : in.below(6);
    raw(std::string(indent, ' '));
    // Up to past the headwords a block may hold, and names text past its limit.
    const unsigned names = in.below(4) == 0 ? 40 + in.below(24) : 1 + in.below(6);
    for (unsigned k = 0; k < names; ++k) {
      if (k > 0) raw(separator());
      raw(word());
      // A names line goes on in a line of its own, as long names do.
      if (in.below(8) == 0) {
        if (in.below(2)) raw(",");
        end_line();
        raw(std::string(1 + in.below(6), ' '));
      }
    }
    if (in.below(6)) {
      raw(hyphen());
      for (unsigned k = in.below(6); k > 0; --k) raw(word() + " ");
    }
    if (in.below(5) == 0) raw(" ");
    end_line();
    for (unsigned k = in.below(3); k > 0; --k) {
      raw(std::string(1 + in.below(8), ' '));
      if (in.below(4) == 0) raw("- ");
      raw(word());
      end_line();
    }
    if (in.below(6)) end_line();
  }

  // Many well-formed blocks from a few bytes: past the table's first chunk and past the
  // headwords a manual needs.
  void plain_blocks() {
    const size_t blocks = 1 + in.byte() * 4;
    const unsigned names = 1 + in.below(8);
    const unsigned first = in.word();
    for (size_t k = 0; k < blocks && out.size() < kMaxManual; ++k) {
      raw("  \x96\xBC\x91\x4F");
      end_line();
      end_line();
      raw("    ");
      for (unsigned n = 0; n < names; ++n) {
        if (n > 0) raw(", ");
        raw("p" + std::to_string(first + k * names + n));
      }
      raw(" - plain");
      end_line();
      end_line();
    }
  }

  // A line of the given text length, as often about a line read's length as not.
  void ordinary_line() {
    size_t length;
    switch (in.below(4)) {
      case 0:
        length = 76 + in.below(9);
        break;
      case 1:
        length = 156 + in.below(9);
        break;
      case 2:
        length = in.word() % 700;
        break;
      default:
        length = in.below(30);
        break;
    }
    std::string line(length, 'b');
    for (unsigned k = in.below(4); k > 0 && length > 0; --k) {
      static const char kBytes[] = {'\r', ' ', 'Z', '\x96', '\xBC', '\0', '\x82'};
      line[in.word() % length] = kBytes[in.below(7)];
    }
    if (length >= 3 && in.below(8) == 0) line.replace(0, 3, "ZOT");
    raw(line);
    end_line();
  }

  // Many lines alike: enough of them to wrap the 16-bit line numbers.
  void run_of_lines() {
    const unsigned scale = in.byte();
    const size_t lines = scale < 224 ? scale : (size_t{in.word()} + 1) * (scale % 4 + 1);
    const std::string line = in.below(2) ? "" : std::string(1 + in.below(90), 'r');
    for (size_t k = 0; k < lines && out.size() < kMaxManual; ++k) {
      raw(line);
      end_line();
    }
  }

  // A stretch of text without LF, in whole reads and not.
  void stretch_without_lf() {
    const size_t reads = 1 + in.below(40);
    for (size_t k = 0; k < reads; ++k) {
      std::string read(kReadBytes - (in.below(8) == 0 ? 1 : 0), 's');
      switch (in.below(5)) {
        case 0:
          read.replace(0, 3, "ZOT");
          break;
        case 1:
          read.replace(0, 4, "  \x96\xBC");
          break;
        case 2:
          read[in.below(80) % read.size()] = '\r';
          break;
        default:
          break;
      }
      raw(read);
    }
  }

  void stray_byte() {
    using namespace std::string_view_literals;
    static constexpr std::string_view kBytes[] = {"\r"sv,   "\x1A"sv, "\0"sv,
                                                  "\r\r"sv, "\x96"sv, "\xBC"sv};
    raw(kBytes[in.below(6)]);
  }

  std::string build() {
    const unsigned first = in.byte();
    ends = static_cast<Ends>(first % 4);
    while (!in.done() && out.size() < kMaxManual) {
      switch (in.below(16)) {
        case 0:
        case 1:
          header();
          break;
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
          entry_block();
          break;
        case 7:
        case 8:
          ordinary_line();
          break;
        case 9:
          run_of_lines();
          break;
        case 10:
          stretch_without_lf();
          break;
        case 11:
          stray_byte();
          break;
        case 12:
          end_line();
          break;
        case 13: {  // a page of many blocks at once: past the table's first records
          header();
          const unsigned blocks = 8 + in.below(64) * (in.below(4) == 0 ? 8 : 1);
          for (unsigned k = blocks; k > 0 && !in.done() && out.size() < kMaxManual; --k)
            entry_block();
          break;
        }
        case 14:
          plain_blocks();
          break;
        default: {  // the input's bytes as they are
          const size_t n = in.below(64);
          const std::string_view bytes = in.bytes.substr(std::min(in.at, in.bytes.size()), n);
          raw(bytes);
          in.at += bytes.size();
          break;
        }
      }
    }
    if (out.size() > kMaxManual) out.resize(kMaxManual);
    return out;
  }
};

inline std::string build_manual(std::string_view input) {
  Builder builder;
  builder.in.bytes = input;
  return builder.build();
}

}  // namespace manual_builder
