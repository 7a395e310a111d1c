#include "order_reorder.h"

#include <cstddef>

// Every record moves once, along the cycles of the permutation: each position takes the record
// that order names, and the position that gave it up is the next to fill. Walking one cycle is
// a chain of reads that each wait on the one before, from anywhere in the table, so several
// walks go on at once, each from a start of its own, and take turns a step at a time: their
// reads overlap. Starting saves the start's record; a walk ends where it comes to a saved
// start, by putting that record there. Walks on one cycle split it between them, and as each
// walk that ends takes one saved record, no more are saved than there are walks.

namespace {

constexpr size_t kWalks = 16;

struct Saved {
  uint32_t start;
  IndexEntry record;
};

struct Walks {
  uint32_t at[kWalks];  // the position each walk fills next
  bool active[kWalks] = {};
  size_t active_count = 0;
  Saved saved[kWalks];
  size_t saved_count = 0;
  uint32_t next_start = 0;  // no position below it that is still to fill needs a new walk
};

bool walked(const Walks& walks, uint32_t position) {
  for (size_t w = 0; w < kWalks; ++w)
    if (walks.active[w] && walks.at[w] == position) return true;
  return false;
}

// A position is filled once order names it itself. Only a saved start is filled and still to
// give up its record, so only there does a walk come to a filled position.
void step(EntryTable& table, std::vector<uint32_t>& order, Walks& walks, size_t w) {
  uint32_t k = walks.at[w];
  uint32_t from = order[k];
  order[k] = k;
  if (order[from] != from) {
    table.records[k] = table.records[from];
    walks.at[w] = from;
    return;
  }
  size_t i = 0;
  while (walks.saved[i].start != from) ++i;
  table.records[k] = walks.saved[i].record;
  walks.saved[i] = walks.saved[--walks.saved_count];
  walks.active[w] = false;
  --walks.active_count;
}

// The first step is taken at once, so that every saved start is already filled. A position that
// a walk is at has given up its record already: saving it would save a copy, so it is passed
// over, and that walk fills it. Every position below next_start is thus filled or on the way
// of a walk, and none needs a start of its own.
void start_walk(EntryTable& table, std::vector<uint32_t>& order, Walks& walks, size_t w) {
  for (; walks.next_start < order.size(); ++walks.next_start) {
    uint32_t s = walks.next_start;
    if (order[s] == s || walked(walks, s)) continue;
    walks.saved[walks.saved_count++] = {s, table.records[s]};
    walks.at[w] = s;
    walks.active[w] = true;
    ++walks.active_count;
    ++walks.next_start;
    step(table, order, walks, w);
    return;
  }
}

}  // namespace

void reorder_table(EntryTable& table, std::vector<uint32_t>& order) {
  Walks walks;
  do {
    for (size_t w = 0; w < kWalks; ++w) {
      if (walks.active[w])
        step(table, order, walks, w);
      else
        start_walk(table, order, walks, w);
    }
  } while (walks.active_count > 0 || walks.next_start < order.size());
}
