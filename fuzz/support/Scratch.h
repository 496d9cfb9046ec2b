#pragma once
// A private scratch folder for fuzz targets that must hand their input to a
// reader as a file: in /dev/shm when it can be written (no disk traffic),
// else in the temporary folder; named after the process so parallel
// fuzzing jobs never share files. It is removed when the process ends
// (libFuzzer ends a bounded run with exit()); a crash leaves it beside its
// crash file, and scripts/test.sh removes it then.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fuzzsupport {

namespace scratch_detail {

inline std::vector<std::filesystem::path>& Made() {
  static std::vector<std::filesystem::path> folders;
  return folders;
}

inline void RemoveMade() {
  std::error_code ec;
  for (const auto& folder : Made()) std::filesystem::remove_all(folder, ec);
}

}  // namespace scratch_detail

// "peltrix-fuzz-<target>-<pid>" in /dev/shm or the temporary folder. When
// neither can take it, says so on one line and ends the process: every
// input would fail for want of its files, and its seeds would look like
// crashes.
inline std::filesystem::path ScratchFolder(std::string_view target) {
  const std::string name = "peltrix-fuzz-" + std::string(target) + "-" + std::to_string(getpid());
  std::error_code ec;
  std::vector<std::filesystem::path> bases = {"/dev/shm"};
  if (auto temp = std::filesystem::temp_directory_path(ec); !ec) bases.push_back(temp);
  std::string tried;
  for (const auto& base : bases) {
    const auto folder = base / name;
    std::filesystem::remove_all(folder, ec);  // left by an earlier process of this number
    if (std::filesystem::create_directory(folder, ec)) {
      // Registered after the list is made: the list outlives the removal.
      if (scratch_detail::Made().empty()) std::atexit(scratch_detail::RemoveMade);
      scratch_detail::Made().push_back(folder);
      return folder;
    }
    tried += (tried.empty() ? "" : ", ") + folder.string() + " (" + ec.message() + ")";
  }
  std::fprintf(stderr, "fuzz target %.*s: cannot make a scratch folder: %s\n", static_cast<int>(target.size()),
               target.data(), tried.c_str());
  std::_Exit(1);
}

// Plain calls, not a file stream: a stream's buffer is a fresh allocation
// per file, and under the address sanitizer those cost more than the writes
// themselves when a target writes a folder of files per input.
// The folder is made only when the file cannot be opened without it.
inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 && errno == ENOENT) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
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
