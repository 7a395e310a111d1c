// Manual text shown to a user whose messages are UTF-8. Platform code: the C library's iconv
// on POSIX, the system's code page 932 on Windows.
#pragma once

#include <string>
#include <string_view>

// Shift-JIS (code page 932) text in UTF-8; a byte that does not convert, alone or as the lead
// of its character, is shown as \xHH and the conversion goes on after it.
std::string shift_jis_to_utf8(std::string_view text);

// "\xHH", with capital hexadecimal digits.
void append_escaped_byte(std::string& out, unsigned char byte);
