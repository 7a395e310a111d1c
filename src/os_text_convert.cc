/*
 * Spells a byte as visible text through a digit table.
 */
#include "os_text_convert.h"

namespace {
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr unsigned kNibble = 4;
constexpr unsigned kNibbleMask = 0x0F;
}  // namespace

void append_escaped_byte(std::string& out, unsigned char byte) {
  out += "\\x";
  // 0x8A gives '8', then 'A'; unsigned keeps the index under 16.
  out += kHexDigits[byte >> kNibble];
  out += kHexDigits[byte & kNibbleMask];
}
