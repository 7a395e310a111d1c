#include "order_exchange.h"

#include <cstddef>

// Only records with a smaller name move a record of a name past another of the same name, and
// only by how many of them lie between the two. For one name with positions p1 < ... < pm, let
// c_k count the smaller names between p_k and p_(k+1) (after p_m for c_m). The exchange sort
// leaves those m records in the order of a queue that starts empty and, for k = 1 to m, takes
// p_k at the back and then moves its front to the back c_k times.
//
// Why: call the records of this name X and those of smaller names S. A pass that holds a record of
// a greater name gives it up to the first X or S it meets, which then stands first as it would
// without the greater records: the X and S records go through the exchange sort among themselves. A
// pass that starts on an S holds an S all along, which no X is smaller than: no X moves. A pass
// that starts on an X keeps it until the first S ahead of it, exchanges the two, and holds an S
// from then on: that X goes to where the S stood, just behind the other X records before it, and
// none of them moves. So the X records before the next S form a queue, each S in turn sends its
// front to its back, and the X records after that S join behind; S records before p1 meet no X and
// count for nothing.
//
// The queue is an array with a front offset: taking a record at the back is an insertion at the
// front's index, which pushes the old front one index on, hence the front's + 1; moving the
// front to the back is arithmetic on the offset. The insertions are placed afterwards, last
// first: each one later at or before a record's index pushes it on by one, so a record ends in
// the free slot its own insertion index counts to, and no record is ever shifted.

namespace {

size_t lowest_bit(size_t i) {
  return i & (0 - i);
}

// How many of the positions 0 to n - 1 are marked below a given position.
struct MarkedPositions {
  std::vector<uint32_t> tree;  // Fenwick tree, indexed from 1
  uint32_t total = 0;

  explicit MarkedPositions(size_t n) : tree(n + 1) {}
  void mark(size_t position) {
    for (size_t i = position + 1; i < tree.size(); i += lowest_bit(i)) ++tree[i];
    ++total;
  }
  uint32_t below(size_t position) const {
    uint32_t sum = 0;
    for (size_t i = position; i > 0; i -= lowest_bit(i)) sum += tree[i];
    return sum;
  }
};

// Slots 0 to m - 1, each free until taken; take(r) takes the free slot with r free slots below.
struct FreeSlots {
  std::vector<uint32_t> tree;  // Fenwick tree of free slots, indexed from 1
  size_t top = 1;              // the highest power of two that is at most m

  void reset(size_t m) {
    tree.resize(m + 1);
    for (size_t i = 1; i <= m; ++i) tree[i] = static_cast<uint32_t>(lowest_bit(i));
    top = 1;
    while (2 * top <= m) top *= 2;
  }
  size_t take(size_t rank) {
    size_t slot = 0;
    for (size_t step = top; step > 0; step /= 2) {
      if (slot + step < tree.size() && tree[slot + step] <= rank) {
        slot += step;
        rank -= tree[slot];
      }
    }
    for (size_t i = slot + 1; i < tree.size(); i += lowest_bit(i)) --tree[i];
    return slot;
  }
};

struct GroupWork {
  std::vector<uint32_t> inserted_at;  // the queue array's index each record went in at
  FreeSlots slots;
};

// Writes the exchange sort's order of one name's m records to out.
void order_group(const uint32_t* positions, size_t m, const MarkedPositions& smaller, uint32_t* out,
                 GroupWork& work) {
  work.inserted_at.resize(m);
  size_t front = 0;
  uint32_t below = smaller.below(positions[0]);
  for (size_t k = 0; k < m; ++k) {
    work.inserted_at[k] = static_cast<uint32_t>(front);
    uint32_t below_next = k + 1 < m ? smaller.below(positions[k + 1]) : smaller.total;
    size_t size = k + 1;
    // The newcomer took the front's index: the front is one on, then turns c_k times.
    front = (front + 1 + (below_next - below) % size) % size;
    below = below_next;
  }
  work.slots.reset(m);
  for (size_t k = m; k-- > 0;) {
    size_t slot = work.slots.take(work.inserted_at[k]);
    out[(slot + m - front) % m] = positions[k];
  }
}

}  // namespace

std::vector<uint32_t> exchange_order(const NameGroups& groups) {
  const std::vector<uint32_t>& positions = groups.positions;
  size_t n = positions.size();
  std::vector<uint32_t> order(n);
  MarkedPositions smaller(n);
  GroupWork work;
  for (size_t start = 0; start < n;) {
    size_t end = start + 1;
    while (end < n && !groups.starts[end]) ++end;
    if (end - start == 1)
      order[start] = positions[start];
    else
      order_group(&positions[start], end - start, smaller, &order[start], work);
    for (size_t k = start; k < end; ++k) smaller.mark(positions[k]);
    start = end;
  }
  return order;
}
