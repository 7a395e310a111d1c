#include "run.h"

#include <new>
#include <string>
#include <string_view>

#include "format_entry.h"
#include "format_files.h"
#include "format_messages.h"
#include "index_stream.h"
#include "index_writer.h"
#include "order.h"
#include "os_console.h"
#include "os_environment.h"
#include "os_path.h"
#include "os_processors.h"
#include "scan_driver.h"
#include "scan_plan.h"
#include "stream.h"

namespace {

// The same file, with the same contents as far as its status tells. An editor that saves by
// renaming a new file over the manual leaves the open one as it was. A FIFO or a device has
// no version to keep: it is read once, in order, and its times move with every write to it.
bool same_version(const FileStatus& a, const FileStatus& b) {
  if (a.device != b.device || a.file != b.file) return false;
  return !a.regular || (a.size == b.size && a.modified == b.modified);
}

// Under the index's lock, the manual's name still leads to the file that was read: a run that
// started later on a new manual, and has already written its index, is not undone by this one.
// A FIFO or a device is not opened again, since opening it could wait or read other bytes.
bool still_the_manual(const std::string& path, const FileStatus& opened, const FileOps& ops) {
  if (!opened.regular) return true;
  int fd = ops.open_for_reading(path.c_str());
  if (fd == kNoFile) return false;
  FileStatus now;
  bool same = ops.status(fd, now) == 0 && now.device == opened.device && now.file == opened.file;
  ops.close(fd);
  return same;
}

// From the open files to the exit status. The index is complete only when the scan read the
// manual to its end, the manual did not change meanwhile, and every byte of the index reached
// its place; nothing of the index changes before that is known of the manual.
int build_index(ManualStream& manual, const ScanPlan& plan, const std::string& manual_path,
                const FileStatus& opened, IndexStream& index, MessageEncoding encoding,
                const FileOps& ops) {
  EntryTable table;
  int16_t final_line_counter = scan_planned(manual, plan, table);
  FileStatus scanned;
  bool whole =
      !manual.read_failed && ops.status(manual.fd, scanned) == 0 && same_version(opened, scanned);
  close_manual(manual);
  write_count_report(ops, encoding, table.count);
  if (!whole) {
    discard_index(index);
    return kExitIndexNotWritten;
  }
  assign_last_lines(table, final_line_counter);
  sort_entries_by_name(table);
  if (!lock_index(index, [&] { write_message(ops, encoding, kMessageWaitingForLock); })) {
    write_message(ops, encoding, kMessageIndexNotCreated);
    return kExitNoIndex;
  }
  if (!still_the_manual(manual_path, opened, ops) || !index_directory_unchanged(index)) {
    discard_index(index);
    return kExitIndexNotWritten;
  }
  write_index(table, index);
  return close_index(index) ? kExitSuccess : kExitIndexNotWritten;
}

int open_and_build(const char* directory, const char* const* environment, MessageEncoding encoding,
                   const FileOps& ops) {
  ManualStream manual;
  const std::string manual_path = join_path(directory, kManualFileName);
  if (!open_manual(manual, manual_path.c_str(), ops)) {
    // Out of descriptors or memory, the manual is neither missing nor unreadable, and no
    // message says what happened.
    if (!manual_missing_or_unreadable(manual.open_error)) return kExitIndexNotWritten;
    write_message(ops, encoding, kMessageManualNotFound);
    return kExitNoManual;
  }
  const ScanPlan plan =
      plan_scan(manual.regular_size, ops.pread != nullptr, usable_processors(), environment);
  FileStatus manual_status;
  IndexStream index;
  if (ops.status(manual.fd, manual_status) != 0 ||
      !open_index(index, join_path(directory, kIndexFileName), join_path(directory, ""),
                  manual_status, ops)) {
    write_message(ops, encoding, kMessageIndexNotCreated);
    return kExitNoIndex;
  }
  return build_index(manual, plan, manual_path, manual_status, index, encoding, ops);
}

}  // namespace

const char* find_manual_directory(const char* const* environment, const FileOps& ops,
                                  MessageEncoding encoding) {
  const char* directory = find_environment_value(environment, kDirectoryVariable);
  if (directory == nullptr) write_message(ops, encoding, kMessageManNotSet);
  return directory;
}

int run(const char* const* environment, const FileOps& ops) {
  const MessageEncoding encoding = console_message_encoding(environment);
  const char* directory = find_manual_directory(environment, ops, encoding);
  if (directory == nullptr) return kExitNoManual;
  // Memory that runs out while the table or a names text grows ends the run here: the
  // streams' destructors have closed the files and removed the temporary one.
  try {
    return open_and_build(directory, environment, encoding, ops);
  } catch (const std::bad_alloc&) {
    return kExitIndexNotWritten;
  }
}
