#include "QVLib/channel/DriveMode.h"

#include <algorithm>
#include <cstring>

#include "QVLib/channel/LbaAccess.h"
#include "QVLib/channel/PortChannel.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/PortWait.h"
#include "QVLib/channel/StdCommands.h"
#include "QVLib/channel/VendorChannel.h"
#include "QVLib/channel/VendorCmd.h"
#include "QVLib/channel/VendorEncoders.h"
#include "base/Logger.h"
#include "settings/ApIniState.h"

namespace {

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The model of the drive's IDENTIFY; false when IDENTIFY failed or its
// model is no text. Every model not named here reads as the system firmware,
// so noise from a drive must not count as an answer: it would send the item
// on to commands whose replies it never reads, and the drive would pass.
bool ReadModel(uint8_t port, std::string& model) {
  uint8_t identify[SECTOR_SIZE] = {};
  if (!VP_Identify(port, identify, 1)) return false;
  model = IdentifyModelText(identify);
  if (IsModelText(model)) return true;
  MptDbgPrint("######### - Port(%d) IDENTIFY model is no text: taken as no answer\n", port + 1);
  return false;
}

// The system firmware names itself with the configured model; its first two
// characters are compared.
bool SameModelFamily(const std::string& model) {
  const std::string configured(AP_INIState.ModelNum, strnlen(AP_INIState.ModelNum, sizeof AP_INIState.ModelNum));
  return configured.size() >= 2 && model.compare(0, 2, configured, 0, 2) == 0;
}

void LogUsbPath() { MptDbgPrint("######### - USB Command Path!\n"); }

void LogModeLine(DriveMode mode, const std::string& model, uint8_t port) {
  switch (mode) {
    case DriveMode::Rdt: MptDbgPrint("######### - RDT Mode Port(%d)\n", port + 1); break;
    case DriveMode::Gdp: MptDbgPrint("######### - GDP Mode Port(%d)\n", port + 1); break;
    case DriveMode::Loader:
      if (StartsWith(model, LOADER_MODEL)) MptDbgPrint("######### - LOADER Mode Port(%d)\n", port + 1);
      else MptDbgPrint("######### - A3 LOADER Mode Port(%d)\n", port + 1);
      break;
    case DriveMode::System: break;
  }
}

uint8_t UsbLoaderByInquiry(uint8_t port) {
  uint8_t reply[INQUIRY_REPLY_LENGTH] = {};
  if (VC_STD_Inquiry(port, reply) != 1) return MODE_NO;
  return std::memcmp(reply + 8, USB_LOADER_INQUIRY, std::strlen(USB_LOADER_INQUIRY)) == 0 ? MODE_YES : MODE_NO;
}

}  // namespace

std::string IdentifyModelText(const uint8_t* identify) {
  char text[IDENTIFY_MODEL_CHARS + 1] = {};
  const uint8_t* model = identify + 2 * IDENTIFY_MODEL_WORD;
  for (int i = 0; i < IDENTIFY_MODEL_CHARS; ++i) text[i] = static_cast<char>(model[i ^ 1]);
  return std::string(text, strnlen(text, IDENTIFY_MODEL_CHARS));
}

