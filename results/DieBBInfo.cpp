// The port's die summaries refreshed from the sorting result: for every die
// of the die map with a result block, the tag die of its mark page and that
// die's record of the die-info page.
#include <cstring>
#include <vector>

#include "QVLib/channel/DriveMode.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/PortWait.h"
#include "QVLib/procedures/GdpExec.h"
#include "QVLib/procedures/ImageLoad.h"
#include "QVLib/procedures/SortDieWalk.h"
#include "QVLib/procedures/SortPageRead.h"
#include "base/Logger.h"
#include "results/BinClass.h"
#include "results/DieBinClass.h"
#include "settings/Edition.h"
#include "settings/FlashPart.h"
#include "settings/RDTParam.h"
#include "tables/SortResultPages.h"

namespace {

using namespace tables;

constexpr uint32_t kAfterLoadMs = 1000, kAfterScanMs = 500;

using ResultTable = uint16_t[kResultTableChannels][kResultTableBanks];

// A drive in GDP gets the program loaded afresh first (a fresh load of its
// own: the flag a run holds is left as it is); a drive in the sorting
// firmware reads as it runs.
DriveRuns PrepareDrive(uint8_t port) {
  if (VP_IsGDPMode(port)) {
    std::vector<uint8_t> params(kGdpParamBlockSize, 0);
    if (!VP_LoadGDP(port, params.data(), nullptr, 0, true)) MptDbgPrint("Load GDP fail! \n");
    PortSleepMs(port, kAfterLoadMs);
    return DriveRuns::Gdp;
  }
  if (VP_IsRDTMode(port)) return DriveRuns::Sorting;
  return DriveRuns::Neither;
}

// The result blocks of the port's dies, also kept in the port's row of
// wRsltBlk; all 0 when the scan fails.
void ScanResultBlocks(uint8_t port, ResultTable& table) {
  uint8_t reply[512] = {};
  uint8_t status = 0;
  if (!VA_GDP_ScanRsltBlk(port, reply, &status)) std::memset(reply, 0, sizeof reply);
  PortSleepMs(port, kAfterScanMs);
  MptDbgPrint(" Delay 150\n");
  for (int c = 0; c < kResultTableChannels; ++c)
    for (int b = 0; b < kResultTableBanks; ++b) {
      const size_t at = 2 * (size_t{kResultTableBanks} * static_cast<size_t>(c) + static_cast<size_t>(b));
      table[c][b] = static_cast<uint16_t>(reply[at] | reply[at + 1] << 8);
    }
  std::memcpy(AP_RDT_Param.wRsltBlk[port], table, sizeof table);
}

// Reads one page of the die and polls its status: false (logged) when the
// read, the poll or the page failed.
bool ReadDiePage(uint8_t port, SortPageBuffer& buffer, uint8_t ch, uint8_t bank, uint16_t block, uint16_t role,
                 int failNo, const char* pageName) {
  const uint16_t page = PageNoOf(AP_Flash, role);
  switch (buffer.Read(port, ch, bank, block, role)) {
    case SortPageRead::Good: MptDbgPrint("Read C:%d B:%d Page:%d Success\n", ch, bank, page); return true;
    case SortPageRead::ReadCommandFailed: MptDbgPrint("Read command fail (%02d)\n", failNo); return false;
    case SortPageRead::StatusCommandFailed:
      MptDbgPrint("Read C:%d B:%d Page:%d Sts Command Fail(%s\n", ch, bank, page, pageName);
      return false;
    case SortPageRead::StatusZero:
      MptDbgPrint("Read C:%d B:%d Page:%d Status Fail(%s\n", ch, bank, page, pageName);
      return false;
  }
  return false;
}

void FillFromRecord(const RdtDieInfo& rec, DieSummaryFields& f) {
  f.result = rec.result;
  f.badBlocks = rec.badBlockCount;
  f.eccFails = rec.eccFailNum, f.programFails = rec.programFailNum, f.eraseFails = rec.eraseFailNum;
  f.factoryBad = rec.factoryBadNum;
  for (size_t i = 0; i < 4; ++i) f.planeBad[i] = rec.planeBad[i];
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
bool ReadDieInfo(uint8_t port, SortPageBuffer& buffer, uint8_t ch, uint8_t bank, uint16_t block,
                 DieSummaryFields& f) {
  MptDbgPrint("Read C:%d B:%d Page:%d \n", ch, bank, PageNoOf(AP_Flash, SORTING_MARK_PAGE_NO));
  if (!ReadDiePage(port, buffer, ch, bank, block, SORTING_MARK_PAGE_NO, 1, "SORTING_MARK_PAGE_NO")) return false;
  const auto mark = DecodeMarkPage(buffer.Slice(ch));
  if (!mark) return false;
  f.tagDie = mark->tagDie;
  MptDbgPrint("ucTagCH %d,  ucTagBK %d,  ucTagDie %d   \n", mark->tagChannel, mark->tagBank, mark->tagDie);
  MptDbgPrint("Read C:%d B:%d Page:%d\n", ch, bank, PageNoOf(AP_Flash, SORTING_DIE_INFO_PAGE_NO));
  if (!ReadDiePage(port, buffer, ch, bank, block, SORTING_DIE_INFO_PAGE_NO, 2, "SORTING_DIE_INFO_PAGE_NO"))
    return false;
  const PageSlice slice = buffer.Slice(ch);
  DumpRawFile("SORTING_DIE_INFO_PAGE_NO.raw", slice.data(), slice.size());
  const auto record = DieInfoOf(DecodeDieInfoList(slice), f.tagDie);
  if (!record || !record->Valid()) {
    MptDbgPrint("Get Die BB info fail !\n");
    return false;
  }
  FillFromRecord(*record, f);
  return true;
}

}  // namespace

int GetDieBBInfo(int port) {
  // The earlier edition has no die summaries.
  if (port < 0 || port >= MAX_PORT_NUM || settings::CurrentEdition() == settings::Edition::Earlier) return 1;
  const auto p = static_cast<uint8_t>(port);
  const DriveRuns runs = PrepareDrive(p);
  // Filled aside and published whole: the panels show the last refresh meanwhile.
  RdtDieRecord summaries[4][8];
  std::memset(summaries, 0xFF, sizeof summaries);
  ResultTable table{};
  ScanResultBlocks(p, table);
  auto buffer = runs == DriveRuns::Neither ? std::nullopt : SortPageBuffer::ForPart(p);
  if (!buffer) {
    PublishDieSummaries(port, summaries);
    return 1;
  }
  auto positions = CountingPosition(runs);
  for (const MapDie& die : SlotOuterWalk(SettingsDieMap())) {
    const auto pos = positions->Of(die);
    if (!pos) continue;
    const uint16_t block = table[pos->channel][pos->bank];
    if (block == 0) continue;
    DieSummaryFields f;
    if (runs == DriveRuns::Sorting) f.uiChannel = die.uiChannel(), f.uiBank = die.uiBank(), f.uiDie = die.uiLun();
    if (ReadDieInfo(p, *buffer, static_cast<uint8_t>(pos->channel), static_cast<uint8_t>(pos->bank), block, f))
      WriteDieSummary(f, summaries[die.channel][die.slot].bytes);
  }
  PublishDieSummaries(port, summaries);
  return 1;
}
