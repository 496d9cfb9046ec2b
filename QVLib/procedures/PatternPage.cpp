/*
 * Builds the sorting firmware's parameter page from the settings, writes it to logical pages 5 to
 * 9, and can check it by reading it back. BuildPatternPage puts the head first, then the retry
 * table, the NAND info and the DRAM header, an order that matters because the head writer clears
 * the area it works in. VP_WritePatternPage then fills pages 10 to 53, either with filler alone or
 * with the settings text, the K1 size page, the K1 code and filler for the rest. The writers reuse
 * one buffer, so the pattern image is gone afterwards and VP_CheckPatternPage builds it again for
 * its comparison.
 */
#include "QVLib/procedures/PatternPage.h"
#include "QVLib/procedures/FlowLog.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <vector>

#include "QVLib/procedures/CodePages.h"
#include "QVLib/procedures/Diagnostics.h"
#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/procedures/GdpExec.h"
#include "QVLib/procedures/LoaderBlocks.h"
#include "QVLib/procedures/LoaderPages.h"
#include "QVLib/procedures/PagePlan.h"
#include "QVLib/procedures/RetryTablePage.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/PortWait.h"
#include "QVLib/procedures/TablePagesIo.h"
#include "base/FileHelpers.h"
#include "base/Logger.h"
#include "settings/ApIniState.h"
#include "settings/ApParam.h"
#include "settings/FlashPart.h"
#include "settings/IniEngine.h"
#include "settings/Edition.h"
#include "settings/RDTParam.h"
#include "tables/ImageBytes.h"
#include "tables/RetryTables.h"

using image_bytes::PutU16;
using image_bytes::PutU32;

