// Shared main() of every test binary: headless Qt and a private runtime
// folder, so tests behave the same on a desktop, in CI and under ctest.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The runtime folder made for this process, removed when it ends (also
// when a test calls exit()); a forked child that exits leaves it to us.
std::filesystem::path& RuntimeFolder() {
  static std::filesystem::path folder;
  return folder;
}
pid_t gRuntimeFolderOwner = 0;

void RemoveRuntimeFolder() {
  std::error_code ec;
  if (getpid() == gRuntimeFolderOwner) std::filesystem::remove_all(RuntimeFolder(), ec);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (!std::getenv("XDG_RUNTIME_DIR")) {
    const auto dir = std::filesystem::temp_directory_path() / ("peltrix-xdg-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    RuntimeFolder() = dir;
    gRuntimeFolderOwner = getpid();
    std::atexit(RemoveRuntimeFolder);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
