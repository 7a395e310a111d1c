// The floor of a scan in slices: the file read with pread by n threads at once, each its own
// slice in blocks of 64 KiB, touching every byte once and doing nothing else.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr size_t kBlock = 64 * 1024;

// The bytes summed, so that the copy cannot be left out.
void read_slice(int fd, off_t from, off_t to, unsigned long* sum) {
  auto buffer = std::make_unique<unsigned char[]>(kBlock);
  unsigned long total = 0;
  for (off_t at = from; at < to;) {
    const size_t want = static_cast<size_t>(std::min<off_t>(kBlock, to - at));
    const ssize_t got = pread(fd, buffer.get(), want, at);
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; i += 64) total += buffer[i];
    at += got;
  }
  *sum = total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: parallel_pread FILE THREADS\n");
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return 1;
  const int threads = std::max(1, std::atoi(argv[2]));
  std::vector<unsigned long> sums(static_cast<size_t>(threads));
  std::vector<std::thread> workers;
  for (int k = 0; k < threads; ++k)
    workers.emplace_back(read_slice, fd, st.st_size / threads * k,
                         k + 1 == threads ? st.st_size : st.st_size / threads * (k + 1),
                         &sums[static_cast<size_t>(k)]);
  for (std::thread& worker : workers) worker.join();
  unsigned long total = 0;
  for (unsigned long sum : sums) total += sum;
  return total == 1 ? 3 : 0;  // never 1 in practice; the sums are used
}
