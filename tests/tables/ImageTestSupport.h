#pragma once
// Helpers for the image tests: captured log lines, small files, byte spans.
#include <algorithm>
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

// A system firmware bin made by the tests: tag, part table, version text,
// customer ID, and zero code bytes for every part from 0x1000 on.
struct SysBinBuilder {
  std::vector<uint32_t> partLengths;
  std::string version;  // up to 18 characters at 4822
  uint32_t customerId = 0;
  std::vector<std::pair<uint16_t, uint16_t>> banks;
  size_t tail = 0x100;

  std::vector<uint8_t> Build() const {
    size_t size = 0x1000 + tail;
    for (uint32_t len : partLengths) size += len;
    size += banks.size() * 0x4000;
    std::vector<uint8_t> b(std::max<size_t>(size, 5140), 0);
    const char tag[] = "RQ47V_FWTAG_V01";
    std::copy(tag, tag + 15, b.begin());
    b[15] = static_cast<uint8_t>(partLengths.size());
    for (size_t i = 0; i < partLengths.size(); ++i) {
      Put32(b, 16 + 8 * i, static_cast<uint32_t>(0x100 * i));
      Put32(b, 20 + 8 * i, partLengths[i]);
    }
    std::copy(version.begin(), version.end(), b.begin() + 4822);
    Put32(b, 5136, customerId);
    b[1520] = static_cast<uint8_t>(banks.size());
    for (size_t k = 0; k < banks.size(); ++k) {
      b[1520 + 16 + 16 * k] = static_cast<uint8_t>(banks[k].first);
      b[1520 + 17 + 16 * k] = static_cast<uint8_t>(banks[k].first >> 8);
      b[1520 + 18 + 16 * k] = static_cast<uint8_t>(banks[k].second);
      b[1520 + 19 + 16 * k] = static_cast<uint8_t>(banks[k].second >> 8);
    }
    return b;
  }
  static void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
};
