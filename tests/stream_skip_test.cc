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
  attach_fake_manual(stream, manual, {"whole blocks", kNever, false, kNoReadAhead});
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

}  // namespace
