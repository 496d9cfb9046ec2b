/*
 * Turns IDENTIFY and vendor replies into plain structs. ReadDeviceIdentity cuts its texts out of
 * one IDENTIFY buffer through IdentifyField. ReadDeviceFlashIds enters the loader when the SPI
 * straps are set, loads GDP when needed, then passes the flash-module reply through
 * ParseFailurePairs and uses that map to pick the CEs whose ID is read. Failures come back as
 * flags, so a caller looks at identified, jumpFailed and moduleRead before using the other fields.
 */
#include "run/engineering/DeviceInfo.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "QVLib/channel/DriveMode.h"
#include "QVLib/channel/LbaAccess.h"
#include "QVLib/channel/VendorChannel.h"
#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/procedures/GdpExec.h"
#include "QVLib/procedures/ImageLoad.h"
#include "QVLib/procedures/SysFwTableChecks.h"
#include "base/Logger.h"
#include "base/ReportText.h"
#include "tables/ImageRecords.h"

namespace {

constexpr size_t kWorkBuffer = 128 * 1024;
constexpr uint8_t kSpiStraps[] = {6, 7, 15, 16};

bool SpiStrapsSet(uint8_t port) {
  // The straps count as set when all four bits read non-zero; the first zero bit ends the reads.
  return std::all_of(std::begin(kSpiStraps), std::end(kSpiStraps),
                     [port](uint8_t bit) { return VA_ReadRegBit(port, bit) != 0; });
}

}  // namespace

std::string IdentifyField(const uint8_t* identify, size_t offset, size_t length) {
  // The extra zeroed char ends the text even when the field is full. With an odd length the last
  // byte has no partner and is left out. Stored bytes 'V','Q' come out as "QV".
  std::vector<char> text(length + 1, 0);
  for (size_t i = 0; i + 1 < length; i += 2) {
    text[i] = static_cast<char>(identify[offset + i + 1]);
    text[i + 1] = static_cast<char>(identify[offset + i]);
  }
  return std::string(text.data());
}

DeviceIdentity ReadDeviceIdentity(uint8_t port) {
  DeviceIdentity identity;
  uint8_t id[512] = {};
  if (!VP_Identify(port, id, 1)) return identity;
  identity.identified = true;
  identity.serial = IdentifyField(id, 20, 20);
  identity.firmware = IdentifyField(id, 46, 8);
  identity.model = IdentifyField(id, 54, 40);
  identity.specialMode = VP_IsLoaderMode(port) != 0 || VP_IsGDPMode(port) != 0 || VP_IsRDTMode(port) != 0;
  identity.capacityMB = VP_GetCapacityMB(port);
  if (!identity.specialMode) {
    std::vector<uint8_t> work(kWorkBuffer, 0);
    if (VP_Sys_GetCodeBlock(port, work)) {
      identity.hasFwInfo = true;
      const auto& text = sSysPageText;
      // strnlen bounds the copy, so a text that fills the array without a NUL is still read
      // correctly.
      identity.fwInfo.assign(text.data(), strnlen(text.data(), text.size()));
    }
  }
  return identity;
}

FailureMap ParseFailurePairs(const uint8_t* reply, size_t length) {
  FailureMap map;
  // Both bytes of a pair must lie inside length: a 512-byte reply holds at most 224 pairs from
  // byte 64, even when no 0xFF ends the list.
  for (size_t at = kModulePairsAt; at + 1 < length; at += 2) {
    const uint8_t ce = reply[at], channel = reply[at + 1];
    if (ce == 0xFF) break;
    if (ce >= kInfoCes || channel >= kInfoChannels) {
      MptDbgPrint("######### - Flash module pair CE %d, channel %d lies outside the 8 x 4 map: ignored\n", ce,
                  channel);
      map.ignored.emplace_back(ce, channel);
      continue;
    }
    map.failed[ce][channel] = true;
    map.listed = true;
  }
  return map;
}

const char* CeStatusText(CeStatus status) {
  switch (status) {
    case CeStatus::Pass: return "Pass";
    case CeStatus::Fail: return "Fail";
    case CeStatus::Unknown: return "Unknown";
  }
  return "";
}

FlashIdScan ReadDeviceFlashIds(uint8_t port, uint8_t sdml) {
  FlashIdScan scan;
  if (SpiStrapsSet(port)) {
    MptDbgPrint("######### - SPI mode \n");
    if (VP_IsLoaderMode(port) == 0 && !VA_JumpToLoader(port, JUMP_LOADER_SPI_BOOT, 0)) {
      scan.jumpFailed = true;
      return scan;
    }
  }
  // A failed load leaves the force flag set, so the next call tries again.
  if (VP_IsGDPMode(port) == 0 || g_bForceGDPLoad.load() != 0) {
    std::vector<uint8_t> work(kWorkBuffer, 0);
    // A full load meets the operator's request for one.
    if (VP_LoadGDP(port, work.data(), nullptr, 0)) g_bForceGDPLoad = 0;
  }
  std::array<uint8_t, 512> module{};
  scan.moduleRead = VP_PROC_ReadFlashModule(port, module.data());
  // A failed scan lists nothing: the rows say so rather than "Pass".
  const FailureMap map = scan.moduleRead ? ParseFailurePairs(module.data(), module.size()) : FailureMap{};
  int number = 0;
  for (uint8_t ce = 0; ce < kInfoCes; ++ce) {
    for (uint8_t ch = 0; ch < kInfoChannels; ++ch) {
      CeRow row;
      // Rows that get no ID read are numbered too: CE 1, channel 2 is row 7 (1 * 4 + 2 + 1).
      row.number = ++number;
      row.ce = ce;
      row.channel = ch;
      if (map.listed && map.failed[ce][ch]) {
        // A CE on the failure list is not asked for its ID, so idRead stays false and id stays
        // zero.
        row.status = CeStatus::Fail;
        scan.rows.push_back(row);
        continue;
      }
      row.status = scan.moduleRead ? CeStatus::Pass : CeStatus::Unknown;
      uint8_t reply[512] = {};
      // A failed ID read leaves the status alone; idRead is what tells the caller.
      row.idRead = VA_ReadFlashID(port, ch, ce, reply, 1, 1, sdml);
      if (!row.idRead) {
        MptDbgPrint("ERROR");
      } else {
        std::copy_n(reply, row.id.size(), row.id.begin());
        scan.memoLines[ch].push_back(FormatText("CE%d: 0x%02X,0x%02X,0x%02X,0x%02X,0x%02X,0x%02X", ce, reply[0],
                                                reply[1], reply[2], reply[3], reply[4], reply[5]));
      }
      scan.rows.push_back(row);
    }
  }
  return scan;
}
