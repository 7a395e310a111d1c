#include "index_file.h"

#include <cerrno>

namespace {

// A temporary name is as long as the index's own, so that a path that can name the index can
// name it too: the prefix and random characters of this alphabet.
constexpr char kTemporaryPrefix[] = ".ZOTK";
constexpr char kNameAlphabet[] = "0123456789abcdefghijklmnopqrstuv";
constexpr int kRandomCharacters = 6;
constexpr int kBitsPerCharacter = 5;
// Only another file that happens to draw the same name is passed over; names are never used up.
constexpr int kTemporaryAttempts = 16;
// Set-user-ID and set-group-ID: a write by a process that could not set them clears them.
constexpr unsigned kSetIdBits = 06000;

bool same_file(const FileStatus& a, const FileStatus& b) {
  return a.device == b.device && a.file == b.file;
}

std::string temporary_name(const std::string& directory) {
  std::string name = directory + kTemporaryPrefix;
  uint64_t bits = unpredictable_number();
  for (int i = 0; i < kRandomCharacters; ++i, bits >>= kBitsPerCharacter)
    name += kNameAlphabet[bits % (sizeof kNameAlphabet - 1)];
  return name;
}

// The directory refuses a new file, for a reason that a rename could not overcome either; the
// index itself may still be writable.
bool directory_refuses(int error) {
  return error == EACCES || error == EPERM;
}

// What the user gave the old index goes to its replacement while it is still empty and
// readable by its owner alone, or the replacement is not made. The owner comes first, since a
// change of owner clears the set-ID bits; the attributes next, since an access list sets the
// permission bits too; the mode last, which leaves an access list's mask as the old one's.
bool give_final_attributes(IndexFile& file, const FileStatus* old, const FileOps& ops) {
  if (old == nullptr) return ops.change_mode(file.fd, new_file_mode()) == 0;
  FileStatus now;
  if (ops.status(file.fd, now) != 0) return false;
  bool owner_differs = now.owner != old->owner || now.group != old->group;
  if (owner_differs && ops.change_owner(file.fd, old->owner, old->group) != 0) return false;
  if (ops.copy_attributes(file.path.c_str(), file.fd) != 0) return false;
  if ((old->mode & kSetIdBits) != 0) file.final_mode = old->mode;
  return ops.change_mode(file.fd, old->mode) == 0;
}

// Draws names until make(name) makes a file under one (a result of 0 or more) or fails for
// another reason than a name taken. Each name is guarded before its file exists, so that no
// signal finds the file unguarded; on failure no name is kept and errno is the last one's.
template <typename Make>
int make_under_new_name(IndexFile& file, Make make) {
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    file.temporary = temporary_name(file.directory);
    guard_temporary_file(file.temporary.c_str());
    int made = make(file.temporary.c_str());
    if (made >= 0) return made;
    int error = errno;
    guard_temporary_file(nullptr);
    file.temporary.clear();
    errno = error;
    if (error != EEXIST) break;
  }
  return -1;
}

// Where the system can, the new file has no name until it is complete, so that no end of the
// run can leave it behind; elsewhere a name that no other run can guess.
int create_new_file(IndexFile& file, const FileOps& ops) {
  int fd = ops.create_unnamed(file.directory.c_str());
  if (fd >= 0) {
    file.unnamed = true;
    return fd;
  }
  if (errno != EOPNOTSUPP) return kNoFile;
  fd = make_under_new_name(file, [&](const char* name) { return ops.create(name); });
  return fd >= 0 ? fd : kNoFile;
}

enum class Replacement { kMade, kInPlace, kRefused };

Replacement make_replacement(IndexFile& file, const FileStatus* old, const FileOps& ops) {
  file.fd = create_new_file(file, ops);
  if (file.fd == kNoFile)
    return directory_refuses(errno) ? Replacement::kInPlace : Replacement::kRefused;
  file.replacing = true;
  file.regular = true;
  if (give_final_attributes(file, old, ops)) return Replacement::kMade;
  discard_index_file(file, ops);
  file.replacing = file.unnamed = file.regular = false;
  return Replacement::kInPlace;
}

