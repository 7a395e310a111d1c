#include "line_places.h"

#include <memory>

#include "manual_stream.h"
#include "read_some.h"

namespace {

constexpr char kLineFeed = '\n';
constexpr char kEndOfTextByte = '\x1A';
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
    for (long k = 0; k < got; ++k) {
      const char byte = bytes[k];
      if (places.text_ended) {
        places.bytes_after_end = true;
        return true;
      }
      if (byte == kEndOfTextByte) {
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
