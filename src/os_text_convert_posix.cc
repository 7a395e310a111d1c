#include <errno.h>
#include <iconv.h>

#include <cstddef>

#include "os_text_convert.h"

namespace {

// The code page's own name first: it has the few characters Shift-JIS lacks.
constexpr const char* kSourceCharsets[] = {"CP932", "SHIFT_JIS"};
constexpr const char* kTargetCharset = "UTF-8";
constexpr size_t kOutputPerByte = 4;  // UTF-8 of a one- or two-byte character, with room
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

iconv_t open_converter() {
  for (const char* source : kSourceCharsets) {
    iconv_t converter = iconv_open(kTargetCharset, source);
    if (converter != kNoConverter) return converter;
  }
  return kNoConverter;
}

}  // namespace

std::string shift_jis_to_utf8(std::string_view text) {
  std::string out;
  iconv_t converter = open_converter();
  if (converter == kNoConverter) {
    // Without a converter only ASCII is certain; the rest is shown byte by byte.
    for (char byte : text) {
      auto value = static_cast<unsigned char>(byte);
      if (value < 0x80)
        out += byte;
      else
        append_escaped_byte(out, value);
    }
    return out;
  }
  std::string buffer(text.size() * kOutputPerByte + kOutputPerByte, '\0');
  char* in = const_cast<char*>(text.data());  // iconv's type; it does not write the input
  size_t in_left = text.size();
  char* target = buffer.data();
  size_t target_left = buffer.size();
  while (in_left > 0) {
    if (iconv(converter, &in, &in_left, &target, &target_left) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) break;  // cannot happen: the buffer holds four bytes per byte
    // EILSEQ or EINVAL: the byte at in starts no character of the code page.
    out.append(buffer.data(), static_cast<size_t>(target - buffer.data()));
    target = buffer.data();
    target_left = buffer.size();
    append_escaped_byte(out, static_cast<unsigned char>(*in));
    ++in;
    --in_left;
  }
  out.append(buffer.data(), static_cast<size_t>(target - buffer.data()));
  iconv_close(converter);
  return out;
}
