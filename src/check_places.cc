#include "check_places.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "format.h"
#include "os_read_some.h"
#include "scan_tasks.h"
#include "stream_lines.h"
#include "stream_marks.h"
#include "tuning.h"

namespace {

constexpr LineRead kAtNoLine = static_cast<LineRead>(-1);

// The walk through the raw bytes, a line read at a time as the stream gives them: of the whole
// file, or of one slice, whose lines it counts from its own start. It answers the queries in
// [next_query, query_end) alone, so that the walks of slices answer theirs at once.
struct Walk {
  ManualPlaces& places;
  size_t next_query = 0;
  size_t query_end = 0;
  size_t next_names = 0;
  LineRead line_read = 0;
  size_t in_read = 0;  // bytes of the line read so far
  FilePlace here = {1, 1};
  // Where the line read began, CRs before its first byte included: a finding about a whole
  // line stands at its first column, as an editor shows it.
  FilePlace read_start = {1, 1};
  LineRead last_nul_read = kAtNoLine;  // the names line whose NUL is already placed
  std::vector<FilePlace> nul_places = {};
  bool text_ended = false;
  FilePlace end_of_text = {};
  bool bytes_after_end = false;

  // Every query at or before the byte about to be taken stands here.
  void answer_up_to_here() {
    std::vector<PlaceQuery>& queries = places.queries;
    while (next_query < query_end && (queries[next_query].line_read < line_read ||
                                      (queries[next_query].line_read == line_read &&
                                       queries[next_query].offset <= in_read))) {
      PlaceQuery& query = queries[next_query++];
      query.place = query.line_read == line_read && query.offset == 0 ? read_start : here;
    }
  }
  void answer_all() {
    for (; next_query < query_end; ++next_query) places.queries[next_query].place = here;
  }
  // Whether the line read under way may hold a byte asked about or looked at.
  bool watched() {
    return (next_query < query_end && places.queries[next_query].line_read <= line_read) ||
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
      nul_places.push_back(here);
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

  // The first line read that may hold a byte asked about or looked at.
  LineRead next_watched() {
    in_names_line();
    LineRead watched = kAtNoLine;
    if (next_query < query_end) watched = places.queries[next_query].line_read;
    if (next_names < places.names_lines.size())
      watched = std::min(watched, places.names_lines[next_names]);
    return watched;
  }
  // take_plain_line for a block whose every CR comes just before an LF and that holds no
  // 0x1A, its LFs found in the marks: from k, the lines up to the next one watched. Returns
  // where it stopped.
  size_t take_marked_lines(const char* bytes, size_t size, const uint64_t* line_feeds, size_t k) {
    if (in_read != 0) return k;
    const LineRead watched = next_watched();
    for (;;) {
      // Back to whole words after each line that they could not take.
      k = take_marked_words(size, line_feeds, k, watched);
      if (line_read >= watched) return k;
      const size_t limit = std::min(size, k + kLineReadBytes + 1);
      const size_t lf = next_mark(line_feeds, k, limit);
      if (lf == limit) return k;
      size_t before_line_end = lf - k;
      if (before_line_end > 0 && bytes[lf - 1] == kCarriageReturn) --before_line_end;
      if (before_line_end + 1 > kLineReadBytes) return k;
      ++line_read;
      ++here.line;
      k = lf + 1;
    }
    return k;
  }
  // Whole words of the marks at once, from a line's start at k, while each word holds an LF,
  // the first line ending in it is short enough to be one line read, and the lines are before
  // the one watched: every LF then ends one line read (those after a word's first are shorter
  // than the word). Returns where the lines taken end.
  size_t take_marked_words(size_t size, const uint64_t* line_feeds, size_t k, LineRead watched) {
    size_t line_start = k;
    for (size_t w = k / kMarkBits; (w + 1) * kMarkBits <= size; ++w) {
      uint64_t bits = line_feeds[w];
      if (w == k / kMarkBits) bits &= ~uint64_t{0} << (k % kMarkBits);
      if (bits == 0) break;
      const size_t first = w * kMarkBits + static_cast<size_t>(std::countr_zero(bits));
      if (first - line_start > kPlainLineBytes) break;
      const size_t lines = count_bits(bits);
      if (line_read + lines > watched) break;
      line_read += lines;
      here.line += lines;
      line_start = w * kMarkBits + (kMarkBits - static_cast<size_t>(std::countl_zero(bits)));
    }
    return line_start;
  }
  // Takes the bytes read, marked where marks is given; false once a byte after the end of
  // the text is seen, the last thing the walk looks for.
  bool take_bytes(const char* bytes, size_t size, const BlockMarks* marks = nullptr) {
    for (size_t k = 0; k < size; ++k) {
      if (!text_ended && !places.bytewise) {
        // Most lines need no byte of theirs looked at: passed over a line at a time.
        if (marks != nullptr) {
          const size_t from = k;
          k = take_marked_lines(bytes, size, marks->line_feeds, k);
          if (k != from) {
            here.column = 1;
            read_start = here;
          }
        }
        while (size_t taken = take_plain_line(bytes + k, size - k)) k += taken;
        if (k == size) break;
      }
      const char byte = bytes[k];
      if (text_ended) {
        bytes_after_end = true;
        return false;
      }
      if (byte == kEndOfText) {
        text_ended = true;
        end_of_text = here;
        answer_all();
      } else if (byte == kCarriageReturn) {
        ++here.column;
      } else {
        take(byte);
      }
    }
    return true;
  }
};

// The first of the sorted values at or after value.
template <typename T, typename Key>
size_t first_at(const std::vector<T>& values, LineRead value, Key key) {
  auto at = std::lower_bound(values.begin(), values.end(), value,
                             [&](const T& v, LineRead want) { return key(v) < want; });
  return static_cast<size_t>(at - values.begin());
}

FilePlace after_lines(FilePlace place, uint64_t lines) {
  return {place.line + lines, place.column};
}

// A block read, and its marks where they let lines be passed over by them.
struct MarkedBlock {
  std::unique_ptr<char[]> bytes = std::make_unique<char[]>(kPlaceReadSize + kMarkPadding);
  std::unique_ptr<uint64_t[]> words = std::make_unique<uint64_t[]>(3 * mark_words(kPlaceReadSize));
  BlockMarks marks = {words.get(), words.get() + mark_words(kPlaceReadSize),
                      words.get() + 2 * mark_words(kPlaceReadSize)};

