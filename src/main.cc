#include "os_file.h"
#include "run.h"

int main() {
  prepare_standard_error();
  return run(process_environment(), kSystemFileOps);
}
