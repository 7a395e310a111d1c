// The manual cut at line feeds into slices that threads scan at once, and what they found
// joined into what a single stream gives, record for record.
//
// At the byte after an LF a new line read starts, whatever came before. Where, moreover, the
// three line reads before that byte are short whole lines, none an entry marker line, and the
// last of them does not begin with a space, no entry block can be open there: the one before
// would have to start at one of those three lines or go on with the last. The scan of such a
// slice starts as that of a manual of its own; only line numbers and the page of its first
// records come from the slices before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "format_entry.h"
#include "scan_observer.h"
#include "stream.h"

inline constexpr size_t kNoCut = static_cast<size_t>(-1);

// The first place in data[0, size) at which a slice may start, or kNoCut.
size_t find_cut(const char* data, size_t size);

// Where the slices after the first start: each at the first cut at or after one of from, in
// order; fewer where the search finds none.
std::vector<uint64_t> slice_starts(const ManualStream& manual, const std::vector<uint64_t>& from);

// What a slice's stream tallied of its bytes: whole where it read them all to the slice's end
// (or the file's), no 0x1A among them and no read failed.
struct SliceTally {
  bool whole = false;
  uint64_t line_feeds = 0;
  bool nul = false;
};

// The slices that start at starts, the first at 0, scanned by up to threads threads and
// joined in order; where observer_of is given, slice k is told to (*observer_of)(k), from its
// own line read 0. joined is set to the slices whose records were taken: those up to the first
// that a 0x1A or a failed read ended. Where tallies is given, it is set to each slice's tally.
int16_t scan_slices_at(ManualStream& manual, EntryTable& table, const std::vector<uint64_t>& starts,
                       size_t threads, const std::function<ScanObserver*(size_t)>* observer_of,
                       size_t& joined, std::vector<SliceTally>* tallies = nullptr);
