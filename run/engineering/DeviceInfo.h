#pragma once
// The device information window's reads: the drive's identity, capacity
// and firmware text, and the flash-ID walk over 8 CEs x 4 channels with the
// flash-module scan's failure list. The window only shows what these return.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// An IDENTIFY text field: `length` bytes from `offset`, each word's two
// bytes swapped, up to the first NUL (trailing blanks kept).
std::string IdentifyField(const uint8_t* identify, size_t offset, size_t length);

struct DeviceIdentity {
  bool identified = false;
  std::string serial, firmware, model;
  bool specialMode = false;  // loader, GDP or sorting firmware (or IDENTIFY failed there)
  uint64_t capacityMB = 0;
  bool hasFwInfo = false;
  std::string fwInfo;  // the system firmware's information text, at most 64 characters
};
// With the port's records bound on the calling thread: what the system
// firmware's info read loads into them stays in that copy.
DeviceIdentity ReadDeviceIdentity(uint8_t port);

inline constexpr int kInfoCes = 8;
inline constexpr int kInfoChannels = 4;
inline constexpr size_t kModulePairsAt = 64;

struct FailureMap {
  std::array<std::array<bool, kInfoChannels>, kInfoCes> failed{};
  bool listed = false;  // at least one pair inside the map
  std::vector<std::pair<uint8_t, uint8_t>> ignored;  // (CE, channel) pairs outside it
};
// The (CE, channel) pairs of a 512-byte module reply from byte 64 up to a
// CE of 0xFF; pairs outside 8 x 4 are logged and left out.
FailureMap ParseFailurePairs(const uint8_t* reply, size_t length);

enum class CeStatus { Pass, Fail, Unknown };
struct CeRow {
  int number = 0;  // 1 to 32
  uint8_t ce = 0, channel = 0;
  CeStatus status = CeStatus::Pass;
  bool idRead = false;
  std::array<uint8_t, 7> id{};
};
struct FlashIdScan {
  bool jumpFailed = false;  // SPI mode and the loader jump failed: no rows
  bool moduleRead = false;
  std::vector<CeRow> rows;
  std::array<std::vector<std::string>, kInfoChannels> memoLines;
};
const char* CeStatusText(CeStatus status);
// The rows of a walk, given the module reply (or none) and an ID reader.
// Exposed for the window's tests of the row rules.
FlashIdScan ReadDeviceFlashIds(uint8_t port, uint8_t sdml);
