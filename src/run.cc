#include "run.h"

#include <new>
#include <string>
#include <string_view>

#include "console.h"
#include "environment.h"
#include "index_entry.h"
#include "index_stream.h"
#include "index_writer.h"
#include "manual_files.h"
#include "manual_scanner.h"
#include "manual_slices.h"
#include "manual_stream.h"
#include "messages.h"
#include "path.h"

namespace {

// The new index is written beside the old one under this name, the process and a number.
constexpr std::string_view kTemporaryFileName = ".ZOTKMAN.IDX.";

// From the open files to the exit status. The index is complete only when the scan read the
// manual to its end and every byte of the index reached its place.
int build_index(ManualStream& manual, IndexStream& index, MessageEncoding encoding,
                const FileOps& ops) {
  EntryTable table;
  int16_t final_line_counter = scan_manual(manual, table);
  assign_last_lines(table, final_line_counter);
  sort_entries_by_name(table);
  write_index(table, index);
  write_count_report(ops, encoding, table.count);
  close_manual(manual);
  if (manual.read_failed) {
    discard_index(index);
    return kExitIndexNotWritten;
  }
  return close_index(index) ? kExitSuccess : kExitIndexNotWritten;
}

int open_and_build(const char* directory, MessageEncoding encoding, const FileOps& ops,
                   size_t threads) {
  ManualStream manual;
  if (!open_manual(manual, join_path(directory, kManualFileName).c_str(), ops)) {
    write_message(ops, encoding, kMessageManualNotFound);
    return kExitNoManual;
  }
  manual.threads = threads;
  FileStatus manual_status;
  IndexStream index;
  if (ops.status(manual.fd, manual_status) != 0 ||
      !open_index(index, join_path(directory, kIndexFileName),
                  join_path(directory, kTemporaryFileName), manual_status, ops)) {
    write_message(ops, encoding, kMessageIndexNotCreated);
    return kExitNoIndex;
  }
  return build_index(manual, index, encoding, ops);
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
    return open_and_build(directory, encoding, ops, scan_threads(environment));
  } catch (const std::bad_alloc&) {
    return kExitIndexNotWritten;
  }
}
