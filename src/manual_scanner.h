// Reads the manual once and collects one record per headword, in manual order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "index_entry.h"
#include "manual_stream.h"
#include "scan_observer.h"

inline constexpr size_t kLineReadSize = 80;
inline constexpr size_t kLineBufferSize = kLineReadSize + 1;

using LineBuffer = char[kLineBufferSize];

// One line read: up to the first LF (kept), the 80th byte or the end of the file. Returns the
// number of bytes read, 0 only at the end of the file; the buffer is NUL-terminated.
size_t read_line(LineBuffer& buffer, ManualStream& manual);

// A read_line whose last byte is cut, whatever it is; the text ends at its first NUL. Returns
// the length of the text left.
size_t read_trimmed_line(LineBuffer& buffer, ManualStream& manual);

// Appends the records of every entry block to the table and returns the final line counter:
// the number of line reads made, not counting the one that found the end. An observer is told
// what the scan decides; the records are the same with or without one.
int16_t scan_manual(ManualStream& manual, EntryTable& table, ScanObserver* observer = nullptr);
