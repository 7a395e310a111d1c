// The table's order by name: headwords in byte order, and equal headwords where the index's
// reader expects them. Its parts: order_keyed_sort sorts the names' words with their
// positions, order_exchange finds from that where the exchange sort leaves each record, and
// order_reorder moves the records there in place.
#pragma once

#include <cstdint>

#include "format_entry.h"

// -1, 0 or +1, comparing bytes as unsigned values; a prefix comes first. Each name is
// NUL-terminated within its field, and the whole field may be read.
int16_t compare_names(const char (&a)[kNameSize], const char (&b)[kNameSize]);

// The order of an exchange sort that compares every pair i < j once and exchanges the two
// records when name i is greater: the index's reader depends on its order of equal names,
// which is not stable (b, b, a in manual order becomes a, the second b, the first b).
void sort_entries_by_name(EntryTable& table);
