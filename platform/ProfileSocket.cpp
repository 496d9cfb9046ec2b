/*
 * Runs both ends of a one-message exchange over a Unix stream socket. Listen must succeed first;
 * it leaves a non-blocking descriptor in fd_, from which ServePending takes the waiting
 * connections one after another, closing each when ServeClient returns. SendProfileMessage is the
 * sending end and shares the byte-order, transfer and timeout helpers, so a change to them reaches
 * both ends. A connection closed without a reply is how the sender learns of a refusal.
 */
#include "platform/ProfileSocket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/DebugOutput.h"
#include "platform/RuntimeFolder.h"

namespace platform {

namespace {

constexpr int kBacklog = 4;
constexpr int kClientTimeoutSec = 1;

// Fails rather than cuts the path short, since a cut path would name another socket. The closing
// zero must fit too: Linux's 108-byte sun_path takes at most 107 bytes of path.
bool FillAddress(const std::filesystem::path& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

// A stream may hand over fewer bytes than asked, hence the loop. Zero from recv means the peer
// closed early; that and a timeout both give false.
bool ReadAll(int fd, void* buffer, size_t size) {
  auto* at = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    const ssize_t n = ::recv(fd, at, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const void* buffer, size_t size) {
  const auto* at = static_cast<const uint8_t*>(buffer);
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return, where SIGPIPE would by
    // default end the process.
    const ssize_t n = ::send(fd, at, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The top byte is widened first because a byte promotes to signed int. Bytes 00 00 01 00 give
// 65536, the largest count ServeClient accepts.
uint32_t Le32(const uint8_t* b) { return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24; }

void PutLe32(uint8_t* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

void SetTimeout(int fd) {
  timeval tv{kClientTimeoutSec, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void Log(const std::string& text) { OutputDebugText("profile socket: " + text + "\n"); }

}  // namespace

ProfileServer::~ProfileServer() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(path_.c_str());
}

std::filesystem::path ProfileServer::DefaultPath() {
  const std::filesystem::path folder = RuntimeFolder();
  return folder.empty() ? std::filesystem::path() : folder / "peltrix-profile.sock";
}

bool ProfileServer::Listen(const std::filesystem::path& path, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why + ": " + path.string();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return false;
  };
  if (path.empty()) return fail("no runtime folder (XDG_RUNTIME_DIR or the temporary folder)");
  // The folder must be ours and closed to others: the socket's own mode is
  // not honoured everywhere.
  struct stat folder{};
  if (::stat(path.parent_path().c_str(), &folder) != 0 || folder.st_uid != ::getuid() || (folder.st_mode & 077) != 0)
    return fail("folder is not private to this user");
  sockaddr_un address;
  if (!FillAddress(path, address)) return fail("path too long");
  struct stat old{};
  // lstat looks at the name itself, so a link is refused as no socket. A leftover socket has to go
  // because bind fails on a name that exists.
  if (::lstat(path.c_str(), &old) == 0) {
    if (!S_ISSOCK(old.st_mode) || old.st_uid != ::getuid()) return fail("path is taken");
    ::unlink(path.c_str());
  }
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) return fail("no socket");
  // The umask belongs to the whole process, so it is put back straight after bind. That call
  // cannot fail, which keeps bind's errno for the message.
  const mode_t mask = ::umask(0177);
  const int bound = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::umask(mask);
  // The umask above made it 0600: no mode is set by name afterwards, which a
  // link put in its place would carry to another file.
  if (bound != 0) return fail(std::string("bind failed (") + std::strerror(errno) + ")");
  if (::listen(fd_, kBacklog) != 0) return fail("listen failed");
  path_ = path;
  return true;
}

void ProfileServer::ServePending(const Handler& handler) {
  if (fd_ < 0) return;
  for (;;) {
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR) continue;
      return;  // EAGAIN: nobody else waits
    }
    ServeClient(client, handler);
    ::close(client);
  }
}

void ProfileServer::ServeClient(int client, const Handler& handler) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
    Log("connection of another user refused");
    return;
  }
  // The timeouts need a blocking descriptor: with O_NONBLOCK set, recv would fail at once if the
  // bytes had not yet arrived.
  const int flags = ::fcntl(client, F_GETFL);
  ::fcntl(client, F_SETFL, flags & ~O_NONBLOCK);
  SetTimeout(client);
  uint8_t head[8];
  if (!ReadAll(client, head, sizeof head)) return Log("message header incomplete");
  const uint32_t id = Le32(head), count = Le32(head + 4);
  // Checked before the vector is sized, so a sender's count cannot demand gigabytes.
  if (count > kMaxProfileMessageBytes) return Log("message too long");
  std::vector<uint8_t> bytes(count);
  if (count && !ReadAll(client, bytes.data(), count)) return Log("message incomplete");
  // The handler finishes before the reply goes out, so its running time counts against the
  // sender's receive timeout.
  handler(id, bytes);
  uint8_t reply[4];
  PutLe32(reply, 0);
  WriteAll(client, reply, sizeof reply);
}

bool SendProfileMessage(const std::filesystem::path& path, uint32_t id, const std::vector<uint8_t>& bytes,
                        uint32_t* reply) {
  sockaddr_un address;
  if (!FillAddress(path, address)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  SetTimeout(fd);
  uint8_t head[8];
  PutLe32(head, id);
  PutLe32(head + 4, static_cast<uint32_t>(bytes.size()));
  uint8_t answer[4];
  // The steps stop at the first failure; the descriptor is closed either way.
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  WriteAll(fd, head, sizeof head) && (bytes.empty() || WriteAll(fd, bytes.data(), bytes.size())) &&
                  ReadAll(fd, answer, sizeof answer);
  ::close(fd);
  if (ok && reply) *reply = Le32(answer);
  return ok;
}

}  // namespace platform
