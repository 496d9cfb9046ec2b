#include "platform/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/DebugOutput.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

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

// Ours, a real folder (not a link to one) and closed to everybody else.
bool IsPrivateFolder(const fs::path& folder) {
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// Chosen once: Qt makes a missing $XDG_RUNTIME_DIR when it first looks at
// it, and the lock and the socket must stay in the same folder.
fs::path ChooseTemporaryFolder() {
  if (fs::path folder = FolderFromEnvironment("TMPDIR", "/tmp"); !folder.empty()) return folder;
  return IsFolder("/tmp") ? fs::path("/tmp") : fs::path();
}

fs::path ChooseRuntimeFolder() {
  if (fs::path folder = FolderFromEnvironment("XDG_RUNTIME_DIR", "a private folder in the temporary folder");
      !folder.empty())
    return folder;
  const fs::path temporary = TemporaryFolder();
  if (temporary.empty()) return {};
  const fs::path folder = temporary / ("peltrix-" + std::to_string(::getuid()));
  ::mkdir(folder.c_str(), 0700);  // an existing one is checked below
  return IsPrivateFolder(folder) ? folder : fs::path();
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
