// What the user's console reads: the encoding of the messages and how a line of English text
// ends. Platform code: the POSIX answer comes from the locale, the Windows one from the console.
#pragma once

#include <string_view>

// The two encodings the messages are kept in.
enum class MessageEncoding {
  kShiftJis,  // each line ends in CR LF, as on DOS
  kUtf8,      // each line ends in LF
};

// UTF-8 on POSIX when the locale named in `environment` is UTF-8, and on Windows when the
// console's output code page is UTF-8 (65001); otherwise Shift-JIS.
MessageEncoding console_message_encoding(const char* const* environment);

// Where standard error is a console that takes text rather than bytes (on Windows), writes
// the line there, converted from the UTF-8 text given, and returns true: it reads the same
// under any code page. Otherwise, standard error redirected or on POSIX, false: the caller
// writes the bytes.
bool write_console_error_line(std::string_view utf8_text);

// Whether "/?" asks for the help, as it does of every Windows command.
extern const bool kSlashQuestionIsHelp;

// LF, or CR LF on Windows, for the usage texts.
extern const std::string_view kConsoleLineEnd;

// Standard output takes our bytes as they stand: where the system would translate it, it is
// told not to.
void prepare_standard_output();
