// What the utility says on standard error: fixed Shift-JIS bytes, each line ending in CR LF.
#pragma once

#include <cstddef>
#include <string_view>

#include "os_file.h"

using namespace std::string_view_literals;

// "環境変数 MAN をセットしてください": MAN is not set.
inline constexpr std::string_view kMessageManNotSet =
    "\x8A\xC2\x8B\xAB\x95\xCF\x90\x94\x20\x4D\x41\x4E\x20\x82\xF0\x83\x5A\x83\x62\x83\x67\x82\xB5"
    "\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2"sv;
// "ファイルが見つかりません": the manual cannot be opened.
inline constexpr std::string_view kMessageManualNotFound =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9"
    "\x82\xF1"sv;
// "ファイルが作れません": the index cannot be opened for writing.
inline constexpr std::string_view kMessageIndexNotCreated =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x8D\xEC\x82\xEA\x82\xDC\x82\xB9\x82\xF1"sv;
// "種類の見出し語を発見しました", after the number of headwords found.
inline constexpr std::string_view kMessageCountReport =
    "\x8E\xED\x97\xDE\x82\xCC\x8C\xA9\x8F\x6F\x82\xB5\x8C\xEA\x82\xF0\x94\xAD\x8C\xA9\x82\xB5\x82"
    "\xDC\x82\xB5\x82\xBD"sv;

// The result is not looked at: there is nowhere left to report a failure to.
void write_message(const FileOps& ops, std::string_view message);
void write_count_report(const FileOps& ops, size_t count);
