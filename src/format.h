// The manual's format and the index's: every fixed byte and limit by which their lines are
// known, defined here once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The bytes of a DOS text file: a line ends at its LF, a CR is dropped wherever it stands,
// and a 0x1A ends the text.
inline constexpr char kLineFeed = '\n';
inline constexpr char kCarriageReturn = '\r';
inline constexpr char kEndOfText = '\x1A';
// How DOS ended a line in a file: the index's line end, and that of messages in Shift-JIS.
inline constexpr std::string_view kDosLineEnd = "\r\n";

// The manual is read in line reads of at most this many bytes; a longer line takes several.
inline constexpr size_t kLineReadBytes = 80;

// A header line begins a page.
inline constexpr std::string_view kHeaderPrefix = "ZOT";
// An entry marker line holds the first character of the marker word 名前 at bytes 2 and 3.
inline constexpr size_t kMarkerOffset = 2;
inline constexpr unsigned char kMarkerLead = 0x96;
inline constexpr unsigned char kMarkerTrail = 0xBC;

// The names line: headwords separated by spaces and commas, then a hyphen-minus, one byte
// and the summary; a continuation line begins with a space.
inline constexpr char kSpace = ' ';
inline constexpr char kComma = ',';
inline constexpr char kHyphen = '-';

// What a block was made for: as many headwords and names bytes as the DOS tables held. More
// are kept; --check says so.
inline constexpr size_t kBlockHeadwords = 50;
inline constexpr size_t kNamesTextMax = 1023;

// The first line read whose 16-bit number is negative.
inline constexpr uint64_t kFirstNegativeLine = 32768;
