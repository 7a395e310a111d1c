// The console's code page is the user's choice there (chcp 65001 or 932), not the locale's.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "os_console.h"
#include "os_file.h"
#include "os_text_convert.h"

namespace {

constexpr UINT kShiftJisCodePage = 932;
constexpr unsigned char kFirstNonAscii = 0x80;
constexpr unsigned char kFirstLeadOfTwo = 0xC0;
constexpr unsigned char kFirstLeadOfThree = 0xE0;
constexpr unsigned char kFirstLeadOfFour = 0xF0;
constexpr int kMaxWide = 2;      // a character is one UTF-16 unit, or two
constexpr int kMaxShiftJis = 2;  // and one or two bytes of code page 932

// The bytes of the UTF-8 character that starts with byte, or 1 for a byte that starts none.
size_t utf8_character_size(unsigned char byte) {
  if (byte >= kFirstLeadOfFour) return 4;
  if (byte >= kFirstLeadOfThree) return 3;
  if (byte >= kFirstLeadOfTwo) return 2;
  return 1;
}

// One UTF-8 character in code page 932; false when the code page has none for it.
bool to_shift_jis(std::string_view character, std::string& out) {
  wchar_t wide[kMaxWide];
  int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, character.data(),
                                  static_cast<int>(character.size()), wide, kMaxWide);
  if (units <= 0) return false;
  char bytes[kMaxShiftJis];
  BOOL lost = FALSE;
  int size = WideCharToMultiByte(kShiftJisCodePage, WC_NO_BEST_FIT_CHARS, wide, units, bytes,
                                 kMaxShiftJis, nullptr, &lost);
  if (size <= 0 || lost) return false;
  out.append(bytes, static_cast<size_t>(size));
  return true;
}

}  // namespace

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

std::string console_path(std::string_view path, MessageEncoding encoding) {
  if (encoding == MessageEncoding::kUtf8) return std::string(path);
  std::string out;
  for (size_t at = 0; at < path.size();) {
    auto byte = static_cast<unsigned char>(path[at]);
    if (byte < kFirstNonAscii) {
      out += path[at++];
      continue;
    }
    size_t size = std::min(utf8_character_size(byte), path.size() - at);
    std::string_view character = path.substr(at, size);
    if (!to_shift_jis(character, out))
      for (char lost : character) append_escaped_byte(out, static_cast<unsigned char>(lost));
    at += size;
  }
  return out;
}

std::string argument_path(std::string_view argument) {
  if (argument.empty()) return {};
  const int size = static_cast<int>(argument.size());
  const int wide_size = MultiByteToWideChar(CP_ACP, 0, argument.data(), size, nullptr, 0);
  if (wide_size <= 0) return std::string(argument);
  std::wstring wide(static_cast<size_t>(wide_size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, argument.data(), size, wide.data(), wide_size);
  const int utf8_size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, nullptr, 0, nullptr, nullptr);
  if (utf8_size <= 0) return std::string(argument);
  std::string utf8(static_cast<size_t>(utf8_size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, utf8.data(), utf8_size, nullptr, nullptr);
  return utf8;
}
