// Where the index is written. Normally a new file beside it, put in its place once complete and
// on the disk, so that a run that fails leaves the old index as it was; in place, as a shell's
// redirection would, where what the old index is (its links, a mount over its name, an owner
// or attributes that this user cannot give a new file) would be lost by a rename.
#pragma once

#include <cstdint>
#include <functional>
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
  bool deferred = false;    // in place, a file still to be opened once the manual is read
  std::string created;      // in place, the file this run made, removed if the run fails
  FileStatus manual;        // never written over, under any name
  unsigned final_mode = 0;  // given again once written, when a write may have cleared set-ID bits
  int directory_fd = kNoFile;  // opened once: its lock, its sync and its entries
  bool locked = false;         // the directory's lock is held
  uint64_t written = 0;        // bytes of the new index that reached the file
  bool changed = false;        // something was written to it (in place, the old index is gone)
};

// Why a run would not write the index, as far as what is there now tells; decided without
// opening or changing anything, so that --check can say it too. kNone from a table without
// the status calls.
enum class IndexRefusal {
  kNone,
  kUnknown,              // the index's status or its directory's cannot be had
  kDirectory,            // a directory, or a link to one
  kReadOnly,             // no write bit for anyone
  kUnchangeable,         // immutable or append-only
  kTheManual,            // the manual under another name
  kForeignLink,          // a link that neither this user nor the directory's owner made
  kAppendOnlyDirectory,  // a new index could be named there but never renamed over the old one
};
IndexRefusal index_refusal(const std::string& path, const std::string& directory,
                           const FileStatus& manual, const FileOps& ops);

// Decided before the manual is scanned and before anything is created or changed: a directory,
// a file nobody may write or change and the manual itself under another name are refused
// (false), and so are a symbolic link that neither this user nor the directory's owner made, a
// replacement that the directory would let be named but never renamed, and an index for which
// no new file can be made for want of a resource. `file` must stay where it is until it is
// committed or discarded: a signal handler may hold the name of its temporary file.
bool open_index_file(IndexFile& file, const std::string& path, const std::string& directory,
                     const FileStatus& manual, const FileOps& ops);

// Once the manual was read whole: waits for the lock that keeps other runs on the directory
// from changing the index until this file is committed or discarded, calling `waiting` once
// when the lock is not had within a second; removes what runs that are gone left behind; and,
// in place, opens (or creates) the index and takes its own lock too. Where no lock can be had,
// the run goes on without one. False when the index cannot be opened in place after all.
bool lock_index_file(IndexFile& file, const FileOps& ops, const std::function<void()>& waiting);

// The index's directory, as its path names it now, is still the one opened at the start: a
// symbolic link on the way that was switched meanwhile would put this index in another
// directory, over that directory's own. True where the directory could not be opened.
bool index_directory_unchanged(const IndexFile& file, const FileOps& ops);

// Puts the new index in place: flushed to the disk, named, renamed over the index, and the
// directory synced; in place, cut to what was written and flushed. False when any step fails;
// when replacing, the old index is then as it was, unless the directory could not be synced.
bool commit_index_file(IndexFile& file, const FileOps& ops);

// Closes the file; a new one is removed, and the index stays as it was. In place, a file that
// was written holds what was written of the new index and nothing after it, and a file that
// this run created is removed.
void discard_index_file(IndexFile& file, const FileOps& ops);
