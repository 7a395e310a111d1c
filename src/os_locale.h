// The user's locale, as the environment names it: whether messages are written in UTF-8.
#pragma once

// Whether the locale that the environment names uses UTF-8 for its characters: the first of
// LC_ALL, LC_CTYPE and LANG that is set and not empty decides, as the C library would, and its
// codeset (after the '.', before any '@'; the whole value when it has no '.') is UTF-8 in any
// spelling: ja_JP.UTF-8, C.UTF-8, en_US.utf8, a bare UTF-8 or utf8. No locale, C, POSIX or any
// other codeset is not UTF-8.
bool locale_is_utf8(const char* const* environment);
