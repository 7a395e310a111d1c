#include "format_messages.h"

#include <charconv>
#include <string>

#include "format.h"
#include "os_console.h"
#include "os_write_all.h"

namespace {

constexpr std::string_view kLf = "\n";
constexpr size_t kCountDigits = 24;  // any size_t in decimal

// `prefix` is ASCII (the count's digits), the same in both encodings. A console that takes
// text is given the UTF-8 form, which it shows whatever its code page; anywhere else the
// bytes of the chosen encoding go out as they stand.
void write_line(const FileOps& ops, MessageEncoding encoding, std::string_view prefix,
                const Message& message) {
  std::string utf8(prefix);
  utf8.append(message.utf8);
  if (write_console_error_line(utf8)) return;
  std::string line(prefix);
  line.append(message_text(message, encoding));
  line.append(message_line_end(encoding));
  write_all(ops, kStandardError, line.data(), line.size());
}

}  // namespace

std::string_view message_text(const Message& message, MessageEncoding encoding) {
  return encoding == MessageEncoding::kUtf8 ? message.utf8 : message.shift_jis;
}

std::string_view message_line_end(MessageEncoding encoding) {
  return encoding == MessageEncoding::kUtf8 ? kLf : kDosLineEnd;
}

void write_message(const FileOps& ops, MessageEncoding encoding, const Message& message) {
  write_line(ops, encoding, {}, message);
}

void write_count_report(const FileOps& ops, MessageEncoding encoding, size_t count) {
  char digits[kCountDigits];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, count);
  (void)error;  // kCountDigits hold any size_t
  write_line(ops, encoding, std::string_view(digits, end - digits), kMessageCountReport);
}
