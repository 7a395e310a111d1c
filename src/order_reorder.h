// A part of the table's order by name (order.h): moving the table's records into the new order
// in place.
#pragma once

#include <cstdint>
#include <vector>

#include "format_entry.h"

// Moves record order[k] to position k, for every k; order must be a permutation of the
// positions 0 to count - 1. Uses order as its working storage and leaves it as 0, 1, 2 ...
void reorder_table(EntryTable& table, std::vector<uint32_t>& order);
