#include "platform/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Paths.h"
#include "platform/TrustedPath.h"

namespace platform {

namespace {

// The folder `file` is in, as it is named.
std::filesystem::path FolderOf(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// Why a log may not be written into the file opened as `st`: another
// user's file. (A second name is no fault: in a folder no one else may
// write, no one else made it.)
std::optional<std::string> NotALogOfOurs(const std::filesystem::path& file, const struct stat& st) {
  if (!OwnedByStationUser(st))
    return Quoted(file) + " belongs to user " + UserNameOf(st.st_uid) +
           ", neither root nor this station's user: a log is written only into a file of theirs, so nothing was "
           "written (remove it)";
  return std::nullopt;
}

// Why opening `name` in the folder held as `folder` failed with `err`.
std::string OpenFailure(const std::filesystem::path& file, int folder, int err) {
  // A link or another user's file in its place may also give EACCES (a
  // sticky folder's rules).
  if (std::optional<std::string> link = LinkInPlaceRefusal(file)) return *link;
  struct stat st {};
  if (::fstatat(folder, file.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
    if (std::optional<std::string> theirs = NotALogOfOurs(file, st)) return *theirs;
  return "Cannot write " + Quoted(file) + ": " + std::strerror(err);
}

std::FILE* Refuse(std::string* error, std::string why, int err, int fd = -1) {
  if (error) *error = std::move(why);
  if (fd >= 0) ::close(fd);
  errno = err;
  return nullptr;
}

}  // namespace

std::FILE* OpenLogFile(const std::filesystem::path& file, LogOpen how, std::string* error) {
  TrustedPath folder;
  if (std::optional<std::string> refused = WriteFolderRefusal(FolderOf(file), &folder))
    return Refuse(error, std::move(*refused), EACCES);
  if (!folder.Reached()) {
    // A folder missing as the walk's last name leaves no reason of the walk's own.
    if (folder.missing) return Refuse(error, "Cannot write " + Quoted(file) + ": " + std::strerror(ENOENT), ENOENT);
    return Refuse(error, "Cannot write " + Quoted(file) + ": " + folder.unreadable, folder.error);
  }
  if (!S_ISDIR(folder.status.st_mode))
    return Refuse(error, "Cannot write " + Quoted(file) + ": " + Quoted(FolderOf(file)) + " is no folder", ENOTDIR);
  // Opened in the folder checked; emptied only once what is there passed.
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (how == LogOpen::Append ? O_APPEND : 0);
  const int fd = ::openat(folder.file.Get(), file.filename().c_str(), flags, 0644);
  if (fd < 0) {
    const int err = errno;
    return Refuse(error, OpenFailure(file, folder.file.Get(), err), err);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return Refuse(error, "Cannot write " + Quoted(file) + ": it is " + FileTypeName(st.st_mode) + ", not a file",
                  EINVAL, fd);
  if (std::optional<std::string> theirs = NotALogOfOurs(file, st)) return Refuse(error, *theirs, EACCES, fd);
  if (how == LogOpen::Replace && ::ftruncate(fd, 0) != 0)
    return Refuse(error, "Cannot write " + Quoted(file) + ": " + std::strerror(errno), errno, fd);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* stream = ::fdopen(fd, how == LogOpen::Append ? "ab" : "wb");
  if (!stream) return Refuse(error, "Cannot write " + Quoted(file) + ": " + std::strerror(errno), errno, fd);
  return stream;
}

WriteResult WriteLogFileAtomically(const std::filesystem::path& file, std::span<const uint8_t> bytes) {
  if (std::optional<std::string> refused = WriteFolderRefusal(FolderOf(file))) return {false, std::move(*refused)};
  return WriteFileAtomically(file, bytes);
}

WriteResult WriteLogFileAtomically(const std::filesystem::path& file, std::string_view text) {
  return WriteLogFileAtomically(file, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace platform
