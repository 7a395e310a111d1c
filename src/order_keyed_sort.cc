#include "order_keyed_sort.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace {

// The key is the word's eight bytes and then the position's four, first byte highest, so
// sorting byte by byte from the first orders by keyed_less.
constexpr size_t kWordBytes = 8;
constexpr size_t kKeyBytes = kWordBytes + 4;
constexpr size_t kRadix = 256;
constexpr uint64_t kByteMask = 0xFF;
// Below this many items a comparison sort is quicker than another pass.
constexpr ptrdiff_t kSmallRange = 64;

size_t key_byte(const KeyedPosition& item, size_t digit) {
  if (digit < kWordBytes) return (item.word >> (8 * (kWordBytes - 1 - digit))) & kByteMask;
  return (item.position >> (8 * (kKeyBytes - 1 - digit))) & kByteMask;
}

struct Buckets {
  KeyedPosition* next[kRadix];  // the first slot of each bucket not yet holding its own items
  KeyedPosition* end[kRadix];
};

// Moves every item into the bucket of its byte at digit, each item once: an item out of place
// is exchanged into the next free slot of its own bucket until the slot's bucket is the right
// one. Fills ends with the buckets' ends. Each exchange settles one item for good and moves a
// bucket's next on, and the counts are exact, so no bucket overflows and the loops end after
// at most as many exchanges as there are items.
void distribute(KeyedPosition* begin, const size_t (&counts)[kRadix], size_t digit,
                Buckets& buckets) {
  KeyedPosition* at = begin;
  for (size_t b = 0; b < kRadix; ++b) {
    buckets.next[b] = at;
    at += counts[b];
    buckets.end[b] = at;
  }
  for (size_t b = 0; b < kRadix; ++b) {
    while (buckets.next[b] < buckets.end[b]) {
      KeyedPosition item = *buckets.next[b];
      for (size_t d = key_byte(item, digit); d != b; d = key_byte(item, digit))
        std::swap(item, *buckets.next[d]++);
      *buckets.next[b]++ = item;
    }
  }
}

void radix_sort(KeyedPosition* begin, KeyedPosition* end, size_t digit) {
  // A byte that every item shares moves nothing: the next one is looked at instead.
  for (; digit < kKeyBytes && end - begin > kSmallRange; ++digit) {
    size_t counts[kRadix] = {};
    for (const KeyedPosition* p = begin; p < end; ++p) ++counts[key_byte(*p, digit)];
    if (counts[key_byte(*begin, digit)] == static_cast<size_t>(end - begin)) continue;
    Buckets buckets;
    distribute(begin, counts, digit, buckets);
    for (size_t b = 0; b < kRadix; ++b)
      radix_sort(buckets.end[b] - counts[b], buckets.end[b], digit + 1);
    return;
  }
  // Every item here shares the key's bytes before digit, so keyed_less on the whole key orders
  // them as the remaining bytes would.
  std::sort(begin, end, keyed_less);
}

}  // namespace

void sort_keyed(KeyedPosition* begin, KeyedPosition* end) {
  radix_sort(begin, end, 0);
}
