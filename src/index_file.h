// Where the index is written. Normally a new file beside it, put in its place once complete and
// on the disk, so that a run that fails leaves the old index as it was; in place, as a shell's
// redirection would, where a rename would lose what the user set up or cannot replace the file.
#pragma once

#include <cstdint>
#include <string>

#include "os_file.h"

struct IndexFile {
  int fd = kNoFile;
  std::string path;
  std::string directory;    // the index's own, ending in the separator
  std::string temporary;    // the name of the new file while it has one
  bool replacing = false;   // a new file that takes the index's place; false in place
  bool unnamed = false;     // the new file has no name in the directory yet
  bool regular = false;     // a regular file: synced, and cut to what was written in place
  unsigned final_mode = 0;  // given again once written, when a write may have cleared set-ID bits
  int lock = kNoFile;       // holds the directory's lock once taken
  uint64_t written = 0;     // bytes of the new index that reached the file
  bool changed = false;     // something was written to it (in place, the old index is gone)
};

// Decided before the manual is scanned and before anything is created or changed: a directory,
// a file nobody may write and the manual itself under another name are refused (false), and
// so is an index for which no new file can be made for any reason but the directory's refusal.
// `file` must stay where it is until it is committed or discarded: a signal handler may hold the
// name of its temporary file.
bool open_index_file(IndexFile& file, const std::string& path, const std::string& directory,
                     const FileStatus& manual, const FileOps& ops);

// Waits for the lock that keeps other runs on the directory from changing the index until this
// file is committed or discarded. Where no lock can be had, the run goes on without one.
void lock_index_file(IndexFile& file, const FileOps& ops);

// Puts the new index in place: flushed to the disk, named, renamed over the index, and the
// directory synced; in place, cut to what was written and flushed. False when any step fails;
// when replacing, the old index is then as it was, unless only the directory's sync failed.
bool commit_index_file(IndexFile& file, const FileOps& ops);

// Closes the file; a new one is removed, and the index stays as it was. In place, a file that
// was written holds what was written of the new index and nothing after it.
void discard_index_file(IndexFile& file, const FileOps& ops);
