/*
 * Checks the lookup of a name in a null-terminated array of NAME=value strings, where a match is
 * exact in case and length and the first match wins.
 */
#include "os_environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(FindEnvironmentValue, ExactNameFirstEntryWins) {
  const struct {
    const char* what;
    std::vector<const char*> entries;
    const char* value;  // nullptr: absent
  } cases[] = {
      {"present", {"PATH=/bin", "MAN=/usr/man"}, "/usr/man"},
      {"empty value", {"MAN="}, ""},
      {"first of two", {"MAN=one", "MAN=two"}, "one"},
      {"other cases and longer names", {"man=a", "Man=b", "MANX=c", "MA=d", "XMAN=e"}, nullptr},
      {"a name without =", {"MAN", "MAN=x"}, "x"},
      {"value holding =", {"MAN=a=b"}, "a=b"},
      {"empty environment", {}, nullptr},
  };
  for (const auto& c : cases) {
    std::vector<const char*> environment = c.entries;
    // The terminator is added here, so the empty case passes an array holding nothing but nullptr.
    environment.push_back(nullptr);
    const char* value = find_environment_value(environment.data(), "MAN");
    // Absent and empty differ: MAN= gives "", not nullptr.
    if (c.value == nullptr)
      EXPECT_EQ(value, nullptr) << c.what;
    else
      EXPECT_STREQ(value, c.value) << c.what;
  }
  EXPECT_EQ(find_environment_value(nullptr, "MAN"), nullptr);
}

}  // namespace
