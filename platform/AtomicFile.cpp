#include "platform/AtomicFile.h"

#include <cerrno>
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

}  // namespace

WriteResult WriteFileAtomically(const std::filesystem::path& target, std::span<const uint8_t> bytes) {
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
  if (::rename(pattern.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(pattern.c_str());
    return Fail(target, "rename", err);
  }
  SyncFolder(folder);
  return {true, {}};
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
