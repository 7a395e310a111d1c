// A byte 0x1A ends the manual's text; whatever follows it is never read.
#pragma once

#include "os_file.h"

// Whether some byte of the file follows its first 0x1A. A file that cannot be read has none.
bool has_bytes_after_end_of_text(const char* path, const FileOps& ops);
