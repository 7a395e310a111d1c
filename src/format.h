// The manual's format and the index's: every fixed byte and limit by which their lines are
// known, and the tests of what a line or a byte is, defined here once. Nothing of ours is
// included, so that every part, the platform's too, may use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Whether a byte opens a double-byte character of Shift-JIS (code page 932): the byte after
// it is the character's second, whatever it is.
constexpr bool is_shift_jis_lead(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// A header line begins a page.
inline constexpr std::string_view kHeaderPrefix = "ZOT";
// An entry marker line holds the first character of the marker word 名前 at bytes 2 and 3.
inline constexpr size_t kMarkerOffset = 2;
inline constexpr unsigned char kMarkerLead = 0x96;
inline constexpr unsigned char kMarkerTrail = 0xBC;
// The bytes of a line read that tell whether it is either.
inline constexpr size_t kMarkerEnd = kMarkerOffset + 2;

// Whether the size bytes of a line read at bytes, with or without the LF that ends it, make a
// header line, or an entry marker line. An LF equals no byte tested, so either gives the same.
// A faster test elsewhere (a word or a vector of the block at once) gives what these give.
inline bool is_header_line(const char* bytes, size_t size) {
  return size >= kHeaderPrefix.size() &&
         std::memcmp(bytes, kHeaderPrefix.data(), kHeaderPrefix.size()) == 0;
}
// Whether the marker's character stands at byte at of a line read's size bytes: an entry
// marker line has it at kMarkerOffset, a line one byte off beside it.
constexpr bool is_marker_at(const char* bytes, size_t size, size_t at) {
  return size >= at + 2 && static_cast<unsigned char>(bytes[at]) == kMarkerLead &&
         static_cast<unsigned char>(bytes[at + 1]) == kMarkerTrail;
}
inline bool is_entry_marker_line(const char* bytes, size_t size) {
  return is_marker_at(bytes, size, kMarkerOffset);
}

// The line read after an entry marker line is skipped; the one after it is the names line.
inline constexpr size_t kNamesLineAfterMarker = 2;

// The names line: four bytes of indentation, headwords separated by spaces and commas, then
// a hyphen-minus, one byte and the summary. A continuation line begins with a space, and its
// text past the same indentation goes on the names line's.
inline constexpr size_t kNamesIndent = 4;
inline constexpr char kSpace = ' ';
inline constexpr char kComma = ',';
inline constexpr char kHyphen = '-';
// The summary begins two bytes after the hyphen-minus: the byte between is not looked at.
inline constexpr size_t kSummaryGap = 2;

// Between two headwords: spaces and commas, any number of them.
constexpr bool is_separator(char byte) {
  return byte == kSpace || byte == kComma;
}

// What a block was made for: as many headwords and names bytes as the DOS tables held. More
// are kept; --check says so.
inline constexpr size_t kBlockHeadwords = 50;
inline constexpr size_t kNamesTextMax = 1023;

// The first line read whose 16-bit number is negative.
inline constexpr uint64_t kFirstNegativeLine = 32768;
