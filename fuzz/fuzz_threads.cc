// The ways of reading a manual that start threads: slices scanned by several threads at once,
// as the plan for that many processors cuts them, each held against the byte path by the records
// and the final line counter, on the input and on the input laid across the edges of blocks
// inside a longer manual; and the check on slices scanned by threads, held against the check
// on one stream. Starting threads costs more than the rest of a short input: the fast
// target holds every other way, and this one only these.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check_scan.h"
#include "fuzz_support.h"
#include "scan.h"
#include "scan_driver.h"
#include "scan_plan.h"
#include "stream.h"

namespace {

struct Setup {
  const char* what;
  size_t read_chunk = kManualBlockSize;
  LinePath path = LinePath::kFast;
  size_t processors = 1;  // more than one: the manual is scanned in slices, if long enough
};

const Setup kBytewise = {"the byte path", kManualBlockSize, LinePath::kBytewise};
const Setup kSetups[] = {
    {"slices for 2 threads, reads of 61", 61, LinePath::kFast, 2},
    {"slices for 3 threads", kManualBlockSize, LinePath::kFast, 3},
    {"slices for 8 threads, reads of 29", 29, LinePath::kFast, 8},
};
const Setup kWideSetups[] = {
    {"slices for 5 threads", kManualBlockSize, LinePath::kFast, 5},
};

Scanned scan(std::string_view bytes, const Setup& setup) {
  ManualStream manual;
  attach_memory_manual(manual, bytes, setup.read_chunk);
  const ScanPlan plan =
      plan_scan(manual.regular_size, manual.ops->pread != nullptr, setup.processors, nullptr);
  Scanned scanned;
  // The byte path is one stream: the slices' streams take the fast paths.
  scanned.final_line_counter = setup.path == LinePath::kBytewise
                                   ? scan_manual(manual, scanned.table, nullptr, setup.path)
                                   : scan_planned(manual, plan, scanned.table);
  scanned.read_failed = manual.read_failed;
  return scanned;
}

// The check on slices scanned by threads finds what the check on one stream finds.
void check_checked_slices(std::string_view bytes, size_t threads) {
  ManualStream manual;
  attach_memory_manual(manual, bytes, kManualBlockSize);
  ManualCheck one;
  EntryTable table;
  const int16_t final_line_counter = scan_manual(manual, table, &one);
  one.finish(table);
  check_on_slices(bytes, one, final_line_counter, threads, threads);
}

// Ordinary lines of a manual around the input, so that its bytes stand across the edges of
// blocks, at a place the input itself chooses, and the slices' cuts fall among them.
std::string expanded(std::string_view input) {
  const size_t shift = input.empty() ? 0 : static_cast<unsigned char>(input[0]) % 8;
  std::string text = "ZOT filler page\n  \x96\xBC\n\n    filler - s\n\n";
  while (text.size() + 16 <= 3 * kManualBlockSize - 4 + shift) text += "  filler line\n";
  text.append(3 * kManualBlockSize - 4 + shift - text.size() - 1, 'f');
  text += '\n';
  text += input;
  text += "\nZOT after\n  \x96\xBC\n\n    after - s\n\n";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Scanned plain = scan(input, kBytewise);
  for (const Setup& setup : kSetups) check_same(plain, scan(input, setup), setup.what);
  check_checked_slices(input, 8);
  const std::string wide = expanded(input);
  const Scanned wide_plain = scan(wide, kBytewise);
  for (const Setup& setup : kWideSetups) check_same(wide_plain, scan(wide, setup), setup.what);
  check_checked_slices(wide, 3);
  return 0;
}
