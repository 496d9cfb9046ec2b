#include "platform/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Paths.h"

namespace platform {

std::FILE* OpenLogFile(const std::filesystem::path& file, LogOpen how, std::string* error) {
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (how == LogOpen::Append ? O_APPEND : 0);
  const int fd = ::open(file.c_str(), flags, 0644);
  if (fd < 0) {
    const int err = errno;
    if (error) {
      // A link in its place may also give EACCES (a sticky folder's rules).
      const std::optional<std::string> link = LinkInPlaceRefusal(file);
      *error = link ? *link : "Cannot write " + Quoted(file) + ": " + std::strerror(err);
    }
    errno = err;
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error) *error = "Cannot write " + Quoted(file) + ": it is " + FileTypeName(st.st_mode) + ", not a file";
    ::close(fd);
    errno = EINVAL;
    return nullptr;
  }
  if (how == LogOpen::Replace && ::ftruncate(fd, 0) != 0) {
    if (error) *error = "Cannot write " + Quoted(file) + ": " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* stream = ::fdopen(fd, how == LogOpen::Append ? "ab" : "wb");
  if (!stream) {
    if (error) *error = "Cannot write " + Quoted(file) + ": " + std::strerror(errno);
    ::close(fd);
  }
  return stream;
}

WriteResult WriteLogFileAtomically(const std::filesystem::path& file, std::span<const uint8_t> bytes) {
  return WriteFileAtomically(file, bytes);
}

WriteResult WriteLogFileAtomically(const std::filesystem::path& file, std::string_view text) {
  return WriteLogFileAtomically(file, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace platform
