#pragma once
// POSIX access ACLs as tests lay them out: entries written as the kernel
// keeps them in the file's extended attribute, and who they let write,
// judged from the entries alone (no code of platform/).
#include <sys/xattr.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace acl_entries {

// One ACL entry as the kernel keeps it (tag, permission bits, id).
struct AclEntry {
  uint16_t tag;
  uint16_t perm;
  uint32_t id;
};
inline constexpr uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10,
                          kOtherTag = 0x20;
inline constexpr uint32_t kNoId = 0xffffffff;

inline std::string AclBytes(const std::vector<AclEntry>& acl) {
  std::string bytes;
  const auto put = [&bytes](uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  };
  put(2, 4);
  for (const AclEntry& e : acl) {
    put(e.tag, 2);
    put(e.perm, 2);
    put(e.id, 4);
  }
  return bytes;
}

// Sets `acl` as the access ACL of `path`; errno tells why not.
inline bool SetAcl(const std::filesystem::path& path, const std::vector<AclEntry>& acl) {
  const std::string bytes = AclBytes(acl);
  return ::setxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) == 0;
}

// Sets `acl` as the default ACL of the folder `folder`: the entries a file
// made in it starts with; errno tells why not.
inline bool SetDefaultAcl(const std::filesystem::path& folder, const std::vector<AclEntry>& acl) {
  const std::string bytes = AclBytes(acl);
  return ::setxattr(folder.c_str(), "system.posix_acl_default", bytes.data(), bytes.size(), 0) == 0;
}

// The access ACL of `path` as the kernel keeps it; empty where it has none.
inline std::string AclOf(const std::filesystem::path& path) {
  char bytes[4 + 8 * 64];
  const ssize_t n = ::getxattr(path.c_str(), "system.posix_acl_access", bytes, sizeof bytes);
  return n > 0 ? std::string(bytes, static_cast<size_t>(n)) : std::string();
}

// Whether anyone the entries name but a `trusted` user may write: a named
// user, the owning group or a named group whose write the mask lets
// through, or everyone else.
inline bool OthersWrite(const std::vector<AclEntry>& acl, const std::function<bool(uint32_t)>& trusted) {
  uint16_t mask = 7;
  for (const AclEntry& e : acl)
    if (e.tag == kMask) mask = e.perm;
  for (const AclEntry& e : acl) {
    if (e.tag == kUser && !trusted(e.id) && (e.perm & mask & 2)) return true;
    if ((e.tag == kGroupObj || e.tag == kGroup) && (e.perm & mask & 2)) return true;
    if (e.tag == kOtherTag && (e.perm & 2)) return true;
  }
  return false;
}

}  // namespace acl_entries
