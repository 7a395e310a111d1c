/*
 * Writes messages to standard error in UTF-8 or Shift-JIS, the encoding choosing both the text and
 * the line end. write_message and write_count_report build their text as a string, and write_line
 * adds the line end so that the whole line goes out in a single write_all call.
 */
#include "messages.h"

#include <charconv>
#include <string>

#include "write_all.h"

namespace {

constexpr std::string_view kCrLf = "\r\n"sv;
constexpr std::string_view kLf = "\n"sv;
// A 64-bit size_t takes at most 20 digits.
constexpr size_t kCountDigits = 24;  // any size_t in decimal

void write_line(const FileOps& ops, MessageEncoding encoding, std::string line) {
  line.append(message_line_end(encoding));
  write_all(ops, kStandardError, line.data(), line.size());
}

}  // namespace

std::string_view message_text(const Message& message, MessageEncoding encoding) {
  return encoding == MessageEncoding::kUtf8 ? message.utf8 : message.shift_jis;
}

std::string_view message_line_end(MessageEncoding encoding) {
  return encoding == MessageEncoding::kUtf8 ? kLf : kCrLf;
}

void write_message(const FileOps& ops, MessageEncoding encoding, const Message& message) {
  write_line(ops, encoding, std::string(message_text(message, encoding)));
}

void write_count_report(const FileOps& ops, MessageEncoding encoding, size_t count) {
  char digits[kCountDigits];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, count);
  (void)error;  // kCountDigits hold any size_t
  // to_chars adds no NUL, so the digits are taken up to end; the message text follows them
  // directly.
  std::string line(digits, end);
  line.append(message_text(kMessageCountReport, encoding));
  write_line(ops, encoding, std::move(line));
}
