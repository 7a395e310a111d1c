#include "scan_no_lf.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <exception>
#include <memory>

#include "format.h"
#include "os_read_some.h"
#include "scan.h"
#include "scan_tasks.h"
#include "stream_lines.h"
#include "stream_marks.h"
#include "tuning.h"

namespace {

// The text bytes after a read's first that its test looks at: the marker's second byte.
constexpr size_t kPlaceLook = kMarkerOffset + 1;
// The bytes read at a time past a slice's end, for the places just before it.
constexpr size_t kTailRead = 64;
constexpr uint64_t kNoEnd = UINT64_MAX;

constexpr uint64_t kNoHeader = UINT64_MAX;

// A place where a read starting there would be an entry marker line, and the last before it
// where one would be a header, of those that a read starts at if it starts at this one: the
// reads start kLineReadBytes apart. Text is counted from the slice's start.
struct Marker {
  uint64_t text;
  uint64_t offset;  // of its first byte, in the file
  uint64_t header;  // or kNoHeader
};

struct Slice {
  uint64_t start = 0, end = 0;  // of the file
  uint64_t text = 0;            // the text's bytes in the slice, up to a 0x1A or a failed read
  std::vector<Marker> markers;
  // For each place of a read within kLineReadBytes, the last header there, or kNoHeader:
  // where no marker follows, only the last of a slice can tell the page.
  uint64_t last_header[kLineReadBytes];
  bool line_feed = false;  // an LF in the slice or just after it: the manual has a cut
  bool given_up = false;   // too many markers in all, or an LF in a slice before it
  bool text_ended = false, read_failed = false;
  std::exception_ptr failure;  // memory that ran out

  Slice() { std::fill(std::begin(last_header), std::end(last_header), kNoHeader); }
};

struct Shared {
  std::atomic<size_t> markers = 0;
  std::atomic<bool> given_up = false;
  // The first slice known to hold an LF: those after it need not be scanned.
  std::atomic<size_t> line_feed_in = SIZE_MAX;
};

// The slice's text as it is read: its bytes without the CRs, a few held over from the read
// before for the places whose test needs the bytes after them. Room is left past the bytes
// for a copy of a whole mark word.
struct Text {
  std::unique_ptr<char[]> bytes =
      std::make_unique<char[]>(kPlaceLook + kManualBlockSize + kMarkBits);
  size_t size = 0;
  uint64_t first = 0;  // the slice's text before bytes[0]
  // The offsets of the bytes held over, bytes[0, held); the bytes after them are the last
  // read's, at offset in the file, whose CRs are marked in crs and the text of whose words
  // starts at word_text.
  uint64_t held_offsets[kPlaceLook] = {};
  size_t held = 0;
  uint64_t offset = 0;
  const uint64_t* crs = nullptr;
  std::unique_ptr<uint32_t[]> word_text =
      std::make_unique<uint32_t[]>(mark_words(kManualBlockSize));
  size_t words = 0;
};

uint64_t offset_of(const Text& text, size_t i) {
  if (i < text.held) return text.held_offsets[i];
  const size_t t = i - text.held;
  const uint32_t* words = text.word_text.get();
  const size_t w = static_cast<size_t>(std::upper_bound(words, words + text.words, t) - words) - 1;
  // The (t - words[w])th byte of the word that is no CR.
  uint64_t bytes = ~text.crs[w];
  for (size_t k = t - words[w]; k > 0; --k) bytes &= bytes - 1;
  return text.offset + w * kMarkBits + static_cast<size_t>(std::countr_zero(bytes));
}

// Appends the first size bytes of raw, read from the file at offset, but the CRs, which crs
// marks. Each run between CRs is moved with a copy of a whole word, which reads past it into
// raw's padding and writes past it into room that the next run overwrites.
size_t append_text(Text& text, const char* raw, size_t size, uint64_t offset, const uint64_t* crs) {
  char* out = text.bytes.get() + text.size;
  size_t m = 0;
  text.offset = offset;
  text.crs = crs;
  text.words = mark_words(size);
  for (size_t w = 0; w < text.words; ++w) {
    text.word_text[w] = static_cast<uint32_t>(m);
    const char* word = raw + w * kMarkBits;
    const size_t length = std::min(kMarkBits, size - w * kMarkBits);
    size_t from = 0;
    for (uint64_t bits = crs[w]; bits != 0; bits &= bits - 1) {
      const size_t cr = static_cast<size_t>(std::countr_zero(bits));
      std::memcpy(out + m, word + from, kMarkBits);
      m += cr - from;
      from = cr + 1;
    }
    std::memcpy(out + m, word + from, kMarkBits);
    m += length - from;
  }
  text.size += m;
  return m;
}

// The read that would start at bytes[i], as far as the text held goes: its tests look at its
// first bytes alone.
LineView read_at(const Text& text, size_t i) {
  return {text.bytes.get() + i, text.size - i, false};
}

// The next place at or after i and before limit where a byte is the given one, as it stands
// offset bytes into a read; limit when there is none.
size_t next_byte(const Text& text, size_t i, size_t limit, char byte, size_t offset) {
  const size_t from = i + offset, to = std::min(limit + offset, text.size);
  if (from >= to) return limit;
  const void* hit = std::memchr(text.bytes.get() + from, byte, to - from);
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.bytes.get()) - offset
             : limit;
}

