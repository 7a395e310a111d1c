// The manual scanned as its plan says: as one stream, in slices cut at quiet line feeds, or,
// where there is no line feed to cut at, in slices cut anywhere.
#pragma once

#include <cstdint>

#include "format_entry.h"
#include "scan_plan.h"
#include "stream.h"

// Appends the records of every entry block to the table and returns the final line counter,
// as scan_manual does on the one stream: the slices give the same records and the same
// counter. Sets the stream's read_failed when a read failed that the manual's text reaches.
int16_t scan_planned(ManualStream& manual, const ScanPlan& plan, EntryTable& table);
