// Where the scan's line reads stand in the file as an editor counts its lines.
#pragma once

#include <cstdint>
#include <vector>

#include "manual_stream.h"
#include "scan_observer.h"

struct LinePlace {
  LineRead line_read;
  uint64_t physical_line = 0;  // from 1; a line ends at its LF
  bool holds_nul = false;      // the line read holds a NUL byte
};

// Reads the manual again, from its start, with the scan's own line reads, and places each of
// the line reads asked for, which are sorted and distinct. A line read past the end of the
// text, as the scan counts inside a block, and kAtEnd stand on the line where the text ends.
// Returns that line.
uint64_t place_line_reads(ManualStream& manual, std::vector<LinePlace>& places);
