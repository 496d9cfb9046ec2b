#pragma once
// A private scratch folder for fuzz targets that must hand their input to a
// reader as a file: in /dev/shm when there is one (no disk traffic), named
// after the process so parallel fuzzing jobs never share files.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace fuzzsupport {

inline std::filesystem::path ScratchFolder(std::string_view target) {
  std::error_code ec;
  const auto base = std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                                   : std::filesystem::temp_directory_path();
  auto folder = base / ("peltrix-fuzz-" + std::string(target) + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder, ec);
  return folder;
}

// Plain calls, not a file stream: a stream's buffer is a fresh allocation
// per file, and under the address sanitizer those cost more than the writes
// themselves when a target writes a folder of files per input.
inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  ::close(fd);
}

inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace fuzzsupport
