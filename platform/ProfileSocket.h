#pragma once
// The local socket on which an outside controller program sends the main
// window its messages (a test profile): a Unix socket in the user's runtime
// folder, reachable by the same user only; the peer's uid is checked on
// every connection.
//
// One message a connection: uint32 message id, uint32 byte count (both
// little-endian), then the bytes. The reply is a uint32 0, whether the
// message was applied or not.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace platform {

inline constexpr uint32_t kMaxProfileMessageBytes = 65536;

class ProfileServer {
 public:
  using Handler = std::function<void(uint32_t id, const std::vector<uint8_t>& bytes)>;

  ProfileServer() = default;
  ~ProfileServer();
  ProfileServer(const ProfileServer&) = delete;
  ProfileServer& operator=(const ProfileServer&) = delete;

  // Binds and listens at `path` (a stale socket of ours there is replaced).
  bool Listen(const std::filesystem::path& path, std::string* error = nullptr);
  // Readable when a client waits: the window watches it.
  int fd() const { return fd_; }
  // Serves every client that waits now; never blocks on accept. A client
  // gets at most a second for its bytes.
  void ServePending(const Handler& handler);

  // peltrix-profile.sock in the user's runtime folder; empty when there is
  // no runtime folder (Listen then fails).
  static std::filesystem::path DefaultPath();

 private:
  void ServeClient(int client, const Handler& handler);
  int fd_ = -1;
  std::filesystem::path path_;
};

// Sends one message and waits for the reply (the outside program's side;
// tests use it). False when the window could not be reached.
bool SendProfileMessage(const std::filesystem::path& path, uint32_t id, const std::vector<uint8_t>& bytes,
                        uint32_t* reply = nullptr);

}  // namespace platform
