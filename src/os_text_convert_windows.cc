#include <windows.h>

#include <cstddef>

#include "format.h"
#include "os_text_convert.h"

namespace {

constexpr UINT kShiftJisCodePage = 932;
constexpr unsigned char kFirstNonAscii = 0x80;
constexpr int kMaxWide = 2;  // a character of code page 932 is one UTF-16 unit, or two
constexpr int kMaxUtf8 = 8;

// One character of size bytes to UTF-8; false when the code page has none there.
bool convert_character(const char* character, int size, std::string& out) {
  wchar_t wide[kMaxWide];
  int units =
      MultiByteToWideChar(kShiftJisCodePage, MB_ERR_INVALID_CHARS, character, size, wide, kMaxWide);
  if (units <= 0) return false;
  char utf8[kMaxUtf8];
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, units, utf8, kMaxUtf8, nullptr, nullptr);
  if (bytes <= 0) return false;
  out.append(utf8, static_cast<size_t>(bytes));
  return true;
}

}  // namespace

std::string shift_jis_to_utf8(std::string_view text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    auto byte = static_cast<unsigned char>(text[at]);
    if (byte < kFirstNonAscii) {
      out += text[at++];
      continue;
    }
    int size = is_shift_jis_lead(byte) && at + 1 < text.size() ? 2 : 1;
    if (convert_character(text.data() + at, size, out)) {
      at += static_cast<size_t>(size);
    } else {
      append_escaped_byte(out, byte);
      ++at;
    }
  }
  return out;
}
