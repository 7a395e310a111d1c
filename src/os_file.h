// Files, the process environment and the path separator. The platform layer (src/os_*) is the
// only code that calls the operating system; of it, the calls on files go through the FileOps
// table below, the seam where tests make the system fail, while the processors, the console
// and the text conversion call the system directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr int kNoFile = -1;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// What the index is decided on: where a file is, what kind it is and what a replacement must
// keep of it.
struct FileStatus {
  bool directory = false;
  bool regular = false;
  bool symbolic_link = false;  // the path itself is a link (path_status only)
  bool read_only = false;      // no write bit for anyone, or the read-only attribute
  bool immutable = false;      // no change of any kind, even by its owner (POSIX only)
  bool append_only = false;    // only added to: never cut, renamed over or removed from
  uint64_t links = 1;
  uint64_t device = 0;  // the volume on Windows
  uint64_t file = 0;    // the inode, or the file index on Windows
  unsigned mode = 0;    // permission bits; owner and group mean something on POSIX only
  unsigned owner = 0;
  unsigned group = 0;
  uint64_t size = 0;
  int64_t modified = 0;  // the last change of the contents, in nanoseconds
};

// Every call the run makes on files goes through this table, so that tests can make the
// system fail; each behaves as its POSIX namesake (-1 and errno on failure). The members past
// close have the system's functions in kSystemFileOps; a table for reading and writing alone
// may leave them out. A `directory` beside a path is a descriptor of open_directory that the
// path's last component is taken in, so that a directory put in the path's place since it was
// opened is never used; kNoFile goes by the path alone, as Windows always does.
struct FileOps {
  long (*read)(int fd, void* buffer, size_t size);
  long (*write)(int fd, const void* data, size_t size);
  int (*close)(int fd);
  // An existing file, not a directory, that its permission bits let someone read, for
  // reading; -1 otherwise, with errno EACCES where the file is there but refused.
  int (*open_for_reading)(const char* path) = nullptr;
  // A new file only (EEXIST when the name is taken), for writing, readable by its owner alone.
  int (*create)(int directory, const char* path) = nullptr;
  // For writing, not truncated. Where `create` is set, the missing target of a symbolic link
  // is created as open(O_CREAT, 0666) would create it, and `created` is set to its path;
  // otherwise a missing file is ENOENT.
  int (*open_in_place)(const char* path, bool create, std::string* created) = nullptr;
  int (*truncate)(int fd, uint64_t length) = nullptr;
  int (*status)(int fd, FileStatus& status) = nullptr;
  int (*path_status)(const char* path, FileStatus& status) = nullptr;    // a link not followed
  int (*target_status)(const char* path, FileStatus& status) = nullptr;  // links followed
  int (*change_owner)(int fd, unsigned owner, unsigned group) = nullptr;
  int (*change_mode)(int fd, unsigned mode) = nullptr;
  // Replacing `to`; both names are in the same directory.
  int (*rename)(int directory, const char* from, const char* to) = nullptr;
  int (*remove)(int directory, const char* path) = nullptr;
  // The file's data and what it takes to read them back reach stable storage.
  int (*sync)(int fd) = nullptr;
  // The entries of a directory opened by open_directory reach stable storage; 0 where the
  // file system cannot sync a directory at all.
  int (*sync_directory)(int directory) = nullptr;
  // A file with no name in the directory, for writing, with the mode and access list that
  // open(O_CREAT, 0666) would give it there: nobody can open it before it has a name. -1 with
  // EOPNOTSUPP where the system has none.
  int (*create_unnamed)(int directory, const char* path) = nullptr;
  // Gives a file of create_unnamed a name (EEXIST when the name is taken).
  int (*link_unnamed)(int fd, int directory, const char* path) = nullptr;
  // The extended attributes of the file at `from` (an access control list is one) become
  // exactly those of fd; -1 when one of them cannot be copied or removed.
  int (*copy_attributes)(const char* from, int fd) = nullptr;
  // The directory itself, for its lock, its sync and its entries.
  int (*open_directory)(const char* directory) = nullptr;
  // Takes the exclusive advisory lock of the open file or directory, held until it is closed;
  // waits for it at most `milliseconds` (forever when negative), then fails with EWOULDBLOCK.
  // A signal that ends the process still ends it while it waits.
  int (*lock)(int fd, int milliseconds) = nullptr;
  // Calls `each` with the name of every entry of the open directory.
  int (*list_directory)(int directory, void (*each)(const char* name, void* context),
                        void* context) = nullptr;
  // Removes the regular file `name` of the open directory when no process holds its lock: the
  // run that made it is gone. -1 when it is kept.
  int (*remove_abandoned)(int directory, const char* name) = nullptr;
  // A read at offset, so that threads may share fd. Where it leaves the file's position is
  // not said: POSIX leaves it alone, while Windows moves it past the bytes read, and putting
  // it back would race with the other threads. So a descriptor read at offsets is never also
  // read in order: the scan chooses its slices before its first read, and the check opens
  // the manual anew to place its findings.
  long (*pread)(int fd, void* buffer, size_t size, uint64_t offset) = nullptr;
  // The size of a regular file; -1 for anything else (a FIFO, a device), which is read only
  // in order.
  long long (*regular_size)(int fd) = nullptr;
  // As open_for_reading, but only for a regular file, links followed; -1 otherwise, with errno
  // EISDIR for a directory and EINVAL for anything else that is there. A FIFO or a device is
  // never waited for, and none is opened unless it took the file's place while the call looked.
  int (*open_regular_for_reading)(const char* path) = nullptr;
};

extern const FileOps kSystemFileOps;
extern const char kPathSeparator;

const char* const* process_environment();

unsigned long process_id();

// A number no other process can guess, for the name of a temporary file.
uint64_t unpredictable_number();

// The permission bits a new file has always been given: 0666 less the umask.
unsigned new_file_mode();

// The user whose rights the process has, as the owner of a file tells it.
unsigned effective_user();

// Why open_for_reading failed, from its errno: the system ran out of descriptors or memory
// (false), or anything else, most often a file that is missing or that nobody may read (true).
bool manual_missing_or_unreadable(int error);

// Before anything else: each of descriptors 0, 1 and 2 that is closed is opened read-only on
// the null device, so that no file of the run takes its number and writes to it still fail; a
// broken pipe and a file size limit make writes fail instead of ending the process; standard error
// is written as its bytes, untranslated; and every signal that would end the process removes the
// temporary file first, except those that the caller ignores.
void prepare_process();

// From here to the exit, every signal that the process would catch is held and never acted on:
// the index is being put in place, and the run finishes and reports what it did.
void hold_signals();

// The temporary file that an interrupting signal removes before the process ends as the
// signal would; nullptr for none. The path must outlive its guard.
void guard_temporary_file(const char* path);

#if defined(__linux__)
#include <sys/types.h>

// The calls that copy_attributes makes, so that tests can make them fail.
struct AttributeCalls {
  ssize_t (*list)(const char* path, char* names, size_t size);
  ssize_t (*get)(const char* path, const char* name, void* value, size_t size);
  int (*set)(int fd, const char* name, const void* value, size_t size, int flags);
  ssize_t (*list_open)(int fd, char* names, size_t size);
  int (*remove_open)(int fd, const char* name);
};
int copy_attributes_with(const AttributeCalls& calls, const char* from, int fd);
#endif
