#include "index_file.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "os_read_some.h"
#include "os_write_all.h"

namespace {

// A temporary name is as long as the index's own, so that a path that can name the index can
// name it too: the prefix and random characters of this alphabet.
constexpr char kTemporaryPrefix[] = ".ZOTK";
constexpr size_t kTemporaryPrefixLength = sizeof kTemporaryPrefix - 1;
constexpr char kNameAlphabet[] = "0123456789abcdefghijklmnopqrstuv";
constexpr int kRandomCharacters = 6;
constexpr int kBitsPerCharacter = 5;
// Only another file that happens to draw the same name is passed over; names are never used up.
constexpr int kTemporaryAttempts = 16;
// Set-user-ID and set-group-ID: a write by a process that could not set them clears them.
constexpr unsigned kSetIdBits = 06000;
// How long a run waits for a lock before it says that it waits.
constexpr int kQuietWaitMilliseconds = 1000;
constexpr int kWaitForever = -1;
// The size of the reads that copy a complete new index over one that cannot be renamed over.
constexpr size_t kCopyBufferSize = 64 * 1024;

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

// A name that temporary_name draws, and nothing else.
bool temporary_pattern(const char* name) {
  if (std::strncmp(name, kTemporaryPrefix, kTemporaryPrefixLength) != 0) return false;
  const char* random = name + kTemporaryPrefixLength;
  if (std::strlen(random) != kRandomCharacters) return false;
  for (const char* c = random; *c != '\0'; ++c)
    if (std::strchr(kNameAlphabet, *c) == nullptr) return false;
  return true;
}

// The directory refuses a new file, for a reason that a rename could not overcome either; the
// index itself may still be writable.
bool directory_refuses(int error) {
  return error == EACCES || error == EPERM;
}

// What the old index carries cannot be given to a new file by this user, or on this file
// system; anything else (no room, no descriptor, no memory, a failing disk) is no reason to
// write over the old index.
bool cannot_be_given(int error) {
  return error == EPERM || error == EACCES || error == ENOTSUP || error == EOPNOTSUPP;
}

// The rule that the kernel applies to links in sticky directories, here in every directory: a
// link that someone else planted is not followed by a run that may write where it points.
bool trusted_link(const FileStatus& link, const FileStatus& directory) {
  return link.owner == effective_user() || link.owner == directory.owner;
}

// What the user gave the old index goes to its replacement while it is still empty and
// readable by its owner alone, or the replacement is not made. The owner comes first, since a
// change of owner clears the set-ID bits; the attributes next, since an access list sets the
// permission bits too; the mode last, which leaves an access list's mask as the old one's. An
// unnamed new index already has what any new file there has.
bool give_final_attributes(IndexFile& file, const FileStatus* old, const FileOps& ops) {
  if (old == nullptr) return file.unnamed || ops.change_mode(file.fd, new_file_mode()) == 0;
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

// A new file is locked as long as the run lives, so that a later run knows it from one that a
// killed run left. A named one that such a run removed between its creation and its lock is
// made again under another name.
int create_locked(int directory, const char* name, const FileOps& ops) {
  int fd = ops.create(directory, name);
  if (fd < 0) return fd;
  ops.lock(fd, kWaitForever);
  FileStatus now;
  if (ops.status(fd, now) == 0 && now.links == 0) {
    ops.close(fd);
    errno = EEXIST;
    return -1;
  }
  return fd;
}

// Where the system can, the new file has no name until it is complete, so that no end of the
// run can leave it behind; elsewhere a name that no other run can guess.
int create_new_file(IndexFile& file, const FileOps& ops) {
  int fd = ops.create_unnamed(file.directory_fd, file.directory.c_str());
  if (fd >= 0) {
    file.unnamed = true;
    ops.lock(fd, kWaitForever);
    return fd;
  }
  if (errno != EOPNOTSUPP) return kNoFile;
  fd = make_under_new_name(
      file, [&](const char* name) { return create_locked(file.directory_fd, name, ops); });
  return fd >= 0 ? fd : kNoFile;
}

// The new file goes, and nothing else: errno is kept for the caller.
void drop_new_file(IndexFile& file, const FileOps& ops) {
  int error = errno;
  if (file.fd != kNoFile) ops.close(file.fd);
  file.fd = kNoFile;
  if (!file.temporary.empty()) {
    ops.remove(file.directory_fd, file.temporary.c_str());
    guard_temporary_file(nullptr);
    file.temporary.clear();
  }
  file.replacing = file.unnamed = file.regular = false;
  file.final_mode = 0;
  errno = error;
}

enum class Replacement { kMade, kInPlace, kNoNewFile, kRefused };

Replacement make_replacement(IndexFile& file, const FileStatus* old, const FileOps& ops) {
  file.fd = create_new_file(file, ops);
  if (file.fd == kNoFile)
    return directory_refuses(errno) ? Replacement::kNoNewFile : Replacement::kRefused;
  file.replacing = true;
  file.regular = true;
  if (give_final_attributes(file, old, ops)) return Replacement::kMade;
  drop_new_file(file, ops);
  return cannot_be_given(errno) ? Replacement::kInPlace : Replacement::kRefused;
}

// What no run may write to, whatever its mode bits say.
bool unchangeable(const FileStatus& status) {
  return status.immutable || status.append_only;
}

// Opened as it is: nothing of it changes before the new index is written over it, and a file
// that is not there yet is made only once the manual was read whole.
bool open_in_place(IndexFile& file, bool existed, bool create, const FileOps& ops) {
  int fd = ops.open_in_place(file.path.c_str(), create, create ? &file.created : nullptr);
  if (fd < 0) {
    if (create || errno != ENOENT) return false;
    file.deferred = true;
    return true;
  }
  file.deferred = false;
  FileStatus now;
  if (ops.status(fd, now) != 0 || now.directory || same_file(now, file.manual) ||
      (existed && now.read_only) || unchangeable(now)) {
    file.fd = fd;
    discard_index_file(file, ops);
    return false;
  }
  file.fd = fd;
  file.regular = now.regular;
  return true;
}

// A file mounted over the index's name (as a container is given one) is on another device
// than its directory, and no rename can replace it.
bool mount_point(const FileStatus& index, const FileStatus& directory) {
  return index.device != directory.device;
}

bool wait_for_lock(int fd, const FileOps& ops, bool& said, const std::function<void()>& waiting) {
  if (ops.lock(fd, kQuietWaitMilliseconds) == 0) return true;
  if (errno != EWOULDBLOCK) return false;
  if (!said && waiting) waiting();
  said = true;
  return ops.lock(fd, kWaitForever) == 0;
}

void collect_temporary(const char* name, void* context) {
  if (temporary_pattern(name)) static_cast<std::vector<std::string>*>(context)->push_back(name);
}

// Under the directory's lock no live run is between the link and the rename of its new file,
// and a named one that a live run writes is locked by it: what is left is a killed run's.
void remove_abandoned_files(const IndexFile& file, const FileOps& ops) {
  std::vector<std::string> names;
  if (ops.list_directory(file.directory_fd, collect_temporary, &names) != 0) return;
  for (const std::string& name : names)
    if (file.temporary.empty() || file.temporary != file.directory + name)
      ops.remove_abandoned(file.directory_fd, name.c_str());
}

// A file made in place goes only while its name still leads to it.
void remove_created(IndexFile& file, const FileOps& ops) {
  FileStatus opened, named;
  if (!file.created.empty() && ops.status(file.fd, opened) == 0 &&
      ops.path_status(file.created.c_str(), named) == 0 && same_file(opened, named))
    ops.remove(kNoFile, file.created.c_str());
  file.created.clear();
}

void release_directory(IndexFile& file, const FileOps& ops) {
  if (file.directory_fd != kNoFile) ops.close(file.directory_fd);
  file.directory_fd = kNoFile;
  file.locked = false;
}

// The complete new index, still under its temporary name, is copied over the old one, which is
// a mount point that no rename can replace; the same lock as any writing in place is taken.
bool copy_over_busy_index(IndexFile& file, const FileOps& ops) {
  int source = ops.open_for_reading(file.temporary.c_str());
  if (source == kNoFile) return false;
  int target = ops.open_in_place(file.path.c_str(), false, nullptr);
  FileStatus status;
  bool done = target != kNoFile && ops.status(target, status) == 0 && status.regular &&
              !same_file(status, file.manual) && ops.lock(target, kWaitForever) == 0;
  auto buffer = std::make_unique<char[]>(kCopyBufferSize);
  uint64_t copied = 0;  // only what was written whole, so that no old byte stays after it
  const bool ready = done;
  bool written = ready;
  while (written) {
    long got = read_some(ops, source, buffer.get(), kCopyBufferSize);
    if (got <= 0) {
      done = got == 0;
      break;
    }
    written = write_all(ops, target, buffer.get(), static_cast<size_t>(got));
    if (written) copied += static_cast<uint64_t>(got);
    done = written;
  }
  if (ready) done = ops.truncate(target, copied) == 0 && done;
  done = done && ops.sync(target) == 0;
  if (target != kNoFile) done = ops.close(target) == 0 && done;
  ops.close(source);
  return done;
}

// The link and the rename follow each other with nothing between them, and the catchable
// signals are held from the first: a killed run leaves at most a name that the next run under
// the lock removes.
bool commit_replacement(IndexFile& file, const FileOps& ops) {
  bool done = file.final_mode == 0 || ops.change_mode(file.fd, file.final_mode) == 0;
  done = done && ops.sync(file.fd) == 0;
  if (!file.unnamed) {
    done = ops.close(file.fd) == 0 && done;
    file.fd = kNoFile;
  }
  if (done) hold_signals();
  if (done && file.unnamed)
    done = make_under_new_name(file, [&](const char* name) {
             return ops.link_unnamed(file.fd, file.directory_fd, name);
           }) == 0;
  bool renamed =
      done && ops.rename(file.directory_fd, file.temporary.c_str(), file.path.c_str()) == 0;
  // Only a plain file was chosen to be replaced, and the manual was read whole: a mount over
  // the index's name that the device did not show is written in place.
  if (done && !renamed && errno == EBUSY) {
    bool copied = copy_over_busy_index(file, ops);
    ops.remove(file.directory_fd, file.temporary.c_str());
    guard_temporary_file(nullptr);
    file.temporary.clear();
    if (file.fd != kNoFile) copied = ops.close(file.fd) == 0 && copied;
    file.fd = kNoFile;
    return copied;
  }
  done = renamed;
  if (!done && !file.temporary.empty()) ops.remove(file.directory_fd, file.temporary.c_str());
  guard_temporary_file(nullptr);
  file.temporary.clear();
  if (file.fd != kNoFile) done = ops.close(file.fd) == 0 && done;
  file.fd = kNoFile;
  // Renamed, the new index is in place; only the directory's sync makes the rename last, and a
  // directory that cannot be opened cannot be synced.
  return done && file.directory_fd != kNoFile && ops.sync_directory(file.directory_fd) == 0;
}

bool commit_in_place(IndexFile& file, const FileOps& ops) {
  bool done = !file.regular || (ops.truncate(file.fd, file.written) == 0 && ops.sync(file.fd) == 0);
  if (!done) remove_created(file, ops);
  done = ops.close(file.fd) == 0 && done;
  file.fd = kNoFile;
  return done;
}

// A plain file of one name, on its directory's device, or no file at all.
bool takes_new_file(bool exists, const FileStatus& old, const FileStatus& place) {
  return !exists || (old.regular && old.links == 1 && !mount_point(old, place));
}

IndexRefusal decide(const std::string& path, const std::string& directory, const FileStatus& manual,
                    const FileOps& ops, FileStatus& old, bool& exists, FileStatus& place) {
  exists = ops.path_status(path.c_str(), old) == 0;
  if ((!exists && errno != ENOENT) || ops.path_status(directory.c_str(), place) != 0)
    return IndexRefusal::kUnknown;
  if (!exists) return place.append_only ? IndexRefusal::kAppendOnlyDirectory : IndexRefusal::kNone;
  FileStatus target = old;
  if (old.symbolic_link) {
    if (!trusted_link(old, place)) return IndexRefusal::kForeignLink;
    // A missing target is made in place; one that is there is judged as the index would be.
    if (ops.target_status(path.c_str(), target) != 0)
      return errno == ENOENT ? IndexRefusal::kNone : IndexRefusal::kUnknown;
  }
  if (target.directory) return IndexRefusal::kDirectory;
  if (same_file(target, manual)) return IndexRefusal::kTheManual;
  if (target.read_only) return IndexRefusal::kReadOnly;
  if (unchangeable(target)) return IndexRefusal::kUnchangeable;
  // A directory that takes new names but lets none be renamed or removed would keep every new
  // file of every run.
  if (takes_new_file(exists, old, place) && place.append_only)
    return IndexRefusal::kAppendOnlyDirectory;
  return IndexRefusal::kNone;
}

}  // namespace

IndexRefusal index_refusal(const std::string& path, const std::string& directory,
                           const FileStatus& manual, const FileOps& ops) {
  // A table for reading and writing alone tells nothing of the files.
  if (ops.path_status == nullptr || ops.target_status == nullptr) return IndexRefusal::kNone;
  FileStatus old, place;
  bool exists = false;
  return decide(path, directory, manual, ops, old, exists, place);
}

bool open_index_file(IndexFile& file, const std::string& path, const std::string& directory,
                     const FileStatus& manual, const FileOps& ops) {
  file = IndexFile();
  file.path = path;
  file.directory = directory;
  file.manual = manual;
  file.directory_fd = ops.open_directory(directory.c_str());
  // A directory that this user may write but not read can be neither locked nor synced; the
  // run goes on, and says at its end that the directory was not synced.
  if (file.directory_fd == kNoFile && !directory_refuses(errno)) return false;
  FileStatus old, place;
  bool exists = false;
  bool refused = decide(path, directory, manual, ops, old, exists, place) != IndexRefusal::kNone;
  bool replaceable = !refused && takes_new_file(exists, old, place);
  if (!refused && replaceable) {
    Replacement made = make_replacement(file, exists ? &old : nullptr, ops);
    if (made == Replacement::kMade) return true;
    // With no index there yet, the directory that refuses a new file refuses it in place too.
    refused = made == Replacement::kRefused || (made == Replacement::kNoNewFile && !exists);
  }
  if (!refused && open_in_place(file, exists, false, ops)) return true;
  release_directory(file, ops);
  return false;
}

bool lock_index_file(IndexFile& file, const FileOps& ops, const std::function<void()>& waiting) {
  bool said = false;
  if (!file.locked && file.directory_fd != kNoFile)
    file.locked = wait_for_lock(file.directory_fd, ops, said, waiting);
  if (file.locked) remove_abandoned_files(file, ops);
  if (file.deferred && !open_in_place(file, false, true, ops)) return false;
  // Another run may write the same file in place through another directory.
  if (!file.replacing && file.fd != kNoFile) wait_for_lock(file.fd, ops, said, waiting);
  return true;
}

bool index_directory_unchanged(const IndexFile& file, const FileOps& ops) {
  if (file.directory_fd == kNoFile) return true;
  FileStatus opened, named;
  return ops.status(file.directory_fd, opened) == 0 &&
         ops.target_status(file.directory.c_str(), named) == 0 && same_file(opened, named);
}

bool commit_index_file(IndexFile& file, const FileOps& ops) {
  bool done = file.replacing ? commit_replacement(file, ops) : commit_in_place(file, ops);
  release_directory(file, ops);
  return done;
}

void discard_index_file(IndexFile& file, const FileOps& ops) {
  if (file.fd != kNoFile) {
    if (!file.replacing && file.regular && file.changed) ops.truncate(file.fd, file.written);
    remove_created(file, ops);
    ops.close(file.fd);
  }
  file.fd = kNoFile;
  if (!file.temporary.empty()) {
    ops.remove(file.directory_fd, file.temporary.c_str());
    guard_temporary_file(nullptr);
    file.temporary.clear();
  }
  release_directory(file, ops);
}
