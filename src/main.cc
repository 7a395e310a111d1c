#include "os_file.h"
#include "run.h"

int main() {
  prepare_process();
  return run(process_environment(), kSystemFileOps);
}
