#include "order.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "order_exchange.h"
#include "order_keyed_sort.h"
#include "order_reorder.h"

namespace {

// A name is compared in words: bytes 0 to 7, bytes 8 to 15 and byte 16, each read with its
// first byte highest, so that words order as their bytes do, and every byte from the NUL on
// taken as zero. A word whose last byte is zero holds the end of the name: names that tie on
// it are equal, and their next word is not looked at.
struct WordSpan {
  size_t offset;
  size_t size;
};
constexpr WordSpan kNameWords[] = {{0, 8}, {8, 8}, {16, 1}};
constexpr size_t kNameWordCount = sizeof kNameWords / sizeof *kNameWords;
static_assert(kNameWords[kNameWordCount - 1].offset + 1 == kNameSize);

constexpr uint64_t kLastByte = 0xFF;

// Only read when the words before it did not hold the name's end.
uint64_t name_word(const char (&name)[kNameSize], size_t level) {
  const WordSpan span = kNameWords[level];
  uint64_t value = 0;
  bool ended = false;
  for (size_t i = 0; i < span.size; ++i) {
    auto byte = static_cast<unsigned char>(name[span.offset + i]);
    ended = ended || byte == 0;
    value = value << 8 | (ended ? 0 : byte);
  }
  return value;
}

bool word_goes_on(uint64_t word) {
  return (word & kLastByte) != 0;
}

// Sorts keyed[begin, end), whose names are equal before the word at level, by that word and
// then by position, and marks where the word changes; runs that tie on a word that goes on are
// sorted by the next word the same way. Only tied names are read again.
void sort_by_words(const EntryTable& table, std::vector<KeyedPosition>& keyed, size_t begin,
                   size_t end, size_t level, std::vector<bool>& starts) {
  for (size_t k = begin; k < end; ++k)
    keyed[k].word = name_word(table.records[keyed[k].position].name, level);
  sort_keyed(keyed.data() + begin, keyed.data() + end);
  for (size_t k = begin + 1; k < end; ++k) starts[k] = keyed[k].word != keyed[k - 1].word;
  if (level + 1 == kNameWordCount) return;
  for (size_t run = begin; run < end;) {
    size_t run_end = run + 1;
    while (run_end < end && !starts[run_end]) ++run_end;
    if (run_end - run > 1 && word_goes_on(keyed[run].word))
      sort_by_words(table, keyed, run, run_end, level + 1, starts);
    run = run_end;
  }
}

NameGroups name_groups(const EntryTable& table) {
  NameGroups groups;
  groups.starts.assign(table.count, true);
  {
    std::vector<KeyedPosition> keyed(table.count);
    for (size_t k = 0; k < table.count; ++k) keyed[k].position = static_cast<uint32_t>(k);
    sort_by_words(table, keyed, 0, table.count, 0, groups.starts);
    groups.positions.resize(table.count);
    for (size_t k = 0; k < table.count; ++k) groups.positions[k] = keyed[k].position;
  }
  return groups;
}

}  // namespace

int16_t compare_names(const char (&a)[kNameSize], const char (&b)[kNameSize]) {
  for (size_t level = 0; level < kNameWordCount; ++level) {
    uint64_t x = name_word(a, level), y = name_word(b, level);
    if (x != y) return x < y ? -1 : 1;
    if (!word_goes_on(x)) break;
  }
  return 0;
}

// The order is the exchange sort's, to the last pair of equal names, but computed from the
// names sorted by value and position rather than by comparing every pair.
void sort_entries_by_name(EntryTable& table) {
  std::vector<uint32_t> order = exchange_order(name_groups(table));
  reorder_table(table, order);
}
