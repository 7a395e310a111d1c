// mkzotidx --check: reads the manual as a run does, writes nothing beside it, and tells on
// standard output what the index would lose, one finding per line, and whether the index
// beside the manual is the one a run would write; a summary follows on standard error.
#pragma once

#include <string>
#include <vector>

#include "check_findings.h"
#include "format_status.h"
#include "os_file.h"

// What the keeper of the manual has accepted: kinds turned off, and a file of findings.
struct CheckOptions {
  std::vector<FindingKind> disabled;  // -Wno-KIND: neither reported nor counted
  std::string baseline;               // findings it holds are not reported; empty for none
  // Every finding reported today is written here and taken as accepted; empty for none.
  std::string write_baseline;
};

// Returns kExitCheckClean, kExitCheckFindings, kExitCheckStaleOnly or kExitCheckNotDone, after
// the run's own message when the manual cannot be checked.
int run_check(const char* const* environment, const FileOps& ops, const CheckOptions& options = {});