namespace {

// Byte offsets inside the page. The NAND info uses 105 bytes from 3072, up to 3176, which leaves
// it clear of the DRAM header at 3184; a longer info block would run into that header.
constexpr size_t kRetryTableAt = 1024;
constexpr size_t kNandInfoAt = 3072;
constexpr size_t kDramHeaderAt = 3184;
constexpr uint16_t kFirstPatternPage = 5, kLastPatternPage = 9;
// The fill range ends right before kFirstCodePage (54), so the pages from 5 to 53 are covered
// without touching the code pages.
constexpr uint16_t kFirstFillPage = 10, kLastFillPage = 53;
constexpr uint32_t kPatternPageSectors = 16;
constexpr uint8_t kFill = 0x5A;


// A part of cell type 1 whose name starts with L06B takes the other thresholds, the TLC one at
// byte 14 and the plain SLC one at byte 142.
bool MlcThresholds() { return AP_Flash.bCellType == 1 && std::strncmp(AP_INIState.FlashUniName, "L06B", 4) != 0; }

void VP_RetryTable(std::span<uint8_t> page) {
  MptDbgPrint("RetryTable\n");
  MptDbgPrint("bTLCShiftReadCnt = %d \n", AP_RDT_Param.bTLCShiftReadCnt);
  MptDbgPrint("bSLCShiftReadCnt = %d \n", AP_RDT_Param.bSLCShiftReadCnt);
  std::memcpy(page.data() + kRetryTableAt, AP_RDT_Param.ReadRetryTable, sizeof AP_RDT_Param.ReadRetryTable);
}

// Enabled patterns are packed without gaps, so a value's place depends on the bits below it. With
// index bits 10101 binary, values 1, 3 and 5 land at 95, 97 and 99, and bytes 101 to 104 keep the
// 0xAA fill. Five values end at 104, just before the field at 105.
void PutTestPatterns(std::span<uint8_t> page) {
  const AP_RDT_Param_t& r = AP_RDT_Param;
  const uint16_t values[5] = {r.Test_Pattern_Value1, r.Test_Pattern_Value2, r.Test_Pattern_Value3,
                              r.Test_Pattern_Value4, r.Test_Pattern_Value5};
  size_t slot = 0;
  for (int b = 0; b < 5; ++b)
    if (r.bPattern_Index4UI >> b & 1) PutU16(page, 95 + 2 * slot++, values[b]);
}

// Block units of a die, or the configured stage when that is smaller.
uint16_t BlockUnitStage() {
  // A die or plane count of 0 is taken as 1 to avoid a division by zero. For example, 8192 blocks
  // on 4 dies of 2 planes give 1024 units, so a configured stage of 2000 is cut to 1024 while 500
  // stays 500.
  const uint32_t units = AP_Flash.wICBlock / std::max<uint32_t>(AP_Flash.ucDiePerCE, 1) /
                         std::max<uint32_t>(AP_Flash.ucPlanes, 1);
  return units < AP_RDT_Param.BlockUnitStageWR ? static_cast<uint16_t>(units) : AP_RDT_Param.BlockUnitStageWR;
}

// The values the firmware reads as loop counts: 0 stands for 1.
uint16_t AtLeastOne(uint16_t v) { return v ? v : 1; }

// Fills the head by fixed byte offsets, which are the layout shared with the firmware: a new field
// must take unused bytes rather than shift the others. The shift-read counts come in as an
// argument because the earlier edition has not yet committed its choice to the [RDT] record at
// this point.
void VP_WriteSortMBR(uint8_t port, const char* serial, std::span<uint8_t> page, const ShiftReadCounts& counts) {
  const AP_RDT_Param_t& r = AP_RDT_Param;
  // Wipes the whole pattern area, the retry table at 1024 included, so anything placed there has
  // to be written after this call. Bytes that no field sets stay 0xAA.
  std::memset(page.data(), 0xAA, RDT_PATTERN_PAGE_BYTES);
  std::memcpy(page.data(), "SORT", 4);
  page[4] = r.bTestFactoryBB ? 1 : 0;
  page[5] = r.bSkipTestBB ? 1 : 0;
  PutU16(page, 6, 0);
  PutU16(page, 8, r.wRdtMaxBadBlockPerPlane);
  PutU16(page, 10, r.wRdtMaxBadBlockPerDie);
  page[12] = r.EnRDTTask;
  page[13] = r.EnScanFactoryBad;
  PutU16(page, 14, MlcThresholds() ? r.LDPCMLCThreshold : r.LDPCTLCThreshold);
  page[16] = r.EnRDTSetRunTime ? 1 : 0;
  PutU16(page, 17, r.EnRDTSetRunTime ? r.NANDTestTime : 0);
  // The field is zeroed first and at most 47 characters are copied, so the serial at 19 to 66 ends
  // in a zero even when it is cut. A null serial leaves all 48 bytes zero.
  std::memset(page.data() + 19, 0, 48);
  if (serial) std::memcpy(page.data() + 19, serial, strnlen(serial, 47));
  PutU16(page, 67, r.wRdtMaxReadFailBlock);
  page[69] = r.EnEraseAll;
  // The NAND test is marked on only when it is enabled and has loops; an enabled test with a loop
  // count of 0 is written as off.
  const bool nandTest = r.EnNANDTest && r.NANDTestLoops;
  page[70] = nandTest ? r.EnNANDTest : 0;
  page[71] = r.DRAMTestTime > 0 ? 1 : 0;
  page[72] = r.LED_Feature;
  PutU32(page, 73, r.EnNANDTest ? r.NANDTestLoops : 0);
  PutU16(page, 77, r.DRAMTestTime);
  const uint16_t lights[6] = {r.RunLightOn_10MilliSec,  r.RunLightOff_10MilliSec, r.PassLightOn_10MilliSec,
                              r.PassLightOff_10MilliSec, r.FailLightOn_10MilliSec, r.FailLightOff_10MilliSec};
  for (int i = 0; i < 6; ++i) PutU16(page, 79 + 2 * i, lights[i]);
  PutU16(page, 91, r.wRdtPgFailPerPlane);
  PutU16(page, 93, r.wRdtEraseFailPerPlane);
  PutTestPatterns(page);
  PutU16(page, 105, r.wSpecialTestCase);
  page[107] = r.Pattern_Feature;
  page[108] = r.FastRDTSort;
  PutU16(page, 109, r.RdtMaxFactoryBadBlockPerDie);
  page[111] = r.bLED_OP;
  PutU16(page, 112, AtLeastOne(r.ReadLoop));
  PutU16(page, 114, r.NANDSLCTestLoops);
  page[116] = r.SkipProgStatus;
  page[117] = r.SkipEraseStatus;
  page[118] = r.ShowNandStatus;
  PutU16(page, 119, r.tProgThreshold);
  page[121] = static_cast<uint8_t>(counts.tlc);
  page[122] = static_cast<uint8_t>(counts.slc);
  PutU16(page, 123, r.TLCtProgThreshold);
  const uint16_t loopLights[4] = {r.LED_AddLoopThFail_LightOn, r.LED_AddLoopThFail_LightOff,
                                  r.LED_OnlyLoopThFail_LightOn, r.LED_OnlyLoopThFail_LightOff};
  for (int i = 0; i < 4; ++i) PutU16(page, 125 + 2 * i, loopLights[i]);
  page[133] = r.LED_lastLoopCheck;
  PutU16(page, 134, r.TLCtProgThAssigmPage);
  PutU16(page, 136, r.TLCtProgPageStart);
  PutU16(page, 138, r.TLCtProgPageEnd);
  PutU16(page, 140, AtLeastOne(r.SLCReadLoop));
  page[142] = MlcThresholds() ? static_cast<uint8_t>(r.LDPCSLC_MThreshold) : static_cast<uint8_t>(r.LDPCSLCThreshold);
  PutU16(page, 143, AP_Instance[port].wThermalReadingBase);
  // For a value above 2 nothing is stored, and byte 145 keeps the 0xAA fill.
  if (r.Block_RW <= 2) page[145] = r.Block_RW;
  page[146] = AP_INIState.bInternalThermal;
  page[147] = r.EnDummyRead;
  page[148] = r.Retrytype;
  page[149] = r.EnPECycle;
  const uint16_t pe[6] = {r.PEBlockUStart,       r.PEBlockUEnd,          r.SLC_CustomPageLevel,
                          r.TLC_CustomPageLevel, r.CustomFullBlockUStar, r.CustomFullBlockUEnd};
  for (int i = 0; i < 6; ++i) PutU16(page, 150 + 2 * i, pe[i]);
  page[162] = r.FBB_Level;
  page[163] = r.PowerThrottle;
  page[164] = r.MarkCacheFailDie;
  PutU16(page, 165, BlockUnitStage());
  page[167] = r.EnFastBlockCheck;
  PutU16(page, 168, r.FastBlockCheckLoop);
  page[170] = r.FastBlock_CSBits;
  page[171] = r.StepTestCheck;
  page[172] = r.N18ReclaimCheck;
  PutU16(page, 173, r.DelaySectoRun);
  const uint8_t records[5] = {r.RecordLastLoop, r.RecordMinErrBit, r.EnableUartLog, r.BadBlockOverstop,
                              r.SkipCheckFlashID};
  std::memcpy(page.data() + 175, records, 5);
  // The per-drive bad-block limits are written as 0 unless partial good is enabled, whatever the
  // [RDT] record holds.
  const bool partial = AP_INIState.bEnPartialGood;
  PutU16(page, 180, partial ? r.wRDTBadperDrive : 0);
  PutU16(page, 182, partial ? r.wProgramBadperDrive : 0);
  PutU16(page, 184, partial ? r.wEraseBadperDrive : 0);
  page[186] = r.EnableCache;
  PutU16(page, 187, AP_INIState.RmpPartialTHR);
  PutU16(page, 189, static_cast<uint16_t>(r.dwMinNeedSLC));
  page[191] = AP_INIState.bInternalMinThermal;
  page[192] = AP_INIState.bInternalMaxThermal;
  page[193] = AP_INIState.bInternalScale;
  page[194] = r.InheritBB;
  // Has to come after the general writes, since it replaces the loop count at 73 and the read loop
  // at 112 that were stored above. The count at 73 then no longer depends on EnNANDTest.
  if (AP_Flash.bCellType == 0) {  // single-level cells: the SLC loops stand for both
    PutU32(page, 73, r.NANDSLCTestLoops);
    PutU16(page, 112, AtLeastOne(r.SLCReadLoop));
  }
}

void VP_FillAutoGetNandInfoPage(std::span<uint8_t> page) {
  uint8_t* info = page.data() + kNandInfoAt;
  std::memcpy(info, "AUTOGETNANDINFO", 15);
  // The name is stored without a terminator, so the length byte at 15 tells where it ends. The
  // bounded length also copes with a name that fills its whole array.
  const size_t length = strnlen(AP_Flash.sFullName, sizeof AP_Flash.sFullName);
  info[15] = static_cast<uint8_t>(length);
  std::memcpy(info + 16, AP_Flash.sFullName, length);
  std::memcpy(info + 48, gMpRunTexts.toolVersion.data(), 16);
  std::memcpy(info + 64, gMpRunTexts.gdpVersion.data(), 16);
  std::memcpy(info + 80, gMpRunTexts.startTime.data(), 16);
  std::memcpy(info + 96, AP_INIState.PackageID, 8);
  info[104] = AP_Flash.ucPlanes;
}

bool VP_FillDramHeader(std::span<uint8_t> page) {
  const AP_INIState_t& s = AP_INIState;
  // Checked before any DRAM byte is written, because the ratio divides the clock below; a ratio of
  // 0 fails the whole page build.
  if (s.bDRAM_DM_RATIO == 0) {
    MptDbgPrint("######### - DRAM_DM_RATIO is 0: the DRAM clock can't be divided\n");
    return false;
  }
  uint8_t* dram = page.data() + kDramHeaderAt;
  dram[0] = s.bDramProfile;
  const uint8_t types[8] = {s.bDRAM_LPD_TYPE,  s.bDRAM_BURST_TYPE, s.bDRAM_ENV_TYPE, s.bDRAM_DM_RATIO,
                            s.bDRAM_SYNC_TYPE, s.bDRAM_DEN_SIZE,   s.bDRAM_DQ_WIDTH, s.bDRAM_CSB_NUM};
  // These take bytes 1 to 8 of the header. The next copy takes eight consecutive bytes of the
  // record starting at bDRAM_INIT_TIME, so the order and packing of the members there are part of
  // the page format.
  std::memcpy(dram + 1, types, 8);
  // The init time and the three bytes and the word after it, as the record lays them out.
  std::memcpy(dram + 9, reinterpret_cast<const uint8_t*>(&AP_INIState) + offsetof(AP_INIState_t, bDRAM_INIT_TIME), 8);
  PutU32(page, kDramHeaderAt + 17, s.dwDRAM_MCLK_FREQ);
  // The second clock is the first divided by the ratio, with the remainder dropped: 800 at a ratio
  // of 4 gives 200.
  PutU32(page, kDramHeaderAt + 21, s.dwDRAM_MCLK_FREQ / s.bDRAM_DM_RATIO);
  return true;
}

void LogPageLines(std::span<const uint8_t> page) {
  // Prints whole rows only and stops after 4096 bytes, so it does not read past a shorter span.
  for (size_t at = 0; at < 4096 && at + 16 <= page.size(); at += 16) {
    const uint8_t* b = page.data() + at;
    MptDbgPrint("%08X - %02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X \n",
                static_cast<unsigned>(at), b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11],
                b[12], b[13], b[14], b[15]);
  }
}

