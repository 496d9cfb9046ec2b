#pragma once
// Shared pieces of the table tests: hex golden bytes, a log capture and a
// small drive geometry.
#include <cctype>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tables/DefectRecords.h"
#include "tables/TableLog.h"
#include "tables/TableSettings.h"

namespace tables::testkit {

// "E9 86 AA 55" -> bytes; blanks and line breaks between bytes are free.
inline std::vector<uint8_t> Hex(std::string_view text) {
  std::vector<uint8_t> out;
  int nibbles = 0, value = 0;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) continue;
    value = value * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
    if (++nibbles == 2) out.push_back(uint8_t(value)), nibbles = value = 0;
  }
  return out;
}

inline std::string ToHex(std::span<const uint8_t> bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += (i % 16 == 0) ? '\n' : ' ';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// The page equals the golden bytes followed by zeros up to its end.
inline void ExpectPage(std::span<const uint8_t> page, std::string_view golden, size_t pageSize) {
  std::vector<uint8_t> want = Hex(golden);
  ASSERT_LE(want.size(), pageSize);
  want.resize(pageSize, 0);
  ASSERT_EQ(page.size(), pageSize);
  EXPECT_EQ(ToHex(page), ToHex(want));
}

struct Line {
  char route;  // 'd' debug, 'r' raw, 'p' per-port
  std::string text;
};

class CaptureSink final : public TableLogSink {
 public:
  void debugLine(std::string_view t) override { lines.push_back({'d', std::string(t)}); }
  void rawLine(std::string_view t) override { lines.push_back({'r', std::string(t)}); }
  void portLine(FILE*, std::string_view t) override { lines.push_back({'p', std::string(t)}); }
  std::string all(char route) const {
    std::string out;
    for (const Line& l : lines)
      if (l.route == route) out += l.text;
    return out;
  }
  bool contains(std::string_view part) const {
    for (const Line& l : lines)
      if (l.text.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<Line> lines;
};

// One channel, two banks, one LUN, two planes, 64 blocks per bank (32 block
// units), pages of 64 bytes, every die mapped.
inline TableSettings SmallDrive() {
  TableSettings s;
  s.channels = 1;
  s.banks = 2;
  s.luns = 1;
  s.planes = 2;
  s.blocksPerBank = 64;
  s.pageSize = 64;
  MapAllDies(s);
  return s;
}

inline uint32_t Rec(int ch, int die, uint16_t bu, uint8_t gid) { return GdpDefectRec::Make(ch, die, bu, gid).raw; }

// A record buffer of `capacity` words holding the records and zeros.
inline std::vector<uint32_t> List(std::initializer_list<uint32_t> records, size_t capacity = 64) {
  std::vector<uint32_t> out(records);
  out.resize(std::max(capacity, out.size() + 1), 0);
  return out;
}

inline std::vector<uint32_t> Records(const std::vector<uint32_t>& list) {
  return {list.begin(), list.begin() + ptrdiff_t(CountRecords(list))};
}

// A context built from a record list the way a remap run starts.
inline RemapContext Built(const TableSettings& s, std::vector<uint32_t> records, TableLogSink* sink = nullptr) {
  RemapContext ctx(s, TableLog(0, nullptr, sink ? sink : &DiscardSink()));
  records.push_back(0);
  BuildDefectVectors(ctx, records);
  BuildSuperBlockBadInfo(ctx);
  InitExtSBUInfo(ctx);
  return ctx;
}

}  // namespace tables::testkit
