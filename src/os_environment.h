// The environment looked up as DOS looked it up: exactly, in its own order.
#pragma once

#include <string_view>

// The value of the first entry, in the environment's own order, whose name is exactly `name`
// (case-sensitive); nullptr when there is none. The value stays in place and may be empty.
const char* find_environment_value(const char* const* environment, std::string_view name);
