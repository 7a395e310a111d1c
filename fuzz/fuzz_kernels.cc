// Every kernel the code has, whatever kernel this processor's run would choose, held against
// the portable one on the same bytes: the marking of a block, the marking of CRs in a manual
// without LF, the suspects of stray CRs, and the skip over ordinary lines. A kernel that the
// processor cannot run is left out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "stream.h"
#include "stream_lines.h"
#include "stream_marks.h"
#include "stream_skip.h"

namespace {

using MarkBlock = MarkFinds (*)(const char*, size_t, const BlockMarks&);
using MarkReturns = MarkFinds (*)(const char*, size_t, uint64_t*);
using SuspectStrays = size_t (*)(size_t, const uint64_t*, uint64_t*);
using Skip = PassedLines (*)(ManualStream&);

template <typename Function>
struct Kernel {
  const char* what;
  Function function;
  bool runs;
};

#if MKZOTIDX_X86_KERNELS
const bool kAvx2 = __builtin_cpu_supports("avx2");
const bool kPopcnt = __builtin_cpu_supports("popcnt");
const bool kBmi = kPopcnt && __builtin_cpu_supports("bmi");
#endif

const Kernel<MarkBlock> kMarkBlock[] = {
    {"chosen", mark_block, true},
#if MKZOTIDX_X86_KERNELS
    {"sse2", mark_block_sse2, true},
    {"avx2", mark_block_avx2, kAvx2},
#endif
};
const Kernel<MarkReturns> kMarkReturns[] = {
    {"chosen", mark_returns, true},
#if MKZOTIDX_X86_KERNELS
    {"sse2", mark_returns_sse2, true},
    {"avx2", mark_returns_avx2, kAvx2},
#endif
};
const Kernel<SuspectStrays> kSuspectStrays[] = {
    {"chosen", suspect_stray_lines, true},
#if MKZOTIDX_X86_KERNELS
    {"popcnt", suspect_stray_lines_popcnt, kPopcnt},
    {"avx2", suspect_stray_lines_avx2, kAvx2&& kPopcnt},
#endif
};
const Kernel<Skip> kSkip[] = {
    {"chosen", skip_ordinary_lines, true},
#if MKZOTIDX_X86_KERNELS
    {"bmi", skip_ordinary_lines_bmi, kBmi},
#endif
};

// Marks of a block, each map word for word; the words past the block's are left as a kernel
// left them, and compared too.
struct Marks {
  std::vector<uint64_t> line_feeds, suspects, strays;
  MarkFinds found = 0;
  bool operator==(const Marks&) const = default;
};

Marks mark(MarkBlock kernel, const char* data, size_t size, size_t words) {
  Marks marks{std::vector<uint64_t>(words), std::vector<uint64_t>(words),
              std::vector<uint64_t>(words)};
  marks.found =
      kernel(data, size, {marks.line_feeds.data(), marks.suspects.data(), marks.strays.data()});
  return marks;
}

void check_mark_block(const char* data, size_t size) {
  const size_t words = mark_words(size) + 1;
  const Marks reference = mark(mark_block_portable, data, size, words);
  for (const auto& kernel : kMarkBlock)
    if (kernel.runs) check(mark(kernel.function, data, size, words) == reference, kernel.what);
}

void check_mark_returns(const char* data, size_t size) {
  const size_t words = mark_words(size) + 1;
  std::vector<uint64_t> reference(words);
  const MarkFinds found = mark_returns_portable(data, size, reference.data());
  for (const auto& kernel : kMarkReturns) {
    if (!kernel.runs) continue;
    std::vector<uint64_t> returns(words);
    check(kernel.function(data, size, returns.data()) == found, kernel.what);
    check(returns == reference, kernel.what);
  }
}

// The strays and the suspects before: the input's own bytes as the maps' words.
void check_suspect_strays(const char* data, size_t size) {
  const size_t words = mark_words(size) + 1;
  std::vector<uint64_t> strays(words), before(words);
  const size_t room = words * sizeof(uint64_t);
  std::memcpy(strays.data(), data, std::min(size, room));
  std::memcpy(before.data(), data + size / 2, std::min(size - size / 2, room));
  std::vector<uint64_t> reference = before;
  const size_t found = suspect_stray_lines_portable(size, strays.data(), reference.data());
  for (const auto& kernel : kSuspectStrays) {
    if (!kernel.runs) continue;
    std::vector<uint64_t> suspects = before;
    check(kernel.function(size, strays.data(), suspects.data()) == found, kernel.what);
    check(suspects == reference, kernel.what);
  }
}

// What the scan loop sees of a skip: the lines passed over, the last header among them, then
// the line read that follows, in turn.
struct Step {
  size_t skipped, last_header;
  std::string line;
  bool operator==(const Step&) const = default;
};

std::vector<Step> steps(std::string_view manual_bytes, Skip skip) {
  ManualStream stream;
  attach_memory_manual(stream, manual_bytes, kManualBlockSize);
  std::vector<Step> out;
  LineBuffer buffer;
  for (;;) {
    const PassedLines passed = skip(stream);
    const size_t size = read_line(buffer, stream);
    out.push_back({passed.count, passed.last_header, std::string(buffer, size)});
    if (size == 0) return out;
  }
}

void check_skip(std::string_view manual_bytes) {
  const std::vector<Step> reference = steps(manual_bytes, skip_ordinary_lines_portable);
  for (const auto& kernel : kSkip)
    if (kernel.runs) check(steps(manual_bytes, kernel.function) == reference, kernel.what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The kernels read up to kMarkPadding bytes past the block, which the caller keeps zero.
  auto block = std::make_unique<char[]>(size + kMarkPadding);
  std::memcpy(block.get(), data, size);
  std::memset(block.get() + size, 0, kMarkPadding);
  check_mark_block(block.get(), size);
  check_mark_returns(block.get(), size);
  check_suspect_strays(block.get(), size);
  check_skip({reinterpret_cast<const char*>(data), size});
  return 0;
}
