/*
 * Walks text from its start to find the cut, then copies and terminates it.
 */
#include "scan_field_copy.h"

#include <cstring>

#include "format.h"

namespace {

size_t fitting_prefix(std::string_view text, size_t room) {
  if (text.size() <= room) return text.size();
  size_t size = 0;
  // No end test is needed: size never passes room, which is below text.size() here.
  for (;;) {
    size_t width = is_shift_jis_lead(static_cast<unsigned char>(text[size])) ? 2 : 1;
    if (size + width > room) return size;
    size += width;
  }
}

}  // namespace

// field_size must be at least 1.
bool copy_to_field(std::string_view text, char* field, size_t field_size) {
  size_t size = fitting_prefix(text, field_size - 1);
  if (size > 0) std::memcpy(field, text.data(), size);
  field[size] = '\0';
  return size < text.size();
}