  // The marks of the size bytes read, or nullptr where a CR stands inside a line or a 0x1A
  // among them: those lines are left to take_plain_line.
  const BlockMarks* marked(size_t size) {
    std::memset(bytes.get() + size, 0, kMarkPadding);
    const MarkFinds finds = mark_block(bytes.get(), size, marks);
    return (finds & (kFoundStrays | kFoundEndOfText)) == 0 ? &marks : nullptr;
  }
};

struct SliceWalk {
  Walk walk;
  bool read_failed = false;
  // The scan counted the slice's lines and found no NUL in it: the walk ends once it has
  // answered the slice's last query, and the slice's lines are the scan's count.
  bool counted = false;
};

// Walks [slice.start, slice.end) of the file, or to its end; and one byte past it where the
// text ended and nothing followed inside, so that the walk tells whether anything follows.
void walk_slice(const FileOps& ops, int fd, const ManualSlice& slice, SliceWalk& walking) {
  Walk& walk = walking.walk;
  MarkedBlock block;
  for (uint64_t at = slice.start; at < slice.end || walk.text_ended;) {
    const size_t want =
        walk.text_ended ? 1
                        : static_cast<size_t>(std::min<uint64_t>(kPlaceReadSize, slice.end - at));
    const long got = pread_some(ops, fd, block.bytes.get(), want, at);
    if (got < 0) walking.read_failed = true;
    if (got <= 0) break;
    const size_t size = static_cast<size_t>(got);
    if (!walk.take_bytes(block.bytes.get(), size, block.marked(size))) break;
    at += static_cast<uint64_t>(got);
    if (walking.counted && walk.next_query == walk.query_end) return;
  }
  walk.answer_all();
}

}  // namespace

bool place_in_manual(const FileOps& ops, int fd, ManualPlaces& places) {
  Walk walk{places};
  walk.query_end = places.queries.size();
  MarkedBlock block;
  long got;
  while ((got = read_some(ops, fd, block.bytes.get(), kPlaceReadSize)) > 0) {
    const size_t size = static_cast<size_t>(got);
    if (!walk.take_bytes(block.bytes.get(), size, block.marked(size))) break;
  }
  walk.answer_all();
  places.nul_places = std::move(walk.nul_places);
  places.text_ended = walk.text_ended;
  places.end_of_text = walk.end_of_text;
  places.bytes_after_end = walk.bytes_after_end;
  return walk.bytes_after_end || got == 0;
}

bool place_in_slices(const FileOps& ops, int fd, const std::vector<ManualSlice>& slices,
                     size_t threads, ManualPlaces& places) {
  auto query_line = [](const PlaceQuery& query) { return query.line_read; };
  auto names_line = [](LineRead line) { return line; };
  std::vector<SliceWalk> walks;
  walks.reserve(slices.size());
  for (size_t k = 0; k < slices.size(); ++k) {
    Walk walk{places};
    walk.line_read = slices[k].first_read;
    walk.next_query = first_at(places.queries, slices[k].first_read, query_line);
    walk.query_end = k + 1 < slices.size()
                         ? first_at(places.queries, slices[k + 1].first_read, query_line)
                         : places.queries.size();
    walk.next_names = first_at(places.names_lines, slices[k].first_read, names_line);
    const bool counted = slices[k].tallied && !slices[k].holds_nul && !places.bytewise;
    walks.push_back({walk, false, counted});
  }
  take_in_turn(slices.size(), threads, [&](size_t k) {
    // Nothing is asked about a counted slice: not a byte of it need be read.
    if (walks[k].counted && walks[k].walk.next_query == walks[k].walk.query_end) return false;
    walk_slice(ops, fd, slices[k], walks[k]);
    return walks[k].read_failed || walks[k].walk.text_ended;
  });
  uint64_t lines_before = 0;  // the file's lines in the slices before
  for (size_t k = 0; k < walks.size(); ++k) {
    const Walk& walk = walks[k].walk;
    if (walks[k].read_failed) return false;
    const size_t first_query = first_at(places.queries, slices[k].first_read, query_line);
    for (size_t q = first_query; q < walk.query_end; ++q)
      places.queries[q].place = after_lines(places.queries[q].place, lines_before);
    for (const FilePlace& nul : walk.nul_places)
      places.nul_places.push_back(after_lines(nul, lines_before));
    if (walk.text_ended) {
      places.text_ended = true;
      places.end_of_text = after_lines(walk.end_of_text, lines_before);
      places.bytes_after_end = walk.bytes_after_end;
      return true;
    }
    // A slice ends after an LF: the next starts a line of its own.
    lines_before += walks[k].counted ? slices[k].line_feeds : walk.here.line - 1;
  }
  return true;
}
