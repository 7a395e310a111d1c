// Each kernel of skip_ordinary_lines that this processor can run passes over the same lines
// as the portable one.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "scan_support.h"

namespace {

using SkipFunction = PassedLines (*)(ManualStream&);

struct SkipKernel {
  const char* name;
  SkipFunction skip;
};

std::vector<SkipKernel> runnable_kernels() {
  std::vector<SkipKernel> kernels = {{"chosen", skip_ordinary_lines}};
#if MKZOTIDX_X86_KERNELS
  if (__builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi"))
    kernels.push_back({"bmi", skip_ordinary_lines_bmi});
#endif
  return kernels;
}

std::string random_manual(std::mt19937& random) {
  const std::string pieces[] = {"ZOT title",
                                "  \x96\xBC\x91\x4F",
                                "    alpha - s",
                                "body text",
                                "",
                                "a\rb",
                                "\rZOT",
                                std::string(79, 'w'),
                                std::string(80, 'v'),
                                std::string(150, 'u'),
                                "  \x96\x40"};
  const std::string ends[] = {"\n", "\r\n", "\r"};
  std::string manual;
  while (manual.size() < 3 * kManualBlockSize)
    manual += pieces[random() % std::size(pieces)] + ends[random() % std::size(ends)];
  return manual;
}

struct Step {
  size_t skipped, last_header;
  std::string line;  // the line read that follows
  bool operator==(const Step&) const = default;
};

// What the scan loop sees: the lines passed over, the last header among them, then the line
// read that follows, in turn.
std::vector<Step> steps(const std::string& manual, SkipFunction skip) {
  ManualStream stream;
  attach_fake_manual(stream, manual, {"whole blocks", kNever});
  std::vector<Step> out;
  LineBuffer buffer;
  for (;;) {
    const PassedLines passed = skip(stream);
    size_t size = read_line(buffer, stream);
    out.push_back({passed.count, passed.last_header, std::string(buffer, size)});
    if (size == 0) return out;
  }
}

TEST(SkipOrdinaryLines, EveryKernelAgreesWithThePortableOne) {
  for (const SkipKernel& kernel : runnable_kernels()) {
    SCOPED_TRACE(kernel.name);
    std::mt19937 random(9);
    for (int round = 0; round < 8; ++round) {
      std::string manual = random_manual(random);
      ASSERT_EQ(steps(manual, kernel.skip), steps(manual, skip_ordinary_lines_portable)) << round;
    }
  }
}

// The marking kernels' suspects and the skip's candidate and header tests, each a faster form of
// the header and entry marker predicates, on lines whose first bytes are every arrangement of
// the bytes that matter to them (the CRs that the line read drops among them) and every byte
// value put in a header or a marker: a line the predicates take is always a candidate, and
// with neither CR nor LF among its first bytes a candidate just where they take it.
TEST(SkipOrdinaryLines, TheKernelsTestsAgreeWithTheLinePredicates) {
  using MarkFunction = MarkFinds (*)(const char*, size_t, const BlockMarks&);
  using StrayFunction = size_t (*)(size_t, const uint64_t*, uint64_t*);
  struct Kernels {
    const char* name;
    MarkFunction mark;
    StrayFunction strays;
  };
  std::vector<Kernels> kernels = {{"portable", mark_block_portable, suspect_stray_lines_portable}};
#if MKZOTIDX_X86_KERNELS
  if (__builtin_cpu_supports("popcnt"))
    kernels.push_back({"sse2", mark_block_sse2, suspect_stray_lines_popcnt});
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"))
    kernels.push_back({"avx2", mark_block_avx2, suspect_stray_lines_avx2});
#endif
  constexpr size_t kHead = 6;
  const std::string alphabet = {'Z', 'O', 'T', '\x96', '\xBC', '\r', '\n', 'x'};
  size_t arrangements = 1;
  for (size_t i = 0; i < kHead; ++i) arrangements *= alphabet.size();
  std::vector<std::string> heads;
  for (size_t n = 0; n < arrangements; ++n) {
    std::string head;
    for (size_t i = 0, rest = n; i < kHead; ++i, rest /= alphabet.size())
      head += alphabet[rest % alphabet.size()];
    heads.push_back(head);
  }
  for (const char* shape : {"ZOTxxx", "xx\x96\xBCxx", "\rZOTxx", "x\r\x96\xBCxx"})
    for (size_t i = 0; i < kHead; ++i)
      for (int byte = 0; byte < 256; ++byte) {
        std::string head = shape;
        head[i] = static_cast<char>(byte);
        heads.push_back(head);
      }
  // Lines that start a block, a few bytes in, and across the marks' words.
  std::vector<uint64_t> line_feeds, suspects, strays;
  std::string line;
  for (size_t start : {size_t{0}, size_t{3}, kMarkBits - 3}) {
    std::string block(start, 'y');
    if (start > 0) block[start - 1] = kLineFeed;
    for (const std::string& head : heads) {
      block.resize(start);
      block += head + "\nyyyyyyyyyyyyyyyy\n";
      const size_t size = block.size();
      block.append(kMarkPadding, '\0');
      // The line read as the stream gives it: to its LF, without its CRs.
      line.assign(head, 0, head.find(kLineFeed));
      std::erase(line, kCarriageReturn);
      const bool header = is_header_line(line.data(), line.size());
      const bool taken = header || is_entry_marker_line(line.data(), line.size());
      // The kernels look at the bytes themselves: past a CR they may take a line for more
      // than it is, and past an LF the next line's bytes for its own.
      const bool plain_first = head.find_first_of("\r\n") >= kMarkerEnd;
      const bool plain_prefix = head.find(kCarriageReturn) >= kHeaderPrefix.size();
      const size_t words = mark_words(size);
      for (const Kernels& kernel : kernels) {
        line_feeds.assign(words, 0), suspects.assign(words, 0), strays.assign(words, 0);
        const BlockMarks marks = {line_feeds.data(), suspects.data(), strays.data()};
        if (kernel.mark(block.data(), size, marks) & kFoundStrays)
          kernel.strays(size, strays.data(), suspects.data());
        const bool candidate = is_suspect_candidate(block.data(), size, suspects.data(), start);
        const bool plain_header = is_plain_header(block.data(), start);
        if ((taken && !candidate) || (plain_first && candidate != taken) ||
            plain_header != (plain_prefix && header))
          FAIL() << kernel.name << " at " << start << ": " << testing::PrintToString(head)
                 << " candidate " << candidate << ", plain header " << plain_header;
      }
    }
  }
}

}  // namespace
