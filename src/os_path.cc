/*
 * Joins two strings around kPathSeparator, reserving the exact length first so no append
 * reallocates.
 */
#include "os_path.h"

#include "os_file.h"

std::string join_path(std::string_view directory, std::string_view file_name) {
  std::string path;
  path.reserve(directory.size() + 1 + file_name.size());
  path.append(directory);
  path.push_back(kPathSeparator);
  path.append(file_name);
  return path;
}
