// The scan of one stream: reads it once and collects one record per headword, in manual order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format_entry.h"
#include "scan_observer.h"
#include "stream.h"
#include "stream_lines.h"

// Appends the records of every entry block to the table, reading the stream from where it
// stands to its end, and returns the final line counter: the number of line reads made, not
// counting the one that found the end. An observer is told what the scan decides; the records
// are the same with or without one, and on either path.
int16_t scan_manual(ManualStream& manual, EntryTable& table, ScanObserver* observer = nullptr,
                    LinePath path = LinePath::kFast);

// What the scan of one slice leaves for the join. The slice starts at a line read outside any
// entry block, so it is scanned as a manual of its own, from a line counter of 0; only the
// records before its first header line belong to a page that starts in an earlier slice.
struct SliceScan {
  EntryTable table;
  int16_t line_counter = 0;  // the slice's line reads, as the final line counter counts them
  bool header_seen = false;
  int16_t section_start = 0;  // of its last header line, from the slice's start
  size_t records_before_header = 0;
};
// An observer hears of the slice's lines from its first as line read 0.
void scan_slice(ManualStream& manual, SliceScan& slice, ScanObserver* observer = nullptr);

// The entry block whose marker line read starts the stream, taken as the scan takes it, its
// records on the page whose header is section_start's. Returns the line reads it took, the
// one that ends it among them.
size_t scan_entry_block_at(ManualStream& manual, int16_t section_start, EntryTable& table);
