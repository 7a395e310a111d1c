// The console's code page is the user's choice there (chcp 65001 or 932), not the locale's.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>

#include "os_console.h"
#include "os_file.h"

const std::string_view kConsoleLineEnd = "\r\n";
const bool kSlashQuestionIsHelp = true;

MessageEncoding console_message_encoding(const char* const*) {
  return GetConsoleOutputCP() == CP_UTF8 ? MessageEncoding::kUtf8 : MessageEncoding::kShiftJis;
}

// A console takes UTF-16 text through WriteConsoleW and shows it in its own font whatever its
// code page, where the same bytes through WriteFile are read in that code page: Shift-JIS
// under 437 or 1252 is garbled. GetConsoleMode succeeds only on a console handle, so a
// redirected standard error (a file, a pipe) keeps its bytes.
bool write_console_error_line(std::string_view utf8_text) {
  HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (console == nullptr || console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode))
    return false;
  std::string line(utf8_text);
  line.append("\r\n");
  const int size = static_cast<int>(line.size());
  const int wide_size = MultiByteToWideChar(CP_UTF8, 0, line.data(), size, nullptr, 0);
  if (wide_size <= 0) return false;
  std::wstring wide(static_cast<size_t>(wide_size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, line.data(), size, wide.data(), wide_size);
  // A console may take part of the text at a time; a failed write loses the message, as a
  // failed write to standard error does anywhere.
  for (size_t at = 0; at < wide.size();) {
    DWORD written = 0;
    DWORD left = static_cast<DWORD>(wide.size() - at);
    if (!WriteConsoleW(console, wide.data() + at, left, &written, nullptr) || written == 0) break;
    at += written;
  }
  return true;
}

void prepare_standard_output() {
  _setmode(kStandardOutput, _O_BINARY);
}