// Notes the places among the first count bytes of the text; false when there are too many.
bool note_places(Text& text, size_t count, Slice& slice, Shared& shared) {
  const char marker_lead = static_cast<char>(kMarkerLead);
  size_t header = next_byte(text, 0, count, kHeaderPrefix[0], 0);
  size_t marker = next_byte(text, 0, count, marker_lead, kMarkerOffset);
  while (header < count || marker < count) {
    const size_t i = std::min(header, marker);
    // A place is one or the other: a header's third byte is no marker lead.
    const bool is_marker = i == marker && is_entry_marker_line(read_at(text, i));
    const uint64_t at = text.first + i;
    if (is_marker) {
      slice.markers.push_back({at, offset_of(text, i), slice.last_header[at % kLineReadBytes]});
      if (shared.markers.fetch_add(1) + 1 > kMaxNoLfMarkers) return false;
    } else if (i == header && is_header_line(read_at(text, i))) {
      slice.last_header[at % kLineReadBytes] = at;
    }
    if (i == header) header = next_byte(text, i + 1, count, kHeaderPrefix[0], 0);
    if (i == marker) marker = next_byte(text, i + 1, count, marker_lead, kMarkerOffset);
  }
  return true;
}

// Tests the places that the bytes held allow, all once the text has ended, and holds over
// the rest.
bool pass_text(Text& text, bool ended, Slice& slice, Shared& shared) {
  const size_t testable = ended ? text.size : text.size - std::min(text.size, kPlaceLook);
  const size_t in_slice = slice.text > text.first ? slice.text - text.first : 0;
  if (!note_places(text, std::min(testable, in_slice), slice, shared)) return false;
  uint64_t offsets[kPlaceLook];
  const size_t held = text.size - testable;
  for (size_t i = 0; i < held; ++i) offsets[i] = offset_of(text, testable + i);
  std::memmove(text.bytes.get(), text.bytes.get() + testable, held);
  std::copy(offsets, offsets + held, text.held_offsets);
  text.first += testable;
  text.size = text.held = held;
  return true;
}

// Counts the text of slice k and notes its places, reading a few bytes past its end for the
// places just before it.
void scan_no_lf_slice(const ManualStream& manual, size_t k, Slice& slice, Shared& shared) {
  // Room past the block for append_text's copies of whole words.
  auto raw = std::make_unique<char[]>(kManualBlockSize + kMarkPadding);
  // Without LF, every CR is one that no LF follows: the CRs are the only marks a read needs.
  auto returns = std::make_unique<uint64_t[]>(mark_words(kManualBlockSize));
  Text text;
  for (uint64_t at = slice.start;;) {
    if (shared.given_up.load(std::memory_order_relaxed) ||
        shared.line_feed_in.load(std::memory_order_relaxed) < k) {
      slice.given_up = true;
      return;
    }
    const bool in_slice = at < slice.end;
    if (!in_slice && text.first >= slice.text) return;
    const size_t want =
        in_slice ? static_cast<size_t>(std::min<uint64_t>(kManualBlockSize, slice.end - at))
                 : kTailRead;
    const long got = pread_some(*manual.ops, manual.fd, raw.get(), want, at);
    bool ended = got <= 0;
    if (got < 0 && in_slice) slice.read_failed = true;
    if (got > 0) {
      size_t size = static_cast<size_t>(got);
      MarkFinds found = mark_returns(raw.get(), size, returns.get());
      // What lies past a 0x1A is no text: an LF there makes no cut.
      if (found & kFoundEndOfText) {
        const void* eot = std::memchr(raw.get(), kEndOfText, size);
        size = static_cast<size_t>(static_cast<const char*>(eot) - raw.get());
        ended = true;
        if (in_slice) slice.text_ended = true;
        found = mark_returns(raw.get(), size, returns.get());
      }
      if (found & kFoundLineFeed) {
        slice.line_feed = true;
        for (size_t first = shared.line_feed_in.load(); k < first;)
          if (shared.line_feed_in.compare_exchange_weak(first, k)) break;
        return;
      }
      const size_t added = append_text(text, raw.get(), size, at, returns.get());
      if (in_slice) slice.text += added;
      at += static_cast<uint64_t>(got);
    }
    const uint64_t read = at - slice.start;
    const bool too_many = read >= kNoLfMarkerSample && manual.regular_size > 0 &&
                          slice.markers.size() * static_cast<double>(manual.regular_size) / read >
                              static_cast<double>(kMaxNoLfMarkers);
    if (too_many || !pass_text(text, ended, slice, shared)) {
      slice.given_up = true;
      shared.given_up.store(true);
      return;
    }
    if (ended) return;
  }
}

