#include "platform/AtomicFile.h"

#include <cerrno>
#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

WriteResult Fail(const std::filesystem::path& target, const char* step, int err) {
  return {false, "Cannot write " + target.string() + " (" + step + ": " + std::strerror(err) + ")"};
}

bool WriteAll(int fd, const uint8_t* data, size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

void SyncFolder(const std::filesystem::path& folder) {
  int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}


// Keeps the current target as `backup`: a hard link made under a temporary
// name and renamed over the old backup, or, where the file system has no hard
// links, a copy written the same way. A missing target needs no backup.
WriteResult KeepBackup(const std::filesystem::path& target, const std::filesystem::path& backup) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return {true, {}};
    return Fail(backup, "look at the file it keeps", errno);
  }
  const std::filesystem::path folder = backup.parent_path();
  std::string pattern = (folder.empty() ? std::string(".") : folder.string()) + "/." +
                        backup.filename().string() + ".tmpXXXXXX";
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) return Fail(backup, "create temporary file", errno);
  ::close(fd);
  ::unlink(pattern.c_str());
  if (::link(target.c_str(), pattern.c_str()) != 0) {
    std::string old;
    if (ReadWholeFile(target, old) != ReadStatus::Ok) return Fail(backup, "read the file it keeps", EIO);
    return WriteFileAtomically(backup, std::string_view(old));
  }
  if (::rename(pattern.c_str(), backup.c_str()) != 0) {
    int err = errno;
    ::unlink(pattern.c_str());
    return Fail(backup, "rename", err);
  }
  return {true, {}};
}

WriteResult WriteAtomically(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                            const std::filesystem::path* backup) {
  const std::filesystem::path folder = target.parent_path();
  std::string pattern = (folder.empty() ? std::string(".") : folder.string()) + "/." +
                        target.filename().string() + ".tmpXXXXXX";
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) return Fail(target, "create temporary file", errno);
  // Keep the mode an existing file had; new files get the usual 0644.
  struct stat st {};
  ::fchmod(fd, ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  if (!WriteAll(fd, bytes.data(), bytes.size())) {
    int err = errno;
    ::close(fd);
    ::unlink(pattern.c_str());
    return Fail(target, "write", err);
  }
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(pattern.c_str());
    return Fail(target, "flush", err);
  }
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(pattern.c_str());
    return Fail(target, "close", err);
  }
  if (backup) {
    if (WriteResult kept = KeepBackup(target, *backup); !kept) {
      ::unlink(pattern.c_str());
      return {false, "Cannot write " + target.string() + ": its backup failed (" + kept.error + ")"};
    }
  }
  if (::rename(pattern.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(pattern.c_str());
    return Fail(target, "rename", err);
  }
  SyncFolder(folder);
  return {true, {}};
}

void RemoveStaleIn(const std::filesystem::path& folder, int depth, std::vector<std::filesystem::path>& removed) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path path = it->path();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid()) continue;
    if (S_ISDIR(st.st_mode)) {
      if (depth > 0) RemoveStaleIn(path, depth - 1, removed);
      continue;
    }
    if (!S_ISREG(st.st_mode) || !IsAtomicWriteTemporaryName(path.filename().string())) continue;
    if (::unlink(path.c_str()) == 0) removed.push_back(path);
  }
}

}  // namespace

WriteResult WriteFileAtomically(const std::filesystem::path& target, std::span<const uint8_t> bytes) {
  return WriteAtomically(target, bytes, nullptr);
}

WriteResult WriteFileAtomicallyKeepingBackup(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                                             const std::filesystem::path& backup) {
  return WriteAtomically(target, bytes, &backup);
}

bool IsAtomicWriteTemporaryName(std::string_view name) {
  // "." NAME ".tmp" and mkstemp's six characters.
  constexpr std::string_view kMark = ".tmp";
  if (name.size() < 1 + 1 + kMark.size() + 6 || name[0] != '.') return false;
  const std::string_view tail = name.substr(name.size() - 6);
  for (char c : tail)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return name.substr(name.size() - 6 - kMark.size(), kMark.size()) == kMark;
}

std::vector<std::filesystem::path> RemoveStaleTemporaryFiles(const std::filesystem::path& folder, int depth) {
  std::vector<std::filesystem::path> removed;
  RemoveStaleIn(folder, depth, removed);
  return removed;
}

std::filesystem::path MakePrivateFolder(const std::filesystem::path& parent, std::string_view prefix, std::string* error) {
  std::string pattern = (parent / std::string(prefix)).string() + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    if (error) *error = "Cannot create a folder in " + parent.string() + " (" + std::strerror(errno) + ")";
    return {};
  }
  return pattern;  // mkdtemp makes it 0700
}

WriteResult WriteFileAtomically(const std::filesystem::path& target, std::string_view text) {
  return WriteFileAtomically(target, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

ReadStatus ReadWholeFile(const std::filesystem::path& path, std::string& out, std::string* error) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    if (error) *error = "The file " + path.string() + " does not exist";
    return ReadStatus::Missing;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in || std::filesystem::is_directory(path, ec)) {
    if (error) *error = "Cannot open " + path.string() + " (" + std::strerror(errno) + ")";
    return ReadStatus::Unreadable;
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    if (error) *error = "Cannot read " + path.string();
    return ReadStatus::Unreadable;
  }
  out = std::move(data);
  return ReadStatus::Ok;
}

}  // namespace platform
