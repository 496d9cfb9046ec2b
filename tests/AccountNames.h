#pragma once
// The names the system gives a user or a group, as a message names the
// owner of a file: the tests run as root or as a plain user, so what a
// message says of "this user" or "its group" is looked up, never assumed.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace account_names {

// The user's name, or the number where the system has no name for it.
inline std::string UserName(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_name;
  return std::to_string(uid);
}

// The group's name, or the number where the system has no name for it.
inline std::string GroupName(gid_t gid) {
  struct group entry {};
  struct group* found = nullptr;
  char buffer[4096];
  if (::getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->gr_name;
  return std::to_string(gid);
}

// The name of the group that owns `path` (not followed where a link).
inline std::string GroupOf(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? GroupName(st.st_gid) : std::string();
}

}  // namespace account_names