void LogWrittenPage(uint16_t logical) {
  if (!FlowMuted())
    MptDbgPrint("======================================================================================== wPageNo = "
                "%d\t, wPageMap[bIndex]=%02X\n",
                logical, PageNoOf(AP_Flash, logical));
}

// Every channel's slot is filled directly, so no replication is needed. A `first` of 54, when the
// K1 code has used up the range, writes nothing and still succeeds.
bool WriteFillPages(uint8_t port, std::span<uint8_t> buffer, uint16_t first) {
  std::memset(buffer.data(), kFill, size_t{LoaderPageBytes()} * LoaderChannels());
  MptDbgPrint("[write dummy page][S] Pattern page dummy  0x5A page  %d -> %d\n", first, kLastFillPage + 1);
  for (uint16_t p = first; p <= kLastFillPage; ++p) {
    if (!WriteDataPage(port, p, buffer.data())) return false;
    LogWrittenPage(p);
  }
  MptDbgPrint("[write dummy page][E] Pattern page dummy \n");
  return true;
}

// The settings text, the K1 size page and the K1 code from page 10 on.
bool WriteK1Pages(uint8_t port, std::span<uint8_t> buffer) {
  const uint32_t pageBytes = LoaderPageBytes();
  MptDbgPrint("RIR ini page =============== wPageMap[bIndex]=%02X\n", PageNoOf(AP_Flash, kFirstFillPage));
  IniCopyToolText(buffer.first<kIniToolTextSize>());
  ReplicatePerChannel(buffer.data(), pageBytes, LoaderChannels());
  if (!WriteDataPage(port, kFirstFillPage, buffer.data())) return false;
  LogWrittenPage(kFirstFillPage);
  MptDbgPrint("RIR FW code page =============== wPageMap[bIndex]=%02X\n", PageNoOf(AP_Flash, 11));
  const auto& path = AP_Param.sFwBinCopy;
  const uint64_t size = GetFileLength(path);
  // The page count is known before any K1 code is written, so a file that is too long is refused
  // instead of running into the code pages from 54 on. The settings text on page 10 has been
  // written by then.
  const uint32_t pages = PagesFor(size, pageBytes);
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    MptDbgPrint("open bin file '%s' fail\n", path.string().c_str());
    return false;
  }
  MptDbgPrint("open bin file '%s' OK\n", path.string().c_str());
  MptDbgPrint("bin file Size %d\n", static_cast<int>(size));
  if (pages > kMaxK1Pages) {
    MptDbgPrint("######### - The K1 file needs %u pages; %u fit before page 54\n", pages, kMaxK1Pages);
    return false;
  }
  // Kept in this port's plan, since the size is found here and the plan is what other steps
  // consult.
  gPortPagePlan[port].k1FileBytes = static_cast<uint32_t>(size);
  std::memset(buffer.data(), kFill, size_t{pageBytes} * LoaderChannels());
  // The size goes in high byte first, then the first code page and the page count. A file of
  // 0x12345 bytes on 16384-byte pages gives 00 01 23 45, 12 and 5.
  const uint8_t sizeBytes[6] = {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                                static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size), 12,
                                static_cast<uint8_t>(pages)};
  std::memcpy(buffer.data(), sizeBytes, sizeof sizeBytes);
  MptDbgPrint("[write Bin size at page %d\n", 11);
  if (!WriteDataPage(port, 11, buffer.data())) return false;
  LogWrittenPage(11);
  MptDbgPrint("bin file Size '%d\n", static_cast<int>(size));
  MptDbgPrint("######### - K1 FW CodePart FirstPage  %d\n", 12);
  MptDbgPrint("######### - RemainPage(wCodePartPageLength)   %d\n", pages);
  // Pages are written in ascending order from one open stream, with the last one flagged to the
  // page writer. An empty file skips the loop, and the filler then starts at page 12.
  for (uint32_t i = 0; i < pages; ++i) {
    const uint16_t p = static_cast<uint16_t>(12 + i);
    MptDbgPrint("######### - Write code page - 0x%04X  , %d(10)\n", PageNoOf(AP_Flash, p), PageNoOf(AP_Flash, p));
    if (!VP_WriteK1CodePage(port, buffer, file, p, i + 1 == pages, 0)) return false;
  }
  file.close();
  return WriteFillPages(port, buffer, static_cast<uint16_t>(12 + pages));
}

