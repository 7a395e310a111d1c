#include "os_file.h"
#include "run.h"

int main() {
  return run(process_environment(), kSystemFileOps);
}
