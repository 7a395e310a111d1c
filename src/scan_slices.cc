#include "scan_slices.h"

#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "format.h"
#include "os_read_some.h"
#include "scan.h"
#include "scan_tasks.h"
#include "stream_lines.h"
#include "tuning.h"

namespace {

// The line reads before a cut that must be quiet: none an entry marker line.
//
// This is what makes a cut exact. An entry block takes its marker line read, the one after
// it, the names line read, and then each read that starts with a space; the first read that
// does not ends the block and is taken with it. With no marker among the three reads before
// the cut, a block that began earlier has its names line before the cut too, and the read just
// before the cut, not starting with a space, either ends that block or lies outside any. The
// scan thus stands outside every entry block at the cut, as a slice's own scan starts. A read
// that only looks like a marker inside a block also resets the count: that costs a cut, never
// a wrong one.
constexpr size_t kQuietReadsBeforeCut = 3;

struct Slice {
  uint64_t start = 0, end = 0;  // of the file
  // Its records take no memory until it finds one: most slices find a few or none.
  SliceScan scan = {.table = {.records = {.chunks = {}}}};
  bool read_failed = false, text_ended = false;
  SliceTally tally;
  std::exception_ptr failure;  // memory that ran out, given to the run in its own thread
};

// The stream, and its block, lives only while its slice is scanned.
void scan_one(Slice& slice, const ManualStream& manual, ScanObserver* observer, bool tally) {
  try {
    ManualStream stream;
    attach_slice(stream, manual, slice.start, slice.end);
    stream.tally = tally;
    scan_slice(stream, slice.scan, observer);
    slice.read_failed = stream.read_failed;
    slice.text_ended = stream.text_ended;
    slice.tally = {stream.file_ended && !stream.read_failed && !stream.text_ended,
                   stream.tallied_line_feeds, stream.tallied_nul};
  } catch (...) {
    slice.failure = std::current_exception();
  }
}

// The joined results so far: the line reads before the next slice, and the page that its
// first records belong to.
struct Join {
  int16_t line_counter = 0;
  int16_t section_start = 0;
};

void append_slice(const SliceScan& scan, Join& join, EntryTable& table) {
  for (size_t i = 0; i < scan.table.count; ++i) {
    IndexEntry entry = scan.table.records[i];
    entry.first_line = scan.header_seen && i >= scan.records_before_header
                           ? add_lines(entry.first_line, join.line_counter)
                           : add_lines(join.section_start, -1);
    append_entry(table, entry);
  }
  if (scan.header_seen) join.section_start = add_lines(scan.section_start, join.line_counter);
  join.line_counter = add_lines(join.line_counter, scan.line_counter);
}

}  // namespace

size_t find_cut(const char* data, size_t size) {
  const void* first = std::memchr(data, kLineFeed, size);
  if (first == nullptr) return kNoCut;
  size_t line = static_cast<size_t>(static_cast<const char*>(first) - data) + 1;
  size_t quiet = 0;  // the quiet line reads in a row
  std::string without_returns;
  while (line < size) {
    const void* lf = std::memchr(data + line, kLineFeed, size - line);
    if (lf == nullptr) return kNoCut;
    const size_t end = static_cast<size_t>(static_cast<const char*>(lf) - data);
    const char* content = data + line;
    size_t length = end - line;
    if (std::memchr(content, kEndOfText, length) != nullptr) {
      quiet = 0;  // the text ends here: whatever follows is not scanned
      line = end + 1;
      continue;
    }
    // Every CR is dropped: the line's reads are its other bytes and its LF, 80 at a time.
    if (std::memchr(content, kCarriageReturn, length) != nullptr) {
      without_returns.assign(content, length);
      std::erase(without_returns, kCarriageReturn);
      content = without_returns.data();
      length = without_returns.size();
    }
    size_t last = 0;  // where the line's last read starts
    for (size_t at = 0; at <= length; at += kLineReadBytes) {
      // The read's bytes run to the line's end at most: the test looks at its first four.
      quiet = is_entry_marker_line({content + at, length - at, false}) ? 0 : quiet + 1;
      last = at;
    }
    // The read before the cut must not go on an entry block's names with a space.
    if (quiet >= kQuietReadsBeforeCut && (last == length || content[last] != kSpace))
      return end + 1;
    line = end + 1;
  }
  return kNoCut;
}

std::vector<uint64_t> slice_starts(const ManualStream& manual,
                                   const std::vector<uint64_t>& places) {
  std::vector<uint64_t> starts;
  const uint64_t size = static_cast<uint64_t>(manual.regular_size);
  auto window = std::make_unique<char[]>(kCutSearchBytes);
  for (const uint64_t from : places) {
    // A failed read finds no cut: the slice that reads those bytes meets the failure itself.
    const long got = pread_some(*manual.ops, manual.fd, window.get(), kCutSearchBytes, from);
    if (got <= 0) continue;
    const size_t cut = find_cut(window.get(), static_cast<size_t>(got));
    if (cut == kNoCut || from + cut >= size) continue;
    if (!starts.empty() && starts.back() >= from + cut) continue;
    starts.push_back(from + cut);
  }
  return starts;
}

int16_t scan_slices_at(ManualStream& manual, EntryTable& table, const std::vector<uint64_t>& starts,
                       size_t threads, const std::function<ScanObserver*(size_t)>* observer_of,
                       size_t& joined, std::vector<SliceTally>* tallies) {
  std::vector<Slice> slices(starts.size());
  for (size_t k = 0; k < starts.size(); ++k) {
    slices[k].start = starts[k];
    // The last slice reads to the file's end, wherever that is by then.
    slices[k].end = k + 1 < starts.size() ? starts[k + 1] : UINT64_MAX;
  }
  take_in_turn(slices.size(), threads, [&](size_t k) {
    Slice& slice = slices[k];
    scan_one(slice, manual, observer_of != nullptr ? (*observer_of)(k) : nullptr,
             tallies != nullptr);
    return slice.read_failed || slice.text_ended || slice.failure;
  });
  if (tallies != nullptr) {
    tallies->clear();
    for (const Slice& slice : slices) tallies->push_back(slice.tally);
  }
  Join join;
  joined = 0;
  for (Slice& slice : slices) {
    if (slice.failure) std::rethrow_exception(slice.failure);
    append_slice(slice.scan, join, table);
    ++joined;
    // Given back at once, so that the joined table takes the memory the slices' held: the
    // records are held once, not twice, at the end of the join.
    slice.scan.table = EntryTable();
    if (slice.read_failed) manual.read_failed = true;
    if (slice.read_failed || slice.text_ended) break;
  }
  manual.file_ended = true;
  return join.line_counter;
}
