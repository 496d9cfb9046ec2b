// Reads arbitrary bytes as the defect, early and remap pages a drive's
// system firmware keeps, and runs the table checks over them: banks, planes
// and block units come from the bytes, and none may index past the record or
// the page.
#include <cstdint>
#include <cstring>
#include <vector>

#include "QVLib/channel/PortInstance.h"
#include "QVLib/procedures/SysFwTableChecks.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "tables/TablePages.h"

namespace {

constexpr uint8_t kPort = 0;
constexpr size_t kPageBytes = 8 * 1024;

std::vector<uint8_t> gTables[3] = {std::vector<uint8_t>(PORT_TABLE_BUF_SIZE),
                                   std::vector<uint8_t>(PORT_TABLE_BUF_SIZE),
                                   std::vector<uint8_t>(PORT_TABLE_BUF_SIZE)};
constexpr tables::PageKind kKinds[3] = {tables::PageKind::Defect, tables::PageKind::Early, tables::PageKind::Remap};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  AP_Flash.bPageSectors = kPageBytes / 512;
  AP_Flash.bMPChannel = static_cast<uint8_t>(1 + data[0] % 4);
  AP_Flash.ucPlanes = static_cast<uint8_t>(1u << (data[0] >> 2) % 3);
  AP_INIState.bEnPartialGood = data[1] & 1;
  AP_INIState.RmpPartialTHR = data[1] >> 1;
  AP_INIState.wDisableMptLog = 0xFF;
  UtilityGeometry g;
  g.channels = AP_Flash.bMPChannel;
  g.banks = 16;
  g.planes = AP_Flash.ucPlanes;
  g.blockUnits = 0x10000;
  // The rest of the bytes, one page after the other: defect, early and remap
  // page of channel 0, then of channel 1, ...; each opens with its signature.
  size_t at = 2;
  for (auto& t : gTables) std::fill(t.begin(), t.end(), 0);
  for (int c = 0; c < 4 && at < size; ++c)
    for (int k = 0; k < 3 && at < size; ++k) {
      uint8_t* page = gTables[k].data() + size_t(c) * kPageBytes;
      const auto& sig = tables::SignatureOf(kKinds[k]);
      std::memcpy(page, sig.data(), sig.size());
      const size_t n = std::min(size - at, kPageBytes - sig.size());
      std::memcpy(page + sig.size(), data + at, n);
      at += n;
    }
  AP_Instance[kPort].pDefectTbl = gTables[0].data();
  AP_Instance[kPort].pEarlyTbl = gTables[1].data();
  AP_Instance[kPort].pRemapTbl = gTables[2].data();
  _UtilityVectorInfo info(g);
  VP_DefectTableProcess(kPort, info);
  VP_RemapTableProcess(kPort, info);
  VP_EarlyBadTableProcess(kPort, info);
  Utility_CheckSuperBlocks(info);
  (void)VP_CheckEarlyTableSync(kPort, info);
  (void)VP_CheckReservedBlock(kPort, info);
  return 0;
}