// Opened as it is: nothing of it changes before the new index is written over it.
void open_in_place(IndexFile& file, bool existed, const FileStatus& manual, const FileOps& ops) {
  int fd = ops.open_in_place(file.path.c_str());
  if (fd < 0) return;
  FileStatus now;
  if (ops.status(fd, now) != 0 || now.directory || same_file(now, manual) ||
      (existed && now.read_only)) {
    ops.close(fd);
    return;
  }
  file.fd = fd;
  file.regular = now.regular;
}

// A file mounted over the index's name (as a container is given one) is on another device
// than its directory, and no rename can replace it.
bool mount_point(const FileStatus& index, const FileStatus& directory) {
  return index.device != directory.device;
}

void release_lock(IndexFile& file, const FileOps& ops) {
  if (file.lock != kNoFile) ops.close(file.lock);
  file.lock = kNoFile;
}

bool commit_replacement(IndexFile& file, const FileOps& ops) {
  bool done = file.final_mode == 0 || ops.change_mode(file.fd, file.final_mode) == 0;
  done = done && ops.sync(file.fd) == 0;
  if (done && file.unnamed)
    done = make_under_new_name(
               file, [&](const char* name) { return ops.link_unnamed(file.fd, name); }) == 0;
  done = ops.close(file.fd) == 0 && done;
  file.fd = kNoFile;
  done = done && ops.rename(file.temporary.c_str(), file.path.c_str()) == 0;
  if (!done && !file.temporary.empty()) ops.remove(file.temporary.c_str());
  guard_temporary_file(nullptr);
  file.temporary.clear();
  // Renamed, the new index is in place; only the directory's sync makes the rename last.
  return done && ops.sync_directory(file.directory.c_str()) == 0;
}

bool commit_in_place(IndexFile& file, const FileOps& ops) {
  bool done = !file.regular || (ops.truncate(file.fd, file.written) == 0 && ops.sync(file.fd) == 0);
  done = ops.close(file.fd) == 0 && done;
  file.fd = kNoFile;
  return done;
}

}  // namespace

bool open_index_file(IndexFile& file, const std::string& path, const std::string& directory,
                     const FileStatus& manual, const FileOps& ops) {
  file = IndexFile();
  file.path = path;
  file.directory = directory;
  FileStatus old;
  bool exists = ops.path_status(path.c_str(), old) == 0;
  if (!exists && errno != ENOENT) return false;
  if (exists && !old.symbolic_link && (old.directory || old.read_only || same_file(old, manual)))
    return false;
  bool replaceable = !exists || (old.regular && old.links == 1);
  if (replaceable && exists) {
    FileStatus place;
    if (ops.path_status(directory.c_str(), place) != 0) return false;
    replaceable = !mount_point(old, place);
  }
  if (replaceable) {
    Replacement made = make_replacement(file, exists ? &old : nullptr, ops);
    if (made == Replacement::kMade) return true;
    if (made == Replacement::kRefused) return false;
  }
  open_in_place(file, exists, manual, ops);
  return file.fd != kNoFile;
}

void lock_index_file(IndexFile& file, const FileOps& ops) {
  if (file.lock == kNoFile && ops.lock_directory != nullptr)
    file.lock = ops.lock_directory(file.directory.c_str());
}

bool commit_index_file(IndexFile& file, const FileOps& ops) {
  bool done = file.replacing ? commit_replacement(file, ops) : commit_in_place(file, ops);
  release_lock(file, ops);
  return done;
}

void discard_index_file(IndexFile& file, const FileOps& ops) {
  if (file.fd != kNoFile) {
    if (!file.replacing && file.regular && file.changed) ops.truncate(file.fd, file.written);
    ops.close(file.fd);
  }
  file.fd = kNoFile;
  if (!file.temporary.empty()) {
    ops.remove(file.temporary.c_str());
    guard_temporary_file(nullptr);
    file.temporary.clear();
  }
  release_lock(file, ops);
}
