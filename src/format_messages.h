// What the utility says on standard error. Each text is kept in both encodings a user's console
// may read: the original Shift-JIS bytes, written with CR LF, and the same text in UTF-8,
// written with LF alone. Nothing is converted at run time, but for a Windows console, which is
// given the UTF-8 form as the UTF-16 text it takes.
#pragma once

#include <cstddef>
#include <string_view>

#include "os_console.h"
#include "os_file.h"

using namespace std::string_view_literals;

struct Message {
  std::string_view shift_jis;
  std::string_view utf8;
};

// "環境変数 MAN をセットしてください": MAN is not set.
inline constexpr Message kMessageManNotSet = {
    "\x8A\xC2\x8B\xAB\x95\xCF\x90\x94\x20\x4D\x41\x4E\x20\x82\xF0\x83\x5A\x83\x62\x83\x67\x82\xB5"
    "\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2"sv,
    "\xE7\x92\xB0\xE5\xA2\x83\xE5\xA4\x89\xE6\x95\xB0\x20\x4D\x41\x4E\x20\xE3\x82\x92\xE3\x82\xBB"
    "\xE3\x83\x83\xE3\x83\x88\xE3\x81\x97\xE3\x81\xA6\xE3\x81\x8F\xE3\x81\xA0\xE3\x81\x95\xE3\x81"
    "\x84"sv,
};
// "ファイルが見つかりません": the manual cannot be opened.
inline constexpr Message kMessageManualNotFound = {
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9"
    "\x82\xF1"sv,
    "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x81\x8C\xE8\xA6\x8B\xE3\x81\xA4\xE3\x81"
    "\x8B\xE3\x82\x8A\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93"sv,
};
// "ファイルが作れません": the index cannot be opened for writing.
inline constexpr Message kMessageIndexNotCreated = {
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x8D\xEC\x82\xEA\x82\xDC\x82\xB9\x82\xF1"sv,
    "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x81\x8C\xE4\xBD\x9C\xE3\x82\x8C\xE3\x81"
    "\xBE\xE3\x81\x9B\xE3\x82\x93"sv,
};
// "種類の見出し語を発見しました", after the number of headwords found.
inline constexpr Message kMessageCountReport = {
    "\x8E\xED\x97\xDE\x82\xCC\x8C\xA9\x8F\x6F\x82\xB5\x8C\xEA\x82\xF0\x94\xAD\x8C\xA9\x82\xB5\x82"
    "\xDC\x82\xB5\x82\xBD"sv,
    "\xE7\xA8\xAE\xE9\xA1\x9E\xE3\x81\xAE\xE8\xA6\x8B\xE5\x87\xBA\xE3\x81\x97\xE8\xAA\x9E\xE3\x82"
    "\x92\xE7\x99\xBA\xE8\xA6\x8B\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F"sv,
};

// The message's text and line end in the given encoding.
std::string_view message_text(const Message& message, MessageEncoding encoding);
std::string_view message_line_end(MessageEncoding encoding);

// The result is not looked at: there is nowhere left to report a failure to.
void write_message(const FileOps& ops, MessageEncoding encoding, const Message& message);
void write_count_report(const FileOps& ops, MessageEncoding encoding, size_t count);
