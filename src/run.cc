#include "run.h"

#include <string>
#include <string_view>

#include "console.h"
#include "environment.h"
#include "index_entry.h"
#include "index_stream.h"
#include "index_writer.h"
#include "manual_files.h"
#include "manual_scanner.h"
#include "manual_stream.h"
#include "messages.h"
#include "path.h"

int run(const char* const* environment, const FileOps& ops) {
  EntryTable table;
  const MessageEncoding encoding = console_message_encoding(environment);
  const char* directory = find_environment_value(environment, kDirectoryVariable);
  if (directory == nullptr) {
    write_message(ops, encoding, kMessageManNotSet);
    return kExitNoManual;
  }
  ManualStream manual;
  if (!open_manual(manual, join_path(directory, kManualFileName).c_str(), ops)) {
    write_message(ops, encoding, kMessageManualNotFound);
    return kExitNoManual;
  }
  IndexStream index;
  if (!open_index(index, join_path(directory, kIndexFileName).c_str(), ops)) {
    write_message(ops, encoding, kMessageIndexNotCreated);
    return kExitNoIndex;
  }
  int16_t final_line_counter = scan_manual(manual, table);
  assign_last_lines(table, final_line_counter);
  sort_entries_by_name(table);
  write_index(table, index);
  write_count_report(ops, encoding, table.count);
  close_manual(manual);
  return close_index(index) ? kExitSuccess : kExitIndexNotWritten;
}
