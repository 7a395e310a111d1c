// A manual without LF scanned in slices that start anywhere.
//
// Without LF every line read is kLineReadBytes of the text, the bytes but the CRs, and the
// last read what is left: the reads start where the text before them is a multiple of that
// long, whatever the lines hold. A slice therefore needs no cut: each thread counts the text
// of its slice and notes each place where a read, if one started there, would be a header or
// an entry marker line. The join adds up the counts, keeps the places where a read does
// start and no entry block is open, and scans each entry block again from its marker, with
// its own short read of the file; the blocks are few, and nothing else is read twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format_entry.h"
#include "stream.h"

// Scans the manual in slices starting at the given places, as the slices at cuts would, where no
// slice holds an LF, and sets line_counter. False, with nothing appended and the stream as it
// was, where one does or the places are too many: the caller scans it as one slice then.
bool scan_in_no_lf_slices(ManualStream& manual, EntryTable& table,
                          const std::vector<uint64_t>& from, size_t threads, int16_t& line_counter);
