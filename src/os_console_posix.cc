#include "os_console.h"
#include "os_locale.h"

const std::string_view kConsoleLineEnd = "\n";
const bool kSlashQuestionIsHelp = false;  // "/?" may be a file name here

MessageEncoding console_message_encoding(const char* const* environment) {
  return locale_is_utf8(environment) ? MessageEncoding::kUtf8 : MessageEncoding::kShiftJis;
}

void prepare_standard_output() {}

// A terminal here takes bytes: the locale has already chosen them.
bool write_console_error_line(std::string_view) {
  return false;
}

std::string console_path(std::string_view path, MessageEncoding) {
  return std::string(path);
}

std::string argument_path(std::string_view argument) {
  return std::string(argument);
}