// One copy of a pattern page: the read into the write channel's slot, the
// status after it and the comparison with `expected`.
bool PatternCopyMatches(uint8_t port, const LoaderDie& die, uint16_t block, uint16_t logical,
                        std::span<const uint8_t> expected, std::span<uint8_t> readBuffer) {
  const uint16_t page = PageNoOf(AP_Flash, logical);
  if (!FlowMuted())
    MptDbgPrint("CheckPatternPage ucCh = %02x,ucBank = %02x,wBlockNo = %02x,wPageMap[%d] = 0x%02X \n", die.pos.ch,
                die.pos.ce, block, logical, page);
  if (!VA_ReadPage(port, die.pos.ch, die.pos.ce, block, page, ECC_CODE_RATE, kLoaderScramble, readBuffer.data(),
                   readBuffer.size(), 0, kPatternPageSectors, 0))
    return false;
  // The data arrives in the slot of the die's channel, not at the start of the buffer: with
  // 16384-byte pages, channel 2 begins at 32768.
  const uint8_t* slot = readBuffer.data() + size_t{die.pos.ch} * LoaderPageBytes();
  DumpRawFile("05_Check_Pattern.raw", slot, RDT_PATTERN_PAGE_BYTES);
  if (!PortSleepMs(port, 300)) return false;
  const GdpReturn ret = VA_GDP_GetReturn(port);
  if (ret.result != GDP_RETURN_OK) {
    MptDbgPrint("Read C:%d B:%d BLK:%d Page:%d Sts Command Fail\n", die.pos.ch, die.pos.ce, block, page);
    return false;
  }
  // A command that was accepted can still report a failed read, so the result code and the status
  // are tested separately; a status of 0 means failure.
  if (ret.status == 0) {
    MptDbgPrint("Read C:%d B:%d BLK:%d Page:%d Status Fail\n", die.pos.ch, die.pos.ce, block, page);
    return false;
  }
  MptDbgPrint("Read C:%d B:%d BLK:%d Page:%d Success\n", die.pos.ch, die.pos.ce, block, page);
  // The loop runs on after a mismatch so that each differing byte is logged. Only the first
  // RDT_PATTERN_PAGE_BYTES bytes are compared, not the rest of the flash page.
  bool same = true;
  for (size_t i = 0; i < RDT_PATTERN_PAGE_BYTES; ++i) {
    if (slot[i] == expected[i]) continue;
    same = false;
    MptDbgPrint("O:%x,R:%x", expected[i], slot[i]);
    MptDbgPrint("######### - dwBufIndex = %d \n", static_cast<int>(i));
    MptDbgPrint("######### - Read Pattern Page Fail - Block: %d(10), %x(16)\n", block, block);
    MptDbgPrint("######### - Read Pattern Page Fail - Page: %d(10), %x(16)\n", page, page);
  }
  return same;
}

}  // namespace