bool IsModelText(const std::string& model) {
  return std::all_of(model.begin(), model.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

bool IsLoaderModel(const std::string& model) {
  return StartsWith(model, LOADER_MODEL) || StartsWith(model, A3_LOADER_MODEL);
}

DriveMode ModeOfModel(const std::string& model) {
  if (StartsWith(model, RDT_MODEL)) return DriveMode::Rdt;
  if (StartsWith(model, GDP_MODEL)) return DriveMode::Gdp;
  if (IsLoaderModel(model)) return DriveMode::Loader;
  return DriveMode::System;
}

uint8_t VP_IsLoaderMode(uint8_t port) {
  if (OnUsbCarrier(port)) return UsbLoaderByInquiry(port);
  std::string model;
  if (!ReadModel(port, model)) return MODE_NO_IDENTIFY;
  if (!IsLoaderModel(model)) return MODE_NO;
  LogModeLine(DriveMode::Loader, model, port);
  return MODE_YES;
}

namespace {
// The GDP and RDT tests: 0 on the USB command path, where IDENTIFY is not available.
uint8_t TestImageModel(uint8_t port, DriveMode mode, const char* prefix, bool logModel) {
  if (OnUsbCarrier(port)) {
    LogUsbPath();
    return MODE_NO;
  }
  std::string model;
  if (!ReadModel(port, model)) return MODE_NO_IDENTIFY;
  if (logModel) MptDbgPrint("######### - Port(%d)  VP_IsGDPMode    - szTemp is %s  \n", port + 1, model.c_str());
  if (!StartsWith(model, prefix)) return MODE_NO;
  LogModeLine(mode, model, port);
  return MODE_YES;
}
}  // namespace

uint8_t VP_IsGDPMode(uint8_t port) { return TestImageModel(port, DriveMode::Gdp, GDP_MODEL, true); }

uint8_t VP_IsRDTMode(uint8_t port) { return TestImageModel(port, DriveMode::Rdt, RDT_MODEL, false); }

uint8_t VP_IsSystemMode(uint8_t port) {
  uint8_t answer = MODE_YES;
  std::string model;
  if (OnUsbCarrier(port)) {
    LogUsbPath();
  } else if (!ReadModel(port, model)) {
    answer = MODE_NO_IDENTIFY;
  } else {
    const DriveMode mode = ModeOfModel(model);
    if (mode != DriveMode::System) {
      LogModeLine(mode, model, port);
      answer = MODE_NO;
    }
  }
  MptDbgPrint("######### - VP_IsSystemMode Port(%d) - bSystemMode = %d\n", port + 1, answer);
  return answer;
}

// A drive that does not answer IDENTIFY is not taken as already running the
// target firmware: it may be booting or hung, and only the jump and the
// IDENTIFY polls after it tell.
int VP_JumpToSorting(uint8_t port, uint8_t /*unused*/) {
  MptDbgPrint("JumpToSorting Port(%d)\n", port + 1);
  if (VP_IsRDTMode(port) == MODE_YES) {
    MptDbgPrint("Jump To Sorting is SORT-FW mode Port(%d) \n", port + 1);
    return 1;
  }
  // A failed jump command fails the jump (its result 2 would read as true).
  if (VC_JumpToLoader(port, JUMP_STORED_FIRMWARE) != 1) return 0;
  if (!PortSleepMs(port, AP_INIState.wdelaySec)) return 0;
  for (int poll = 0; poll < FIRMWARE_BOOT_POLLS; ++poll) {
    MptDbgPrint("Check IsRDTMode %d \n", poll + 1);
    if (VP_IsRDTMode(port) == MODE_YES) return 1;
    MptDbgPrint("IsRDTMode fail iTimeCount %d\n", poll);
    if (!PortSleepMs(port, FIRMWARE_BOOT_RETRY_MS)) return 0;
  }
  return 0;
}

int VP_JumpToSystem(uint8_t port, uint8_t* identify) {
  MptDbgPrint("JumpToSystem Port(%d)\n", port + 1);
  if (VP_IsSystemMode(port) == MODE_YES) {
    MptDbgPrint("Jump To System is FW mode Port(%d) \n", port + 1);
    return 1;
  }
  if (VC_JumpToLoader(port, JUMP_STORED_FIRMWARE) != 1) return 0;
  if (AP_INIState.bLunNumCount > AP_INIState.bdelayDieCondition) {
    MptDbgPrint("JumpToSystem JumpToLoader pass Delay(%d)\n", AP_INIState.wdelaySec);
    if (!PortSleepMs(port, AP_INIState.wdelaySec)) return 0;
  }
  if (AP_INIState.bEnSM4 == 1 || AP_INIState.bEnAES == 1) VC_STD_Nop(port);
  uint8_t scratch[SECTOR_SIZE];
  uint8_t* sector = identify ? identify : scratch;
  for (int poll = 0; poll < FIRMWARE_BOOT_POLLS; ++poll) {
    MptDbgPrint("VP_Identify (%d)\n", poll);
    if (VP_Identify(port, sector, 1)) {
      const std::string model = IdentifyModelText(sector);
      if (IsModelText(model) && SameModelFamily(model)) return VP_EnableVendorCmd(port, 1) ? 1 : 0;
    }
    if (!PortSleepMs(port, FIRMWARE_BOOT_RETRY_MS)) return 0;
  }
  return 0;
}

bool VP_EnableVendorCmd(uint8_t port, uint8_t enable) { return EnableVendorCmd(port, enable); }

int VP_JumpToLoader(uint8_t port, uint8_t ucEvent, uint8_t unused) { return VA_JumpToLoader(port, ucEvent, unused); }
