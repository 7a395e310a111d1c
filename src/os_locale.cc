#include "os_locale.h"

#include <string_view>

#include "os_environment.h"

namespace {

// In the order in which the C library looks for the character set.
constexpr std::string_view kLocaleVariables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
constexpr std::string_view kUtf8Codeset = "utf8";  // lower case, only letters and digits
constexpr char kCodesetStart = '.';
constexpr char kModifierStart = '@';

// The codeset of language_territory.codeset@modifier. A value with no '.' may be a bare
// codeset, as an ssh client forwards LC_CTYPE=UTF-8 from a system whose locales are named so:
// then the whole value before any '@' is taken, and a language such as "ja" names no UTF-8.
std::string_view codeset(std::string_view locale) {
  size_t start = locale.find(kCodesetStart);
  std::string_view rest = start == std::string_view::npos ? locale : locale.substr(start + 1);
  return rest.substr(0, rest.find(kModifierStart));
}

bool is_ascii_letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// "UTF-8", "utf8" and "Utf_8" name one codeset: compared as the C library normalises them,
// by letters and digits alone, in lower case.
bool is_utf8(std::string_view name) {
  size_t matched = 0;
  for (char c : name) {
    if (!is_ascii_letter_or_digit(c)) continue;
    char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (matched == kUtf8Codeset.size() || lower != kUtf8Codeset[matched]) return false;
    ++matched;
  }
  return matched == kUtf8Codeset.size();
}

}  // namespace

bool locale_is_utf8(const char* const* environment) {
  for (std::string_view variable : kLocaleVariables) {
    const char* value = find_environment_value(environment, variable);
    if (value != nullptr && *value != '\0') return is_utf8(codeset(value));
  }
  return false;
}
