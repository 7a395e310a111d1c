// What the user's console reads: the encoding of the messages and how a line of English text
// ends. Platform code: the POSIX answer comes from the locale, the Windows one from the console.
#pragma once

#include <string>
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

// A path as a report line shows it, in the messages' encoding, so that the line has one. On
// POSIX a path's bytes are already the locale's, and stay as they are: they name the file. On
// Windows, where paths are UTF-8 here, Shift-JIS messages get the path in code page 932, a
// character it lacks shown as \xHH for each of its bytes.
std::string console_path(std::string_view path, MessageEncoding encoding);

// A path given as an argument, as the file calls take paths: on POSIX its bytes; on Windows,
// whose arguments come in the ANSI code page, in UTF-8 as the environment's are.
std::string argument_path(std::string_view argument);

// Whether "/?" asks for the help, as it does of every Windows command.
extern const bool kSlashQuestionIsHelp;

// LF, or CR LF on Windows, for the usage texts.
extern const std::string_view kConsoleLineEnd;

// Standard output takes our bytes as they stand: where the system would translate it, it is
// told not to.
void prepare_standard_output();
