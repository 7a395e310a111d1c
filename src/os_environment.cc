/*
 * Scans a null-terminated array in order and returns a pointer into the matching entry.
 */
#include "os_environment.h"

#include <cstring>

const char* find_environment_value(const char* const* environment, std::string_view name) {
  if (environment == nullptr) return nullptr;
  for (; *environment != nullptr; ++environment) {
    const char* entry = *environment;
    // Requiring `=` right after the name keeps `LANG` from matching `LANGUAGE=en`.
    if (std::strncmp(entry, name.data(), name.size()) == 0 && entry[name.size()] == '=')
      return entry + name.size() + 1;
  }
  return nullptr;
}
