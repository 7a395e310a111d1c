#include "os_write_all.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

// A standard error that takes at most `chunk` bytes a call and is interrupted before every
// other call, then fails after `fails_after` bytes.
struct Sink {
  size_t chunk = 0;
  size_t fails_after = 0;
  bool interrupt_next = false;
  std::string received;
};

Sink g_sink;

long sink_write(int, const void* data, size_t size) {
  if (g_sink.interrupt_next) {
    g_sink.interrupt_next = false;
    errno = EINTR;
    return -1;
  }
  g_sink.interrupt_next = true;
  if (g_sink.received.size() >= g_sink.fails_after) {
    errno = EPIPE;
    return -1;
  }
  size_t part = size < g_sink.chunk ? size : g_sink.chunk;
  g_sink.received.append(static_cast<const char*>(data), part);
  return static_cast<long>(part);
}

const FileOps kSinkOps = {.read = nullptr, .write = sink_write, .close = nullptr};

TEST(WriteAll, ShortAndInterruptedWritesAreContinued) {
  const std::string message = "24\x8E\xED\x97\xDE\r\n";
  const struct {
    const char* what;
    size_t chunk;
    size_t fails_after;
    bool whole;
    std::string received;
  } cases[] = {
      {"one byte a call", 1, 1000, true, message},
      {"three bytes a call", 3, 1000, true, message},
      {"all at once", 1000, 1000, true, message},
      {"a reader that goes away", 1, 4, false, message.substr(0, 4)},
  };
  for (const auto& c : cases) {
    g_sink = Sink{c.chunk, c.fails_after, true, ""};
    EXPECT_EQ(write_all(kSinkOps, kStandardError, message.data(), message.size()), c.whole)
        << c.what;
    EXPECT_EQ(g_sink.received, c.received) << c.what;
  }
}

// A write that takes nothing and reports no error would take nothing again: it is a failure,
// never a loop.
long g_zero_writes = 0;
long write_nothing(int, const void*, size_t) {
  ++g_zero_writes;
  return g_zero_writes == 1 ? 0 : -1;
}

TEST(WriteAll, AWriteThatTakesNothingIsAFailureAndNotMadeAgain) {
  const FileOps takes_nothing = {.read = nullptr, .write = write_nothing, .close = nullptr};
  g_zero_writes = 0;
  EXPECT_FALSE(write_all(takes_nothing, kStandardError, "abc", 3));
  EXPECT_EQ(g_zero_writes, 1);
}

}  // namespace