// The reads of the entry block whose marker line read starts at offset, its records appended:
// from a short read of the file, and again to the file's end where it may go on past that.
size_t scan_block_again(ManualStream& manual, uint64_t offset, int16_t section_start,
                        EntryTable& table) {
  for (uint64_t look = kNoLfBlockLook;; look = kNoEnd) {
    ManualStream stream;
    attach_slice(stream, manual, offset, look == kNoEnd ? kNoEnd : offset + look);
    EntryTable block;
    const size_t reads = scan_entry_block_at(stream, section_start, block);
    // A stream that reached its end may have cut the block short, unless the text or the
    // file ended there.
    if (look == kNoEnd || !stream.file_ended || stream.text_ended || stream.read_failed) {
      for (size_t i = 0; i < block.count; ++i) append_entry(table, block.records[i]);
      if (stream.read_failed) manual.read_failed = true;
      return reads;
    }
  }
}

}  // namespace

bool scan_in_no_lf_slices(ManualStream& manual, EntryTable& table,
                          const std::vector<uint64_t>& from, size_t threads,
                          int16_t& line_counter) {
  std::vector<uint64_t> starts = {0};
  for (uint64_t place : from)
    if (place > starts.back()) starts.push_back(place);
  std::vector<Slice> slices(starts.size());
  for (size_t k = 0; k < starts.size(); ++k) {
    slices[k].start = starts[k];
    slices[k].end = k + 1 < starts.size() ? starts[k + 1] : kNoEnd;
  }
  Shared shared;
  take_in_turn(slices.size(), threads, [&](size_t k) {
    Slice& slice = slices[k];
    try {
      scan_no_lf_slice(manual, k, slice, shared);
    } catch (...) {
      slice.failure = std::current_exception();
      shared.given_up.store(true);
    }
    return slice.text_ended || slice.read_failed || slice.line_feed || slice.given_up ||
           slice.failure;
  });
  // The slices up to the one where the text ends decide; what lies past it is not text.
  size_t last = slices.size() - 1;
  for (size_t k = 0; k < slices.size(); ++k) {
    if (slices[k].failure) std::rethrow_exception(slices[k].failure);
    if (slices[k].line_feed || slices[k].given_up) return false;
    if (slices[k].text_ended || slices[k].read_failed) {
      last = k;
      break;
    }
  }
  // Reads start where the text before them is a multiple of kLineReadBytes: in slice k at
  // the places of one class of kLineReadBytes, which the text of the slices before tells. An
  // entry block takes its reads, and nothing among them is a header or a marker. Only the
  // last header before a block, or at a slice's end, tells a page; one that a block took
  // comes before skip_to.
  uint64_t text = 0, skip_to = 0, block_end = 0;
  int16_t section_start = 0;
  auto note_header = [&](uint64_t header) {
    if (header != kNoHeader && text + header >= skip_to)
      section_start = add_lines(add_reads(0, (text + header) / kLineReadBytes), -1);
  };
  for (size_t k = 0; k <= last; ++k) {
    const Slice& slice = slices[k];
    for (const Marker& marker : slice.markers) {
      const uint64_t at = text + marker.text;
      if (at % kLineReadBytes != 0 || at < skip_to) continue;
      note_header(marker.header);
      const size_t reads = scan_block_again(manual, marker.offset, section_start, table);
      skip_to = at + reads * kLineReadBytes;
      block_end = at / kLineReadBytes + reads;
    }
    note_header(slice.last_header[(kLineReadBytes - text % kLineReadBytes) % kLineReadBytes]);
    text += slice.text;
  }
  if (slices[last].read_failed) manual.read_failed = true;
  // Every read but the last takes kLineReadBytes; a block cut short by the end counts the
  // reads that found it, as the scan does.
  const uint64_t reads = (text + kLineReadBytes - 1) / kLineReadBytes;
  line_counter = add_reads(0, std::max(reads, block_end));
  manual.file_ended = true;
  return true;
}
