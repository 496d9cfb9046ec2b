/*
 * Makes a uniquely named folder under the system's temporary directory and removes it with all its
 * contents on destruction.
 */
#pragma once
// A scratch folder that lives as long as one test.
#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

class TempFolder {
 public:
  TempFolder() {
    std::random_device rd;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The random number keeps runs of the same test apart; info is null when no test is running.
    std::string name = std::string("peltrix-") + (info ? info->name() : "test") + "-" + std::to_string(rd());
    // A parameterised test's name holds a slash, which would nest folders: "Runs/0" becomes
    // "Runs_0".
    for (char& c : name)
      if (c == '/') c = '_';
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    // The error_code form reports a failed removal without throwing from the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};
