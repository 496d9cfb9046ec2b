#pragma once
// The Check Power item: a power-meter board on USB (it shows up as a USB
// disk) measures the drive's current while its flash programs, reads and
// erases blocks. The board answers two commands: arm, and read (sent once
// without data, then with 64 bytes in).
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PassThrough.h"

// The board's USB identity and the signature that opens every reply.
inline constexpr uint16_t POWER_BOARD_VENDOR_ID = 0x1209;
inline constexpr uint16_t POWER_BOARD_PRODUCT_ID = 0x5057;
inline constexpr uint8_t POWER_BOARD_SIGNATURE[4] = {'P', 'W', 'R', 'M'};
inline constexpr uint32_t POWER_BOARD_TIMEOUT_SEC = 10;
inline constexpr size_t POWER_BOARD_REPLY_SIZE = 64;
inline constexpr uint32_t POWER_NO_BOARD = 65535;

// A USB disk present on the station, as the disk listing reports it.
struct UsbDiskInfo {
  std::string path;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
};
// How the power check reaches the board: the disk listing and the opener
// of a path. The port manager installs the platform's listing; until then
// no board is found. Tests install the simulated board.
struct PowerBoardAccess {
  std::function<std::vector<UsbDiskInfo>()> listDisks;
  std::function<platform::OpenResult(std::string_view path)> open;
};
void SetPowerBoardAccess(PowerBoardAccess access);

// Millivolts of a 12-bit ADC count.
uint32_t AdcToMillivolts(uint16_t count);
// The power value of the three channels' millivolts; a formula that would
// go below 0 gives 0.
uint32_t PowerValue(uint32_t aMv, uint32_t bMv, uint32_t cMv);
// The value of a 64-byte reply: 0 without the signature.
uint32_t PowerValueOfReply(const uint8_t* reply, size_t length);

// 1 when a disk with the board's identity answered a read with the
// signature; its path then goes into `path`. 0 otherwise.
int FindCurrentMeter(std::string& path);
bool CurrentMeterCommand(const std::string& path);
uint32_t ReadCurrentMeter(const std::string& path);

// Counts of readings above the thresholds of this port's last check,
// [channel][bank slot][0 program, 1 read, 2 erase]. Kept per port: ports
// checked at the same time must not count into one table.
using PowerCounts = std::array<std::array<std::array<uint32_t, 3>, 16>, 4>;
PowerCounts PortPowerResult(uint8_t port);

// 1 when no reading exceeded its threshold, else 0. Writes CheckPower.txt
// in the program folder.
int VP_CheckPower(uint8_t port);
