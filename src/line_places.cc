#include "line_places.h"

#include <cstring>

#include "manual_scanner.h"

namespace {
constexpr char kLineFeed = '\n';
}

uint64_t place_line_reads(ManualStream& manual, std::vector<LinePlace>& places) {
  LineBuffer buffer;
  LineRead line_read = 0;
  uint64_t physical_line = 1;
  size_t next = 0;
  while (size_t size = read_line(buffer, manual)) {
    for (; next < places.size() && places[next].line_read == line_read; ++next) {
      places[next].physical_line = physical_line;
      places[next].holds_nul = std::memchr(buffer, '\0', size) != nullptr;
    }
    if (buffer[size - 1] == kLineFeed) ++physical_line;
    ++line_read;
  }
  for (; next < places.size(); ++next) places[next].physical_line = physical_line;
  return physical_line;
}
