#pragma once

#include <cstddef>
#include <string_view>

// Copies text into a NUL-terminated field of field_size bytes. Text that does not fit is cut
// before the first character that would not fit whole, so no Shift-JIS double-byte character
// is ever split. Returns whether the text was cut.
bool copy_to_field(std::string_view text, char* field, size_t field_size);
