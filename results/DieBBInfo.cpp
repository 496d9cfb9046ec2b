// The port's die summaries refreshed from the sorting result: for every die
// of the die map with a result block, the tag die of its mark page and that
// die's record of the die-info page.
#include <algorithm>
#include <cstring>
#include <vector>

#include "QVLib/channel/DriveMode.h"
#include "QVLib/procedures/GdpExec.h"
#include "QVLib/procedures/ImageLoad.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/PortWait.h"
#include "QVLib/procedures/SortResultCheck.h"
#include "base/Logger.h"
#include "results/BinClass.h"
#include "results/DieBinClass.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "settings/RdtParam.h"

namespace {

constexpr int kMapChannels = 4, kMapSlots = 8;
constexpr int kTableChannels = 4, kTableBanks = 16;
constexpr size_t kReadBufferBytes = 64 * 1024;
constexpr uint32_t kAfterLoadMs = 1000, kAfterScanMs = 500;
constexpr size_t kTagBankAt = 5188, kTagChannelAt = 5189, kTagDieAt = 5190;
constexpr size_t kDieRecordBytes = 48, kMaxDieRecords = 128;
constexpr uint8_t kDieListEnd = 0xEE, kRecordValid = 0x80;

enum class DieMapping { None, Gdp, Rdt };

using ResultTable = uint16_t[kTableChannels][kTableBanks];

uint16_t U16At(const uint8_t* b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// A drive in GDP gets the program loaded afresh first; a drive in the
// sorting firmware reads as it runs.
DieMapping PrepareDrive(uint8_t port) {
  if (VP_IsGDPMode(port)) {
    std::vector<uint8_t> params(kGdpParamBlockSize, 0);
    bForceReloadGDP = 1;
    if (!VP_LoadGDP(port, params.data(), nullptr, 0)) MptDbgPrint("Load GDP fail! \n");
    bForceReloadGDP = 0;
    PortSleepMs(port, kAfterLoadMs);
    return DieMapping::Gdp;
  }
  if (VP_IsRDTMode(port)) return DieMapping::Rdt;
  return DieMapping::None;
}

// The result blocks of the port's dies, also kept in the port's row of
// wRsltBlk; all 0 when the scan fails.
void ScanResultBlocks(uint8_t port, ResultTable& table) {
  uint8_t reply[512] = {};
  uint8_t status = 0;
  if (!VA_GDP_ScanRsltBlk(port, reply, &status)) std::memset(reply, 0, sizeof reply);
  PortSleepMs(port, kAfterScanMs);
  MptDbgPrint(" Delay 150\n");
  for (int c = 0; c < kTableChannels; ++c)
    for (int b = 0; b < kTableBanks; ++b) table[c][b] = U16At(reply, 2 * (size_t{16} * c + b));
  std::memcpy(AP_RDT_Param.wRsltBlk[port], table, sizeof table);
}

// Reads one page of the die and polls its status: false (logged) when the
// read, the poll or the page failed.
bool ReadDiePage(uint8_t port, std::vector<uint8_t>& buffer, uint8_t ch, uint8_t bank, uint16_t block, uint16_t role,
                 int failNo, const char* pageName) {
  const uint16_t page = PageNoOf(AP_Flash, role);
  if (!ReadSortingPage(port, buffer.data(), buffer.size(), ch, bank, block, role)) {
    MptDbgPrint("Read command fail (%02d)\n", failNo);
    return false;
  }
  const GdpReturn r = VA_GDP_GetReturn(port);
  if (r.result != GDP_RETURN_OK) {
    MptDbgPrint("Read C:%d B:%d Page:%d Sts Command Fail(%s\n", ch, bank, page, pageName);
    return false;
  }
  if (r.status == 0) {
    MptDbgPrint("Read C:%d B:%d Page:%d Status Fail(%s\n", ch, bank, page, pageName);
    return false;
  }
  MptDbgPrint("Read C:%d B:%d Page:%d Success\n", ch, bank, page);
  return true;
}

// The die's record of the die-info list in `slice`: the list ends at a
// record with 0xEE in one of its first three bytes, at 128 records or at the
// end of the page. False when `tagDie` lies past the list or its record is
// not marked valid.
bool FindDieRecord(const uint8_t* slice, size_t sliceBytes, uint8_t tagDie, const uint8_t*& record) {
  const size_t limit = std::min(kMaxDieRecords, sliceBytes / kDieRecordBytes);
  size_t taken = 0;
  for (; taken < limit; ++taken) {
    const uint8_t* r = slice + taken * kDieRecordBytes;
    if (r[0] == kDieListEnd || r[1] == kDieListEnd || r[2] == kDieListEnd) break;
  }
  if (tagDie >= taken) return false;
  record = slice + size_t{tagDie} * kDieRecordBytes;
  return (record[0] & kRecordValid) != 0;
}

void FillFromRecord(const uint8_t* rec, DieSummaryFields& f) {
  f.result = rec[26];
  f.badBlocks = U16At(rec, 8);
  f.eccFails = U16At(rec, 20), f.programFails = U16At(rec, 22), f.eraseFails = U16At(rec, 24);
  f.factoryBad = U16At(rec, 27);
  for (int i = 0; i < 4; ++i) f.planeBad[i] = U16At(rec, 12 + 2 * static_cast<size_t>(i));
  MptDbgPrint("bResult %d \n", f.result);
  MptDbgPrint("wBadBlockCount %d \n", f.badBlocks);
  MptDbgPrint("wEccFailNum %d \n", f.eccFails);
  MptDbgPrint("wProgramFailNum %d \n", f.programFails);
  MptDbgPrint("wEraseFailNum %d \n", f.eraseFails);
  MptDbgPrint("wFactoryBadNum %d \n", f.factoryBad);
  for (int i = 0; i < 4; ++i) MptDbgPrint("wPlane%dBBs %d \n", i, f.planeBad[i]);
}

// Fills `f` from the die's mark and die-info pages; false leaves the die
// without a summary.
bool ReadDieInfo(uint8_t port, std::vector<uint8_t>& buffer, uint8_t ch, uint8_t bank, uint16_t block,
                 DieSummaryFields& f) {
  const size_t slotBytes = SortingPageSlot();
  const size_t sliceAt = size_t{ch} * slotBytes;
  if (slotBytes <= kTagDieAt || sliceAt + slotBytes > buffer.size()) {
    MptDbgPrint("Read C:%d B:%d: page of %zu bytes outside the read buffer\n", ch, bank, slotBytes);
    return false;
  }
  const uint8_t* slice = buffer.data() + sliceAt;
  MptDbgPrint("Read C:%d B:%d Page:%d \n", ch, bank, PageNoOf(AP_Flash, SORTING_MARK_PAGE_ROLE));
  if (!ReadDiePage(port, buffer, ch, bank, block, SORTING_MARK_PAGE_ROLE, 1, "SORTING_MARK_PAGE_NO")) return false;
  f.tagDie = slice[kTagDieAt];
  MptDbgPrint("ucTagCH %d,  ucTagBK %d,  ucTagDie %d   \n", slice[kTagChannelAt], slice[kTagBankAt], f.tagDie);
  MptDbgPrint("Read C:%d B:%d Page:%d\n", ch, bank, PageNoOf(AP_Flash, SORTING_DIE_INFO_PAGE_ROLE));
  if (!ReadDiePage(port, buffer, ch, bank, block, SORTING_DIE_INFO_PAGE_ROLE, 2, "SORTING_DIE_INFO_PAGE_NO"))
    return false;
  DumpRawFile("SORTING_DIE_INFO_PAGE_NO.raw", slice, slotBytes);
  const uint8_t* record = nullptr;
  if (!FindDieRecord(slice, slotBytes, f.tagDie, record)) {
    MptDbgPrint("Get Die BB info fail !\n");
    return false;
  }
  FillFromRecord(record, f);
  return true;
}

// Where the die-map entry of (slot, channel) reads in the result table. The
// sorting firmware numbers a die past the first LUN after the highest bank
// met so far; `highestBank` carries that through the walk.
bool TablePosition(DieMapping mapping, uint8_t entry, int slot, int channel, int& highestBank,
                   DieSummaryFields& f, int& tableCh, int& tableBank) {
  if (mapping == DieMapping::Gdp) {
    tableCh = channel, tableBank = slot;
    return true;
  }
  const int ch = entry & 0x3, bank = entry >> 2 & 0x7, lun = entry >> 5 & 0x3;
  highestBank = std::max(highestBank, bank);
  f.uiChannel = static_cast<uint8_t>(ch), f.uiBank = static_cast<uint8_t>(bank), f.uiDie = static_cast<uint8_t>(lun);
  tableCh = ch;
  tableBank = lun == 0 ? bank : bank + highestBank + 1;
  return tableBank < kTableBanks;
}

}  // namespace

int GetDieBBInfo(int port) {
  if (port < 0 || port >= MAX_PORT_NUM) return 1;
  const auto p = static_cast<uint8_t>(port);
  const DieMapping mapping = PrepareDrive(p);
  PresetDieSummaries(port);
  ResultTable table{};
  ScanResultBlocks(p, table);
  if (mapping == DieMapping::None) return 1;
  std::vector<uint8_t> buffer(kReadBufferBytes, 0);
  int highestBank = 0;
  for (int s = 0; s < kMapSlots; ++s)
    for (int c = 0; c < kMapChannels; ++c) {
      const uint8_t entry = AP_INIState.b_die_2_cech_GDP[s * 4 + c];
      if (entry == 0xFF) continue;
      DieSummaryFields f;
      int ch = 0, bank = 0;
      if (!TablePosition(mapping, entry, s, c, highestBank, f, ch, bank)) continue;
      const uint16_t block = table[ch][bank];
      if (block == 0) continue;
      if (ReadDieInfo(p, buffer, static_cast<uint8_t>(ch), static_cast<uint8_t>(bank), block, f))
        WriteDieSummary(f, AP_Instance[port].RdtDieSummary[c][s].bytes);
    }
  return 1;
}
