/*
 * Picks UTF-8 or Shift-JIS messages by the locale; standard output needs no preparation, since
 * POSIX translates no line ends.
 */
#include "console.h"
#include "locale_charset.h"

const std::string_view kConsoleLineEnd = "\n";

MessageEncoding console_message_encoding(const char* const* environment) {
  return locale_is_utf8(environment) ? MessageEncoding::kUtf8 : MessageEncoding::kShiftJis;
}

void prepare_standard_output() {}
