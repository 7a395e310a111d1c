// Where the scan's line reads stand in the file as an editor counts its lines and columns,
// and what only the file's raw bytes show: the NUL bytes of the names lines, which the scan's
// trimmed reads no longer hold, and whether anything follows a 0x1A.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "os_file.h"
#include "scan_observer.h"

// A place in the file: lines from 1, each ending at its LF (so CR LF and LF alike; a CR alone
// ends none), and columns from 1, counting every byte of the line, CRs included.
struct FilePlace {
  uint64_t line = 0;
  uint64_t column = 0;
};

// A byte as the scan counts it: byte `offset` of line read `line_read`, CRs left out.
struct PlaceQuery {
  LineRead line_read;
  size_t offset;
  FilePlace place;  // the answer
};

struct ManualPlaces {
  // Sorted by line read, then offset. One past the last byte of the text, or past it
  // altogether, stands where the text ends.
  std::vector<PlaceQuery> queries;
  // Sorted and distinct; a NUL byte in one of them is reported in nul_places.
  std::vector<LineRead> names_lines;
  std::vector<FilePlace> nul_places;  // the first NUL of each names line that holds one
  bool text_ended = false;            // by a 0x1A, at end_of_text
  FilePlace end_of_text;
  bool bytes_after_end = false;
  // Every byte taken one at a time: the plain walk, which the tests hold the line-at-a-time
  // one against.
  bool bytewise = false;
};

// Reads the file from fd to its end, or to the first byte after its first 0x1A, with the line
// reads the manual's stream makes, and fills in places. False when a read fails.
bool place_in_manual(const FileOps& ops, int fd, ManualPlaces& places);

// A slice of the manual that starts at a line's first byte: [start, end) of the file, and the
// line read that starts there.
inline constexpr uint64_t kSliceToEnd = UINT64_MAX;
struct ManualSlice {
  uint64_t start;
  uint64_t end;  // or kSliceToEnd
  LineRead first_read;
  // Where the scan read the whole slice, no 0x1A in it: its LFs, and whether it holds a NUL.
  // Such a slice without a NUL is read again only up to its last byte asked about.
  bool tallied = false;
  uint64_t line_feeds = 0;
  bool holds_nul = false;
};

// The same as place_in_manual, with the slices, which follow one another from the file's
// start, read at once with pread by up to threads threads: a slice counts its lines from its
// own start, and the join adds those of the slices before it.
bool place_in_slices(const FileOps& ops, int fd, const std::vector<ManualSlice>& slices,
                     size_t threads, ManualPlaces& places);
