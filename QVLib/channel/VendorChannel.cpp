/*
 * Switches a drive's controller between its loader, a program in its RAM and its stored firmware,
 * and reopens the vendor channel after a jump that needs it. Each move sends one jump command
 * through the encoders, then waits with PortSleepMs, so a wait that ends early makes the move
 * fail. VA_WriteCodeToMem puts the program in RAM and has to succeed before VA_JumpToPRAM starts
 * it.
 */
#include "QVLib/channel/VendorChannel.h"

#include <cstdio>

#include "QVLib/channel/DriveMode.h"
#include "QVLib/channel/LbaAccess.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/PortWait.h"
#include "QVLib/channel/StdCommands.h"
#include "QVLib/channel/VendorCmd.h"
#include "QVLib/channel/VendorEncoders.h"
#include "base/Logger.h"
#include "settings/ApIniState.h"

std::atomic<uint8_t> bSkipLoaderWait{0};

namespace {

constexpr uint8_t kFeatureVendorChannel = 0xDA;
constexpr uint8_t kVendorEnable = 0x41;   // 'A'
constexpr uint8_t kVendorDisable = 0x46;  // 'F'

bool EnableOrLog(uint8_t port) {
  if (EnableVendorCmd(port, 1)) return true;
  MptDbgPrint("############ FAILED(Enable VendorCmd) Port(%d)\r\n", port + 1);
  return false;
}

// Polls IDENTIFY until a loader model answers: true when one did. A failed
// IDENTIFY counts as a try, like another model.
bool WaitForLoader(uint8_t port) {
  // Ten polls with 300 ms after each miss give the loader about 3 s, plus the time the IDENTIFY
  // commands take.
  for (int poll = 0; poll < LOADER_WAIT_POLLS; ++poll) {
    MptDbgPrint("VA_SATA_Wait_DS : %d\n", poll);
    uint8_t identify[SECTOR_SIZE] = {};
    if (VP_Identify(port, identify, 1)) {
      const std::string model = IdentifyModelText(identify);
      MptDbgPrint("######### JumpToLoader(Port %d) - szTemp is %s\n", port + 1, model.c_str());
      // Compares at most the first 25 characters with the whole constant, so trailing text in the
      // model does not matter and a shorter model simply fails to match.
      if (model.compare(0, 25, LOADER_MODEL) == 0) {
        MptDbgPrint("######### JumpToLoader - LOADER Mode(Port %d)\n", port + 1);
        return true;
      }
      if (model.compare(0, 27, A3_LOADER_MODEL) == 0) {
        MptDbgPrint("######### - A3 LOADER Mode Port(%d)\n", port + 1);
        return true;
      }
    }
    if (!PortSleepMs(port, LOADER_WAIT_RETRY_MS)) return false;
  }
  return false;
}

}  // namespace

bool EnableVendorCmd(uint8_t port, uint8_t enable) {
  // Compared with 1 because a failure is 2, which would also count as true.
  return VC_STD_SetFeatures(port, kFeatureVendorChannel, enable ? kVendorEnable : kVendorDisable) == 1;
}

int VA_JumpToLoader(uint8_t port, uint8_t ucEvent, uint8_t /*unused*/) {
  MptDbgPrint("VA_JumpToLoader Port(%d),Event %d\n", port + 1, ucEvent);
  if (!EnableOrLog(port)) return 0;
  if (VC_JumpToLoader(port, ucEvent) != 1) return 0;
  // With bSkipLoaderWait set, events 1 and 3 go straight to the first IDENTIFY poll.
  if (!bSkipLoaderWait && !PortSleepMs(port, LOADER_JUMP_PAUSE_MS)) return 0;
  MptDbgPrint("ucEvent : %d\n", ucEvent);
  if (ucEvent != JUMP_LOADER && ucEvent != JUMP_LOADER_SPI_BOOT) return 1;
  if (!WaitForLoader(port)) return 0;
  // The channel was enabled before the jump, for the code running then; the loader that now
  // answers gets its own enable.
  if (!EnableOrLog(port)) return 0;
  MptDbgPrint("######### JumpToLoader  EnableVendorCmd pass \n");
  return 1;
}

bool VA_JumpToPRAM(uint8_t port) {
  if (VC_JumpToPRAM(port) != 1) {
    MptDbgPrint("FAILED(VA_JumpToPRAM)\r\n");
    return false;
  }
  // The pauses add up: a wDelay of 200 gives 700 ms before the channel is enabled.
  if (!PortSleepMs(port, PRAM_START_PAUSE_MS) || !PortSleepMs(port, AP_INIState.wDelay)) return false;
  MptDbgPrint("Success(VA_JumpToPRAM) Port(%d)\r\n", port + 1);
  if (!EnableVendorCmd(port, 1)) {
    MptDbgPrint("############ FAILED(EnableVendorCmd) Port(%d)\r\n", port + 1);
    return false;
  }
  MptDbgPrint("EnableVendorCmd pass \n");
  return true;
}

bool VA_WriteCodeToMem(uint8_t port, const void* buffer, uint32_t sectors, uint32_t address) {
  if (VC_WriteMem(port, 1, address, const_cast<void*>(buffer), sectors) != 1) {
    MptDbgPrint("FAILED(VA WriteCodeToMem)\r\n");
    return false;
  }
  char name[32];
  // fetch_add returns the index before raising it, so index 7 names W_C2M_07.raw and the next
  // successful write gets 08.
  std::snprintf(name, sizeof name, "W_C2M_%2.2d.raw", bCodeDumpIndex.fetch_add(1));
  // Only the bytes this chunk wrote: the last chunks of an image end close
  // to the end of the caller's buffer.
  DumpRawFile(name, buffer, size_t{sectors} * SECTOR_SIZE);
  return true;
}
