// Where the manual and its index are: the directory that MAN names, and two fixed names in it.
#pragma once

#include <string_view>

inline constexpr std::string_view kDirectoryVariable = "MAN";
inline constexpr std::string_view kManualFileName = "ZOTK41.MAN";
inline constexpr std::string_view kIndexFileName = "ZOTKMAN.IDX";