// The earlier edition chooses its retry table for the part twice, before
// and after the head (which clears it), the head carrying the first call's
// counts; the [RDT] counts are committed once the page is built.
bool EarlierRetryTablePage(uint8_t port, const char* serial, std::span<uint8_t> page) {
  // The inputs are read once, so both selections work from the same values. `table` is a view into
  // `page`, which is why the head wipes the first selection and a second one is needed.
  const RetryInputs in = RetryInputs::FromRecords();
  const std::span<uint8_t> table = page.subspan(kRetryTableAt, kRetryTableBytes);
  const RetryChoice first = SelectRetryTable(table, in);
  if (!ReportRetryChoice(port, first)) return false;
  VP_WriteSortMBR(port, serial, page, first.counts);
  const RetryChoice second = SelectRetryTable(table, in);
  if (!ReportRetryChoice(port, second)) return false;
  // Reached only when both selections succeed, so a failed one leaves the [RDT] counts as they
  // were. The counts committed are the ones the head carries.
  CommitShiftReadCounts(first);
  return true;
}

bool BuildPatternPage(uint8_t port, const char* serial, std::span<uint8_t> page) {
  // Both fills must fit: one covers a full flash page, the other the pattern area, and either may
  // be the larger.
  if (page.size() < std::max<size_t>(LoaderPageBytes(), RDT_PATTERN_PAGE_BYTES)) return false;
  std::memset(page.data(), 0xAA, LoaderPageBytes());
  if (settings::CurrentEdition() == settings::Edition::Earlier) {
    if (!EarlierRetryTablePage(port, serial, page)) return false;
  } else {
    VP_WriteSortMBR(port, serial, page, {AP_RDT_Param.bTLCShiftReadCnt, AP_RDT_Param.bSLCShiftReadCnt});
    VP_RetryTable(page);
  }
  VP_FillAutoGetNandInfoPage(page);
  // The DRAM header decides the result, as the NAND info step before it cannot fail.
  return VP_FillDramHeader(page);
}

