#include "messages.h"

#include <charconv>
#include <string>

#include "write_all.h"

namespace {
constexpr std::string_view kLineEnd = "\r\n"sv;
}

void write_message(const FileOps& ops, std::string_view message) {
  std::string line(message);
  line.append(kLineEnd);
  write_all(ops, kStandardError, line.data(), line.size());
}

void write_count_report(const FileOps& ops, size_t count) {
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, count);
  (void)error;  // 24 digits hold any size_t
  std::string line(digits, end);
  line.append(kMessageCountReport);
  write_message(ops, line);
}
