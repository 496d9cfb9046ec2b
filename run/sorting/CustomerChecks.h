#pragma once
// One customer's re-MP flow: a drive that went through sorting is mass-
// produced again without its failed dies. The re-MP check finds the code
// block an earlier mass production wrote and its copy of the sorting
// result-block table; the QDP check judges each die from that copy or from
// a fresh result-block scan and the dies' mark pages, stores the table in
// the settings and unticks the failed dies of the die map.
#include <array>
#include <cstdint>
#include <functional>
#include <span>

// The customer's code at byte 512 of the code block's table page.
inline constexpr uint8_t kReMpCustomerCode = 0x5A;
// Where the code block keeps its marks: "TZSSD" and the table copy at
// byte 720 of page role 54, the customer code at byte 512 of page role 23.
inline constexpr uint16_t kReMpMarkPageRole = 54;
inline constexpr uint16_t kReMpCodePageRole = 23;
inline constexpr size_t kReMpMarkOffset = 720;
inline constexpr size_t kReMpCodeOffset = 512;
inline constexpr size_t kReMpTableBytes = 64;

// The die map's check boxes: [channel][slot], slots 0 to 7.
inline constexpr int kDieTickChannels = 4, kDieTickSlots = 8;
using DieTicks = std::array<std::array<bool, kDieTickSlots>, kDieTickChannels>;

using ResultBlockTable = std::array<std::array<uint16_t, 16>, 4>;  // [channel][slot]

// Blocks 0-3 of every die, in order: true with the 64 table bytes copied
// into `out` when a code block carries both marks; `out` stays untouched
// otherwise.
bool CheekOndrelReMP(uint8_t port, std::span<uint8_t, kReMpTableBytes> out);

struct QdpOutcome {
  bool passed = false;  // some die passed; the die remap was saved
  int passCount = 0;
  int failedCount = 0;
  ResultBlockTable resultBlocks{};
  ResultBlockTable dieStatus{};  // 0 passed, else failed
};
// Judges every die, stores the result-block table in wSortRsltBlk, and
// when some die passed unticks the failed dies in `ticks` and runs
// `saveDieRemap`. Dies of slots past the check boxes are logged and left.
QdpOutcome CheekOndrelQDP(uint8_t port, DieTicks& ticks, const std::function<void()>& saveDieRemap);
