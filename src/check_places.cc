#include "check_places.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "format.h"
#include "os_read_some.h"
#include "stream.h"

namespace {

constexpr size_t kReadSize = 64 * 1024;
constexpr LineRead kAtNoLine = static_cast<LineRead>(-1);

// The walk through the raw bytes, a line read at a time as the stream gives them.
struct Walk {
  ManualPlaces& places;
  size_t next_query = 0;
  size_t next_names = 0;
  LineRead line_read = 0;
  size_t in_read = 0;  // bytes of the line read so far
  FilePlace here = {1, 1};
  // Where the line read began, CRs before its first byte included: a finding about a whole
  // line stands at its first column, as an editor shows it.
  FilePlace read_start = {1, 1};
  LineRead last_nul_read = kAtNoLine;  // the names line whose NUL is already placed

  // Every query at or before the byte about to be taken stands here.
  void answer_up_to_here() {
    std::vector<PlaceQuery>& queries = places.queries;
    while (next_query < queries.size() && (queries[next_query].line_read < line_read ||
                                           (queries[next_query].line_read == line_read &&
                                            queries[next_query].offset <= in_read))) {
      PlaceQuery& query = queries[next_query++];
      query.place = query.line_read == line_read && query.offset == 0 ? read_start : here;
    }
  }
  void answer_all() {
    for (; next_query < places.queries.size(); ++next_query)
      places.queries[next_query].place = here;
  }
  // Whether the line read under way may hold a byte asked about or looked at.
  bool watched() {
    return (next_query < places.queries.size() &&
            places.queries[next_query].line_read <= line_read) ||
           in_names_line();
  }
  // A whole line read at once where nothing is asked about it: a line that starts a line read,
  // ends in an LF (or CR LF) within the block, holds no other CR and no 0x1A, and is at most one
  // line read long. Returns the bytes taken, or 0 where the line must go byte by byte.
  size_t take_plain_line(const char* bytes, size_t size) {
    if (in_read != 0 || watched()) return 0;
    const size_t span = std::min(size, kLineReadBytes + 1);  // the text, a CR and the LF
    const void* lf = std::memchr(bytes, kLineFeed, span);
    if (lf == nullptr) return 0;
    const size_t length = static_cast<size_t>(static_cast<const char*>(lf) - bytes) + 1;
    size_t before_line_end = length - 1;
    if (before_line_end > 0 && bytes[before_line_end - 1] == kCarriageReturn) --before_line_end;
    if (before_line_end + 1 > kLineReadBytes ||
        std::memchr(bytes, kCarriageReturn, before_line_end) != nullptr ||
        std::memchr(bytes, kEndOfText, length) != nullptr)
      return 0;
    ++line_read;
    ++here.line;
    here.column = 1;
    read_start = here;
    return length;
  }
  bool in_names_line() {
    const std::vector<LineRead>& names = places.names_lines;
    while (next_names < names.size() && names[next_names] < line_read) ++next_names;
    return next_names < names.size() && names[next_names] == line_read;
  }
  // One byte of text, not a CR.
  void take(char byte) {
    answer_up_to_here();
    if (byte == '\0' && line_read != last_nul_read && in_names_line()) {
      places.nul_places.push_back(here);
      last_nul_read = line_read;
    }
    ++in_read;
    ++here.column;
    if (byte == kLineFeed) {
      ++here.line;
      here.column = 1;
    }
    if (byte == kLineFeed || in_read == kLineReadBytes) {
      ++line_read;
      in_read = 0;
      read_start = here;
    }
  }
};

}  // namespace

bool place_in_manual(const FileOps& ops, int fd, ManualPlaces& places) {
  Walk walk{places};
  auto block = std::make_unique<char[]>(kReadSize);
  long got;
  while ((got = read_some(ops, fd, block.get(), kReadSize)) > 0) {
    const char* bytes = block.get();
    const size_t size = static_cast<size_t>(got);
    for (size_t k = 0; k < size; ++k) {
      if (!places.text_ended && !places.bytewise) {
        // Most lines need no byte of theirs looked at: passed over a line at a time.
        while (size_t taken = walk.take_plain_line(bytes + k, size - k)) k += taken;
        if (k == size) break;
      }
      const char byte = bytes[k];
      if (places.text_ended) {
        places.bytes_after_end = true;
        return true;
      }
      if (byte == kEndOfText) {
        places.text_ended = true;
        places.end_of_text = walk.here;
        walk.answer_all();
      } else if (byte == kCarriageReturn) {
        ++walk.here.column;
      } else {
        walk.take(byte);
      }
    }
  }
  walk.answer_all();
  return got == 0;
}
