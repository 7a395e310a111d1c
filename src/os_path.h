// Paths made as DOS made them: the directory, the separator and the name, nothing normalised.
#pragma once

#include <string>
#include <string_view>

// The directory, the platform's separator and the file name, as they stand: an empty directory
// names the root, and a directory that already ends in a separator gets a second one.
std::string join_path(std::string_view directory, std::string_view file_name);
