/*
 * Steps over whole characters from the text's start to find how much fits, then copies that.
 */
#include "scan_field_copy.h"

#include <cstring>

namespace {

bool is_lead_byte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

size_t fitting_prefix(std::string_view text, size_t room) {
  if (text.size() <= room) return text.size();
  size_t size = 0;
  for (;;) {
    size_t width = is_lead_byte(static_cast<unsigned char>(text[size])) ? 2 : 1;
    // With room 2, bytes 41 83 41 give 1: the pair would end at 3.
    if (size + width > room) return size;
    size += width;
  }
}

}  // namespace

bool copy_to_field(std::string_view text, char* field, size_t field_size) {
  // field_size must be at least 1, or the subtraction wraps.
  size_t size = fitting_prefix(text, field_size - 1);
  if (size > 0) std::memcpy(field, text.data(), size);
  field[size] = '\0';
  return size < text.size();
}
