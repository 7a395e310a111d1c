// The bytes by which the manual's lines are known.
#pragma once

#include <cstddef>
#include <string_view>

// A header line begins a page.
inline constexpr std::string_view kHeaderPrefix = "ZOT";
// An entry marker line holds the first character of the marker word 名前 at bytes 2 and 3.
inline constexpr size_t kMarkerOffset = 2;
inline constexpr unsigned char kMarkerLead = 0x96;
inline constexpr unsigned char kMarkerTrail = 0xBC;