bool VP_WritePatternPage(uint8_t port, const char* serial, std::span<uint8_t> buffer) {
  if (buffer.size() < kLoaderPageBuffer) return false;
  MptDbgPrint("sizeof(RDT_PATTERN_PAGE) = %d \n ", static_cast<int>(RDT_PATTERN_PAGE_BYTES));
  if (!BuildPatternPage(port, serial, buffer)) return false;
  LogPageLines(buffer);
  ReplicatePerChannel(buffer.data(), LoaderPageBytes(), LoaderChannels());
  DumpRawFile("05_Write_Pattern.raw", buffer.data(), LoaderPageBytes());
  if (!PortSleepMs(port, 200)) return false;
  // The same image goes to all five pages, giving the reader spare copies. The first failed write
  // ends the loop, leaving the pages before it written.
  for (uint16_t p = kFirstPatternPage; p <= kLastPatternPage; ++p) {
    if (!VP_WriteDataToLoaderBlock(port, p, ECC_CODE_RATE, kLoaderScramble, buffer.data(), kPatternPageSectors,
                                   kPatternPageSectors))
      return false;
    LogWrittenPage(p);
  }
  // Both branches overwrite `buffer`, so this has to stay after the pattern pages.
  if (!AP_INIState.EnK1K2K3) return WriteFillPages(port, buffer, kFirstFillPage);
  return WriteK1Pages(port, buffer);
}

bool VP_CheckPatternPage(uint8_t port, const char* serial, std::span<uint8_t> buffer) {
  // The expected image is rebuilt from the current settings, so the serial, the settings and the
  // run texts, start time included, must be the same as at the write or the comparison fails.
  if (buffer.size() < kLoaderPageBuffer || !BuildPatternPage(port, serial, buffer)) return false;
  ReplicatePerChannel(buffer.data(), LoaderPageBytes(), LoaderChannels());
  DumpRawFile("05_Check_Pattern.raw", buffer.data(), RDT_PATTERN_PAGE_BYTES);
  std::vector<uint8_t> readBuffer(kLoaderPageBuffer);
  // One matching page out of the five, in one loader block of one die, is enough to pass. The read
  // goes to a separate buffer because `buffer` holds the expected image, and it is zeroed for each
  // copy so that data left from the previous one is not compared.
  return AnyLoaderCopy(port, [&](const LoaderDie& die, uint16_t block) {
    std::fill(readBuffer.begin(), readBuffer.end(), 0);
    for (uint16_t p = kFirstPatternPage; p <= kLastPatternPage; ++p)
      if (PatternCopyMatches(port, die, block, p, buffer, readBuffer)) return true;
    return false;
  });
}
