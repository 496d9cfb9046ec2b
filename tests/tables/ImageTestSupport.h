#pragma once
// Helpers for the image tests: captured log lines, small files, byte spans.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/DebugOutput.h"

// Collects every debug line while it lives; also speeds the clock up so the
// fixed pauses of the table loads cost nothing.
class CapturedLog {
 public:
  CapturedLog() {
    platform::SetDebugOutputSink([this](std::string_view text) { text_ += text; });
    platform::SetClockSpeedup(1000.0);
  }
  ~CapturedLog() {
    platform::SetDebugOutputSink({});
    platform::SetClockSpeedup(1.0);
  }
  const std::string& text() const { return text_; }
  bool Has(const std::string& part) const { return text_.find(part) != std::string::npos; }

 private:
  std::string text_;
};

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> Filled(size_t size, uint8_t value) { return std::vector<uint8_t>(size, value); }

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
