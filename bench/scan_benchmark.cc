// The scanner on manuals in memory and the sort on a full table, in numbers, so that a
// regression shows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "format_entry.h"
#include "order.h"
#include "scan.h"
#include "stream.h"

namespace {

// make_manual stops after the first whole page that reaches this size, so a manual runs over it by
// less than a page.
constexpr size_t kManualBytes = 8 * 1024 * 1024;

// A manual held in memory behind the stream's file operations.
const std::string* g_manual = nullptr;
// Shared by all reads of g_manual, so it must go back to 0 before each scan; otherwise the next
// scan would find no bytes left.
size_t g_read_pos = 0;

// Gives at most the bytes left, so once the manual is used up it returns 0, as read does at end of
// file.
long memory_read(int, void* buffer, size_t size) {
  size_t left = g_manual->size() - g_read_pos;
  if (size > left) size = left;
  std::memcpy(buffer, g_manual->data() + g_read_pos, size);
  g_read_pos += size;
  return static_cast<long>(size);
}
long memory_write(int, const void*, size_t size) {
  return static_cast<long>(size);
}
int memory_close(int) {
  return 0;
}
const FileOps kMemoryOps = {.read = memory_read, .write = memory_write, .close = memory_close};

// line_bytes leaves out the line end and must be at least 2, or the subtraction wraps: 20 gives
// two spaces and 18 x's.
std::string make_manual(size_t line_bytes, const char* line_end) {
  std::string manual;
  std::string body = "  " + std::string(line_bytes - 2, 'x') + line_end;
  for (size_t page = 0; manual.size() < kManualBytes; ++page) {
    char header[64];
    std::snprintf(header, sizeof header, "ZOT_PAGE%zu(3)%s", page, line_end);
    manual += header;
    for (int line = 0; line < 100; ++line) manual += body;
  }
  return manual;
}

void BM_Scan(benchmark::State& state, size_t line_bytes, const char* line_end) {
  std::string manual = make_manual(line_bytes, line_end);
  g_manual = &manual;
  for (auto _ : state) {
    g_read_pos = 0;
    ManualStream stream;
    attach_manual(stream, 0, kMemoryOps);
    EntryTable table;
    benchmark::DoNotOptimize(scan_manual(stream, table));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * manual.size()));
}

BENCHMARK_CAPTURE(BM_Scan, short_lf, 20, "\n");
BENCHMARK_CAPTURE(BM_Scan, short_crlf, 20, "\r\n");
BENCHMARK_CAPTURE(BM_Scan, long_lf, 79, "\n");
BENCHMARK_CAPTURE(BM_Scan, long_crlf, 79, "\r\n");

void BM_SortFullTable(benchmark::State& state) {
  EntryTable shuffled;
  for (size_t i = 0; i < kTableSize; ++i) {
    IndexEntry entry = {};
    // 7919 is prime, so unless kTableSize is a multiple of it the names are distinct, and they
    // come out of order.
    std::snprintf(entry.name, kNameSize, "w%05zu", (i * 7919) % kTableSize);
    append_entry(shuffled, entry);
  }
  for (auto _ : state) {
    // The sort works in place, so each round needs a fresh shuffled copy; the copying is timed
    // too.
    EntryTable table = shuffled;
    sort_entries_by_name(table);
    benchmark::DoNotOptimize(table.records[0]);
  }
}
BENCHMARK(BM_SortFullTable);

}  // namespace

BENCHMARK_MAIN();
