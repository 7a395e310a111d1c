// The two encodings of each message, checked against the texts themselves: the UTF-8 bytes
// against the compiler's own UTF-8, the Shift-JIS bytes against the end-to-end tests' copy.
#include "format_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "fake_file.h"
#include "test_support.h"

namespace {

std::string_view as_chars(std::u8string_view text) {
  return {reinterpret_cast<const char*>(text.data()), text.size()};
}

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

TEST(Messages, ShiftJisFormIsTheEndToEndTestsCopy) {
  const struct {
    const Message& message;
    const std::string& line;
  } cases[] = {
      {kMessageManNotSet, kManNotSet},
      {kMessageManualNotFound, kManualNotFound},
      {kMessageIndexNotCreated, kIndexNotCreated},
      {kMessageCountReport, kCountReportText},
  };
  for (const auto& c : cases) EXPECT_EQ(std::string(c.message.shift_jis) + kCrLf, c.line);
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
    FakeFile& fake = reset_fake_file();
    write_message(kFakeFileOps, c.encoding, kMessageManualNotFound);
    EXPECT_EQ(fake.standard_error, std::string(message_text(kMessageManualNotFound, c.encoding)) +
                                       std::string(c.line_end));
    reset_fake_file();
    write_count_report(kFakeFileOps, c.encoding, 1234);
    EXPECT_EQ(fake.standard_error, "1234" +
                                       std::string(message_text(kMessageCountReport, c.encoding)) +
                                       std::string(c.line_end));
  }
}

}  // namespace
