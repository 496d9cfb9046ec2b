#pragma once
// Helpers for the image tests: captured log lines, small files, byte spans.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "tables/ParamImages.h"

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

// The flash part of the golden tests: TLC, two dies per CE, 2048 blocks of
// 2304 pages of 16 KB, two planes, LDPC rate 2, four channels and two CEs.
inline FlashPartFacts GoldenTlcPart() {
  FlashPartFacts f;
  f.bFlashKind = 2;
  f.bCellType = 2;
  f.wTotalBlock = 2048;
  f.wBlockPage = 2304;
  f.wPageSize = 16;
  f.bDiePerCE = 2;
  f.bPlaneNum = 2;
  f.bLDPCMode = 1;
  f.bNandType = 2;
  f.wDefRatio = 30;
  f.bOPCmdType = 5;
  f.bNandMem2 = 0x21;
  f.bFlashCnfg = 0x1A;
  f.bFwChannelNum = 4;
  f.bFwBankNum = 2;
  f.bFlashAttr = 0x81;
  return f;
}
