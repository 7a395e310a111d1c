#include <string_view>

#include "check.h"
#include "os_file.h"
#include "run.h"

int main(int argc, char** argv) {
  prepare_standard_error();
  if (argc == 2 && std::string_view(argv[1]) == kCheckOption)
    return run_check(process_environment(), kSystemFileOps);
  return run(process_environment(), kSystemFileOps);
}
