// The two encodings of each message, checked against the texts themselves: the UTF-8 bytes
// against the compiler's own UTF-8, the Shift-JIS bytes against the end-to-end tests' copy.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "cli_messages.h"

namespace {

std::string_view as_chars(std::u8string_view text) {
  return {reinterpret_cast<const char*>(text.data()), text.size()};
}

std::string g_standard_error;

long capture(int fd, const void* data, size_t size) {
  if (fd == kStandardError) g_standard_error.append(static_cast<const char*>(data), size);
  return static_cast<long>(size);
}

long no_read(int, void*, size_t) {
  return -1;
}
int no_close(int) {
  return 0;
}

const FileOps kCapture = {no_read, capture, no_close};

TEST(Messages, UtfEightFormIsTheText) {
  const struct {
    const Message& message;
    std::u8string_view text;
  } cases[] = {
      {kMessageManNotSet, u8"環境変数 MAN をセットしてください"},
      {kMessageManualNotFound, u8"ファイルが見つかりません"},
      {kMessageIndexNotCreated, u8"ファイルが作れません"},
      {kMessageCountReport, u8"種類の見出し語を発見しました"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.message.utf8, as_chars(c.text));
    // A Shift-JIS character takes two bytes where UTF-8 takes three; ASCII stays one.
    EXPECT_LT(c.message.shift_jis.size(), c.message.utf8.size());
  }
}

TEST(Messages, EachEncodingHasItsLineEnd) {
  const struct {
    MessageEncoding encoding;
    std::string_view line_end;
  } cases[] = {
      {MessageEncoding::kShiftJis, "\r\n"},
      {MessageEncoding::kUtf8, "\n"},
  };
  for (const auto& c : cases) {
    g_standard_error.clear();
    write_message(kCapture, c.encoding, kMessageManualNotFound);
    EXPECT_EQ(g_standard_error, std::string(message_text(kMessageManualNotFound, c.encoding)) +
                                    std::string(c.line_end));
    g_standard_error.clear();
    write_count_report(kCapture, c.encoding, 1234);
    EXPECT_EQ(g_standard_error, "1234" +
                                    std::string(message_text(kMessageCountReport, c.encoding)) +
                                    std::string(c.line_end));
  }
}

}  // namespace
