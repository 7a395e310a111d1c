// What the old index carries goes to its replacement, through calls that tests make fail.
#include "os_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#if defined(__linux__)
namespace {

// The old file's attributes and the new file's, and which call fails how.
struct Attributes {
  std::map<std::string, std::string> old_file = {};
  std::map<std::string, std::string> new_file = {};
  int list_error = 0;  // the old file's listing fails with this errno
  int set_error = 0;   // setting one on the new file fails with this errno
};
// Global because the calls are plain functions without a context argument.
Attributes g_attributes;

// Lists names as listxattr does: each ends in NUL, size 0 asks for the length needed, and a buffer
// too small gives ERANGE. user.empty and user.origin take 11 + 12 = 23 bytes.
ssize_t list_of(const std::map<std::string, std::string>& attributes, char* names, size_t size) {
  std::string all;
  for (const auto& entry : attributes) all += entry.first + '\0';
  if (size == 0) return static_cast<ssize_t>(all.size());
  if (size < all.size()) {
    errno = ERANGE;
    return -1;
  }
  std::memcpy(names, all.data(), all.size());
  return static_cast<ssize_t>(all.size());
}

ssize_t fake_list(const char*, char* names, size_t size) {
  if (g_attributes.list_error != 0) {
    errno = g_attributes.list_error;
    return -1;
  }
  return list_of(g_attributes.old_file, names, size);
}
// As with getxattr, size 0 asks for the value's length and a missing name gives ENODATA. An empty
// value also gives 0, which is success.
ssize_t fake_get(const char*, const char* name, void* value, size_t size) {
  auto found = g_attributes.old_file.find(name);
  if (found == g_attributes.old_file.end()) {
    errno = ENODATA;
    return -1;
  }
  if (size == 0) return static_cast<ssize_t>(found->second.size());
  std::memcpy(value, found->second.data(), found->second.size());
  return static_cast<ssize_t>(found->second.size());
}
int fake_set(int, const char* name, const void* value, size_t size, int) {
  if (g_attributes.set_error != 0) {
    errno = g_attributes.set_error;
    return -1;
  }
  // Built from the pointer and size, so a value may be empty or hold NUL bytes.
  g_attributes.new_file[name] = std::string(static_cast<const char*>(value), size);
  return 0;
}
// Shows what the new file already carries, so that the copy can find attributes the old file lacks
// and remove them through fake_remove_open.
ssize_t fake_list_open(int, char* names, size_t size) {
  return list_of(g_attributes.new_file, names, size);
}
int fake_remove_open(int, const char* name) {
  g_attributes.new_file.erase(name);
  return 0;
}

const AttributeCalls kFakeCalls = {
    .list = fake_list,
    .get = fake_get,
    .set = fake_set,
    .list_open = fake_list_open,
    .remove_open = fake_remove_open,
};

TEST(FileAttributes, TheNewFileEndsWithExactlyTheOldOnesOrTheCopyFails) {
  const struct {
    const char* what;
    Attributes attributes;
    int result;
    std::map<std::string, std::string> new_file;  // where the copy succeeds
  } cases[] = {
      {"copied, and what the directory gave is taken away",
       {.old_file = {{"user.origin", "by hand"}, {"user.empty", ""}},
        .new_file = {{"system.posix_acl_access", "inherited"}}},
       0,
       {{"user.origin", "by hand"}, {"user.empty", ""}}},
      {"a file system without attributes has none to copy",
       {.new_file = {}, .list_error = ENOTSUP},
       0,
       {}},
      {"a listing that fails otherwise", {.list_error = EIO}, -1, {}},
      {"an attribute that cannot be set",
       {.old_file = {{"trusted.mark", "x"}}, .set_error = EPERM},
       -1,
       {}},
      {"no room for an attribute", {.old_file = {{"user.a", "x"}}, .set_error = ENOSPC}, -1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Replaces both maps and both errors, so nothing is left from the case before.
    g_attributes = c.attributes;
    // Cleared so that an errno from an earlier case cannot satisfy the check below.
    errno = 0;
    // The fakes ignore the path and the descriptor, so neither has to exist.
    EXPECT_EQ(copy_attributes_with(kFakeCalls, "old", 3), c.result);
    if (c.result == 0) {
      // Whole maps are compared: the inherited ACL must be gone and the empty attribute present.
      EXPECT_EQ(g_attributes.new_file, c.new_file);
    } else {
      // A failing case sets one of the two errors, and this picks it: EPERM for trusted.mark, EIO
      // for the listing.
      EXPECT_EQ(errno,
                c.attributes.set_error != 0 ? c.attributes.set_error : c.attributes.list_error)
          << "the caller tells a refusal from a want of resources";
    }
  }
}

}  // namespace
#endif
