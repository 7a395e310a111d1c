// The sort alone on tables of 10k to 1M headwords: distinct names in manual order as
// bench/make_manual writes them, four names at random, and one name for all.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>

#include "format_entry.h"
#include "order.h"

namespace {

enum class Names { kDistinct, kFour, kOne };

EntryTable make_table(size_t count, Names names) {
  EntryTable table;
  uint64_t state = 1;
  for (size_t k = 0; k < count; ++k) {
    IndexEntry entry = {};
    // A linear congruential step modulo 2^64 from a fixed start, so each run sorts the same table.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // kDistinct stays within seven digits, so the longest name, zot_w9999999, has 12 characters.
    // kFour takes the top two bits of the state, a number from 0 to 3.
    unsigned number = names == Names::kDistinct ? static_cast<unsigned>(k % 10000000)
                      : names == Names::kFour   ? static_cast<unsigned>(state >> 62)
                                                : 0;
    std::snprintf(entry.name, kNameSize, "zot_w%u", number);
    append_entry(table, entry);
  }
  return table;
}

void BM_Sort(benchmark::State& state, Names names) {
  EntryTable unsorted = make_table(static_cast<size_t>(state.range(0)), names);
  for (auto _ : state) {
    // The sort works in place, so without a fresh copy the later iterations would get sorted
    // input. The clock stands still meanwhile, so that the copy is not counted.
    state.PauseTiming();
    EntryTable table = unsorted;
    state.ResumeTiming();
    sort_entries_by_name(table);
    benchmark::DoNotOptimize(table.records[0]);
  }
  // The table's size is the N for the N log N fit that sizes asks for.
  state.SetComplexityN(state.range(0));
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : {10000, 20000, 50000, 100000, 200000, 500000, 1000000}) b->Arg(n);
  b->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);
}

BENCHMARK_CAPTURE(BM_Sort, distinct, Names::kDistinct)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Sort, four_names, Names::kFour)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Sort, one_name, Names::kOne)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
