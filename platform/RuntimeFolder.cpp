#include "platform/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>

#include "platform/DebugOutput.h"
#include "platform/Paths.h"
#include "platform/TrustedPath.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// "peltrix-<uid>", then "peltrix-<uid>-2" and on: where another user's
// folder or link holds a name, the next is tried.
constexpr int kRuntimeFolderNames = 8;

std::string Octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

bool IsFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The folder a variable names; empty when it is unset, or set to something
// that is no folder (said on standard error).
fs::path FolderFromEnvironment(const char* name, const char* instead) {
  const char* value = std::getenv(name);
  if (!value || !*value) return {};
  if (IsFolder(value)) return value;
  WriteStandardError("peltrix: " + std::string(name) + "=" + value + " is not a folder; using " + instead + "\n");
  return {};
}

// Why `folder` is not this user's private folder (a real folder, not a
// link to one, of this user's, mode 0700); empty when it is.
std::string NotPrivateWhy(const fs::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return std::string("it cannot be looked at: ") + std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link, which is never followed";
  if (!S_ISDIR(st.st_mode)) return "it is not a folder";
  if (st.st_uid != ::getuid())
    return "it belongs to user " + UserNameOf(st.st_uid) + ", not to this user (" + UserNameOf(::getuid()) + ")";
  if ((st.st_mode & 07777) != 0700) return "its mode is " + Octal(st.st_mode) + ", not 0700";
  return {};
}

// Chosen once: Qt makes a missing $XDG_RUNTIME_DIR when it first looks at
// it, and the lock and the socket must stay in the same folder.
fs::path ChooseTemporaryFolder() {
  if (fs::path folder = FolderFromEnvironment("TMPDIR", "/tmp"); !folder.empty()) return folder;
  return IsFolder("/tmp") ? fs::path("/tmp") : fs::path();
}

// Every copy of this user tries the same names in the same order, so all
// take the same folder and meet on the instance lock in it.
fs::path RuntimeFolderName(const fs::path& temporary, int index) {
  const std::string name = "peltrix-" + std::to_string(::getuid());
  return temporary / (index == 1 ? name : name + "-" + std::to_string(index));
}

fs::path ChooseRuntimeFolder() {
  if (fs::path folder = FolderFromEnvironment("XDG_RUNTIME_DIR", "a private folder in the temporary folder");
      !folder.empty()) {
    // The lock that keeps a second copy away is made there: another user
    // who may write it or holds it could keep this one from starting.
    if (const std::string why = NotPrivateWhy(folder); !why.empty()) {
      WriteStandardError("peltrix: XDG_RUNTIME_DIR=" + folder.string() + " is not taken as the runtime folder: " + why +
                         "; set it to a folder of this user's, mode 0700, or unset it\n");
      return {};
    }
    return folder;
  }
  const fs::path temporary = TemporaryFolder();
  if (temporary.empty()) {
    WriteStandardError("peltrix: no temporary folder ($TMPDIR or /tmp) to make the runtime folder in\n");
    return {};
  }
  std::string refused;
  for (int index = 1; index <= kRuntimeFolderNames; ++index) {
    const fs::path folder = RuntimeFolderName(temporary, index);
    // Made here, or there before: checked the same way (lstat, never
    // through a link) before it is used.
    ::mkdir(folder.c_str(), 0700);
    const std::string why = NotPrivateWhy(folder);
    if (why.empty()) {
      if (!refused.empty()) WriteStandardError(refused + "; using " + Quoted(folder) + "\n");
      return folder;
    }
    if (!refused.empty()) WriteStandardError(refused + "\n");
    refused = "peltrix: " + Quoted(folder) + " is not taken as the runtime folder: " + why;
  }
  WriteStandardError(refused + "\npeltrix: none of the " + std::to_string(kRuntimeFolderNames) +
                     " runtime folder names in " + Quoted(temporary) +
                     " is a folder of this user's closed to others; set XDG_RUNTIME_DIR to one\n");
  return {};
}

}  // namespace

fs::path TemporaryFolder() {
  static const fs::path folder = ChooseTemporaryFolder();
  return folder;
}

fs::path RuntimeFolder() {
  static const fs::path folder = ChooseRuntimeFolder();
  return folder;
}

}  // namespace platform
