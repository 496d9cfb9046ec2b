/*
 * Copies plain values out of the flash and settings records into one struct, so the table code can
 * run on settings built from any pair of records.
 */
#include "tables/TableSettingsAdapter.h"

#include <cstring>

#include "settings/ApIniState.h"
#include "settings/Edition.h"
#include "settings/FlashPart.h"

namespace tables {

TableSettings MakeTableSettings(const AP_Flash_t& flash, const AP_INIState_t& state) {
  TableSettings s;
  s.channels = flash.bMPChannel;
  s.banks = flash.bMPBank;
  s.luns = flash.ucDiePerCE;
  s.planes = flash.ucPlanes;
  s.blocksPerBank = flash.wBlocks;
  s.extendedBlocks = flash.wExtendBlock;
  s.lun1Offset = flash.wDieOffset;
  // Sectors of 512 bytes: 32 of them give a page of 16384 bytes.
  s.pageSize = uint32_t(flash.bPageSectors) * 512;
  // The destination sets the length of both copies, so each source array must hold at least that
  // many bytes.
  std::memcpy(s.dieMap.data(), state.b_die_2_cech_GDP, s.dieMap.size());
  std::memcpy(s.fwBankSet.data(), state.FwBankSet, s.fwBankSet.size());

  s.remapEnable = state.RemapEnable != 0;
  s.enPartialGood = state.bEnPartialGood;
  s.rmpPartialThr = state.RmpPartialTHR;
  s.lunNumCount = state.bLunNumCount;
  s.enSuperDie = state.bEnSuperDie;
  s.qbtQnty = state.bQBT_Qnty;
  s.fwLogBlkUnitQnty = state.wFwLogBlkUnitQnty;
  s.hspdcFixRation = state.wHSPDCFixRation;
  s.fwBlkQnty = state.wFW_BLKQnty;
  s.perPlaneBad = state.wCreatePerPlanBad;
  s.disableMptLog = state.wDisableMptLog;
  // Depends on the current edition, not on the arguments.
  s.earlierEdition = settings::CurrentEdition() == settings::Edition::Earlier;
  return s;
}

TableSettings TableSettingsOfSelectedPart() { return MakeTableSettings(AP_Flash, AP_INIState); }

}  // namespace tables
