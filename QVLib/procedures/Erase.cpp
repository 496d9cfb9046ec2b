/*
 * Erases flash at several scopes, from single result blocks to the whole drive. The code-block and
 * all-block erases broadcast one command to every channel and bank, while the result-block erase
 * goes die by die. Handling of failure differs: the code and result blocks stop at the first
 * failed erase, the all-block erase counts it and goes on. The user-data erase is left to the
 * system firmware, so its end is found by waiting and then polling for a mark.
 */
#include "QVLib/procedures/Erase.h"

#include <algorithm>
#include <cstring>

#include "QVLib/channel/DriveMode.h"
#include "QVLib/procedures/GdpErrorLog.h"
#include "QVLib/channel/LbaAccess.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/ports/PortRunValues.h"
#include "QVLib/channel/PortWait.h"
#include "QVLib/channel/VendorChannel.h"
#include "QVLib/channel/VendorCmd.h"
#include "QVLib/channel/VendorEncoders.h"
#include "base/Logger.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"

namespace {

constexpr int kCodeBlocks = 4;
constexpr int kClearLogEvery = 10;
constexpr uint8_t kLunCountForDoubleDelay = 32;
constexpr uint32_t kMarkRetryMs = 1000;

// Dies per chip enable as the erase loop counts them (never 0).
uint8_t MaxDie() { return std::max<uint8_t>(AP_Flash.ucDiePerCE, 1); }
uint8_t Planes() { return std::max<uint8_t>(AP_Flash.ucPlanes, 1); }
// The broadcast address of the whole-flash erases.
uint8_t AllChannels() { return AP_INIState.bMaxChNum; }
// Chip enables times dies, held in one byte: 8 chip enables with 2 dies give 16.
uint8_t AllBanks() { return static_cast<uint8_t>(AP_INIState.bMaxCENum * MaxDie()); }

bool IsRunningMark(const uint8_t* sector) { return sector[0] == 0xE5 && sector[1] == 'Q' && sector[2] == 'V'; }

}  // namespace

// The division comes first and drops the rest: 1000 MB gives 5000 ms, 199 MB gives 0.
uint32_t EraseAllDataWaitMs(uint64_t capacityMB) { return static_cast<uint32_t>(capacityMB / 200 * 1000); }

int VP_FW_EraseAllData(uint8_t port) {
  const uint32_t waitMs = EraseAllDataWaitMs(VP_GetCapacityMB(port));
  if (!VA_SysEraseAllData(port)) return 0;
  if (!PortSleepMs(port, waitMs)) return 0;
  // Vendor access is enabled again before each try, and a failed read costs a try just like a
  // missing mark. A sleep that returns false ends the polling with 0.
  for (int attempt = 0; attempt < ERASE_ALL_MARK_TRIES; ++attempt) {
    EnableVendorCmd(port, 1);
    uint8_t sector[SECTOR_SIZE] = {};
    if (VA_ReadVendorSector(port, sector, 1, 0, VENDOR_CMD_SECTOR_LBA_LOW) && IsRunningMark(sector)) return 1;
    if (!PortSleepMs(port, kMarkRetryMs)) return 0;
  }
  return 0;
}

bool VP_PROC_ClearCodeBlock(uint8_t port, std::span<uint8_t>, uint8_t) {
  if (AP_INIState.EnAutoTestMode) return true;
  for (uint16_t block = 0; block < kCodeBlocks; ++block)
    if (VC_EraseBlock(port, AllChannels(), AllBanks(), block, 0, 1) != 1) return false;
  return true;
}

bool VP_EraseAllBlocks(uint8_t port, uint32_t* failedErases) {
  MptDbgPrint("Erase Block Channel=%d,Bank=%d,bMaxDie=%d \n", AP_INIState.Channel, AP_INIState.Bank, MaxDie());
  // The bound is blocks per die: 4096 blocks with 2 dies end at 2048. The loop steps by the plane
  // count, so 4 planes give blocks 0, 4, 8 and so on.
  const uint32_t end = AP_Flash.wICBlock / MaxDie();
  // The value is passed on as milliseconds, whatever the setting's name says.
  const uint32_t delayMs = AP_INIState.werasedelaySec;
  const int delays = AP_INIState.bLunNumCount > kLunCountForDoubleDelay ? 2 : 1;
  uint32_t failed = 0, n = 0;
  // A stop request ends the loop early; the function still returns true, with the failures counted
  // so far.
  for (uint32_t b = 0; b < end && !PortStopRequested(port); b += Planes(), ++n) {
    // n counts commands, not blocks: with 4 planes the log is cleared before blocks 0, 40, 80.
    if (n % kClearLogEvery == 0) ClearGDPErrorLog(port);
    if (VC_EraseBlock(port, AllChannels(), AllBanks(), static_cast<uint16_t>(b), Planes(), 0) != 1) {
      MptDbgPrint("Erase Fail Block wBlockNo=%d \n", b);
      ++failed;
    }
    for (int d = 0; d < delays; ++d) PortSleepMs(port, delayMs);
  }
  ClearGDPErrorLog(port);
  if (failedErases) *failedErases = failed;
  return true;
}

bool VP_EraseSortResultBlocks(uint8_t port) {
  // The caps of 4 channels and 16 slots bound the indices used on the block table below.
  const int channels = std::min<int>(AP_Flash.bMPChannel, 4);
  const int slots = std::min<int>(AP_Flash.bMPBank * AP_Flash.ucDiePerCE, 16);
  const SortResultBlocks blocks = SortResultBlocksFor(port);  // this drive's own table
  for (int i = 0; i < channels; ++i) {
    for (int j = 0; j < slots; ++j) {
      const uint16_t block = blocks[i][j];
      if (block == 0) {
        MptDbgPrint("CH%d BK%d no Sort result block !\n", i, j);
        continue;
      }
      MptDbgPrint(" wRsltBlk[%d][%d]=%x \n", i, j, block);
      // The first failed erase ends the job; the blocks after it keep their contents.
      if (VC_EraseBlock(port, static_cast<uint8_t>(i), static_cast<uint8_t>(j), block, 0, 0) != 1) {
        MptDbgPrint("Erase Fail Block wBlockNo=%d \n", block);
        return false;
      }
    }
  }
  return true;
}
