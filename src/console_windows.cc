// The console's code page is the user's choice there (chcp 65001 or 932), not the locale's.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "console.h"

const std::string_view kConsoleLineEnd = "\r\n";

MessageEncoding console_message_encoding(const char* const*) {
  return GetConsoleOutputCP() == CP_UTF8 ? MessageEncoding::kUtf8 : MessageEncoding::kShiftJis;
}

void prepare_standard_output() {
  _setmode(kStandardOutput, _O_BINARY);
}
