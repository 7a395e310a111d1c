// Where the index is written. Normally a temporary file beside it, renamed over it once
// complete, so that a run that fails leaves the old index as it was; in place, as a shell's
// redirection would, where a rename would lose what the user set up.
#pragma once

#include <string>

#include "os_file.h"

struct IndexFile {
  int fd = kNoFile;
  std::string path;
  std::string temporary;  // empty when writing in place
};

// Decided before the manual is scanned and before anything is created or truncated: a
// directory, a file nobody may write and the manual itself under another name are refused
// (false). temporary_prefix begins the temporary file's path, beside the index. `file` must
// stay where it is until it is committed or discarded: a signal handler may hold its path.
bool open_index_file(IndexFile& file, const std::string& path, const std::string& temporary_prefix,
                     const FileStatus& manual, const FileOps& ops);

// Closes the file and, when it was a temporary one, renames it over the index. False, with
// the temporary file removed, when the close or the rename fails.
bool commit_index_file(IndexFile& file, const FileOps& ops);

// Closes the file; a temporary one is removed, and the index stays as it was.
void discard_index_file(IndexFile& file, const FileOps& ops);
