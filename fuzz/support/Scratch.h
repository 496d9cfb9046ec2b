#pragma once
// A private scratch folder for fuzz targets that must hand their input to a
// reader as a file: in /dev/shm when there is one (no disk traffic), named
// after the process so parallel fuzzing jobs never share files.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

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

inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace fuzzsupport
