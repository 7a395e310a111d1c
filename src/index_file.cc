#include "index_file.h"

#include <cerrno>

namespace {

// Names already taken are passed over: an earlier run with the same process number, killed by
// a signal that cannot be caught, may have left one.
constexpr int kTemporaryAttempts = 100;

bool same_file(const FileStatus& a, const FileStatus& b) {
  return a.device == b.device && a.file == b.file;
}

// What the user gave the old index goes to its replacement, or the replacement is not made.
bool keep_owner_and_mode(int fd, const FileStatus& old, const FileOps& ops) {
  FileStatus now;
  if (ops.status(fd, now) != 0) return false;
  bool owner_differs = now.owner != old.owner || now.group != old.group;
  if (owner_differs && ops.change_owner(fd, old.owner, old.group) != 0) return false;
  // A change of owner may have cleared the set-user-ID and set-group-ID bits.
  if (!owner_differs && now.mode == old.mode) return true;
  return ops.change_mode(fd, old.mode) == 0;
}

bool create_temporary(IndexFile& file, const std::string& prefix, const FileStatus* old,
                      const FileOps& ops) {
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    // Guarded before it exists, so that no signal finds it unguarded; a name taken by another
    // file bears our process number and can only be a leftover.
    file.temporary = prefix + std::to_string(process_id()) + "-" + std::to_string(attempt);
    guard_temporary_file(file.temporary.c_str());
    file.fd = ops.create(file.temporary.c_str());
    if (file.fd >= 0) break;
    guard_temporary_file(nullptr);
    file.temporary.clear();
    if (errno != EEXIST) return false;
  }
  if (file.fd < 0) return false;
  if (old == nullptr || keep_owner_and_mode(file.fd, *old, ops)) return true;
  discard_index_file(file, ops);
  return false;
}

void open_in_place(IndexFile& file, bool existed, const FileStatus& manual, const FileOps& ops) {
  int fd = ops.open_in_place(file.path.c_str());
  if (fd < 0) return;
  FileStatus now;
  bool refused = ops.status(fd, now) != 0 || now.directory || same_file(now, manual) ||
                 (existed && now.read_only);
  if (!refused && now.regular && ops.truncate(fd) != 0) refused = true;
  if (refused) {
    ops.close(fd);
    return;
  }
  file.fd = fd;
}

}  // namespace

bool open_index_file(IndexFile& file, const std::string& path, const std::string& temporary_prefix,
                     const FileStatus& manual, const FileOps& ops) {
  file = IndexFile();
  file.path = path;
  FileStatus old;
  bool exists = ops.path_status(path.c_str(), old) == 0;
  bool missing = !exists && errno == ENOENT;
  if (exists && !old.symbolic_link && (old.directory || old.read_only || same_file(old, manual)))
    return false;
  bool replaceable = missing || (exists && old.regular && old.links == 1);
  if (replaceable && create_temporary(file, temporary_prefix, exists ? &old : nullptr, ops))
    return true;
  open_in_place(file, exists, manual, ops);
  return file.fd != kNoFile;
}

bool commit_index_file(IndexFile& file, const FileOps& ops) {
  bool closed = ops.close(file.fd) == 0;
  file.fd = kNoFile;
  if (file.temporary.empty()) return closed;
  bool renamed = closed && ops.rename(file.temporary.c_str(), file.path.c_str()) == 0;
  if (!renamed) ops.remove(file.temporary.c_str());
  guard_temporary_file(nullptr);
  file.temporary.clear();
  return renamed;
}

void discard_index_file(IndexFile& file, const FileOps& ops) {
  if (file.fd != kNoFile) ops.close(file.fd);
  file.fd = kNoFile;
  if (file.temporary.empty()) return;
  ops.remove(file.temporary.c_str());
  guard_temporary_file(nullptr);
  file.temporary.clear();
}
