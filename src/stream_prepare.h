// A block as read, made ready for the scan: marked, cut at a 0x1A, and its stray CRs either
// dropped or made suspects of their lines.
#pragma once

#include <cstddef>

#include "stream_marks.h"

struct PreparedBlock {
  size_t size;       // the bytes left of the block
  bool has_strays;   // stray CRs are left, marked in the marks' strays
  bool end_of_text;  // a 0x1A cut the block: the file ends there
};

// data holds size bytes and kMarkPadding bytes of room after them; each of the marks holds
// the words of kManualBlockSize bytes.
PreparedBlock prepare_block(char* data, size_t size, const BlockMarks& marks);
