// What the drive already carries, looked at before its items run: the mark
// page its earlier firmware left in the loader area (serial number, WWN and
// model to keep), the SMART and erase-count pages the download writes back,
// and, for a preformat that inherits them, the sorting results.
#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/procedures/GdpExec.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/ports/PortRunValues.h"
#include "QVLib/channel/PortWait.h"
#include "QVLib/procedures/SortResultCheck.h"
#include "QVLib/channel/VendorCmd.h"
#include "base/Logger.h"
#include "platform/AtomicFile.h"
#include "platform/LogFile.h"
#include "platform/Paths.h"
#include "run/production/PanelArrays.h"
#include "run/production/TestItems.h"
#include "run/production/WorkerRun.h"
#include "settings/FlashConfig.h"
#include "settings/FlashPart.h"
#include "settings/RDTParam.h"

namespace {

// Page roles of the loader area.
constexpr uint16_t kMarkPageRole = 54;
constexpr uint16_t kSmartPageRole = 23;
constexpr uint16_t kEraseCountRoles[2] = {24, 25};
// The mark-page search tries blocks 0 to 3 of a bank before it moves on to the next bank.
constexpr uint16_t kMarkBlocks = 4;

constexpr size_t kSystemMarkOffset = 720;  // "TZSSD"
constexpr size_t kSortingMarkOffset = 768;  // "RDT"
// With serial inheritance alone the record starts this far into the page, so its serial is read at
// 96 + 20 = 116 instead of at 20.
constexpr size_t kSnInheritRecordOffset = 96;
// Used only for the page-size check of the scan. The furthest field read, the WWN of a shifted
// record, ends at 96 + 216 + 8 = 320, well inside it.
constexpr size_t kRecordBytes = 512;
constexpr size_t kRecordSerial = 20, kRecordModel = 54, kRecordRdtSerial = 80, kRecordWwn = 216, kRecordRdtWwn = 276;
constexpr size_t kSerialChars = 20, kModelChars = 40, kWwnChars = 16;
constexpr size_t kSmartBytes = 512;

constexpr uint16_t kOndrelFirstBlock = 256, kOndrelLastBlock = 260;
constexpr size_t kOndrelDumpBytes = 65536;
// The page reads of the dump take the data ECC rate: the part's own read
// mode is not among the flash part's fields.
constexpr uint8_t kOndrelReadMode = ECC_DATA_RATE;

// The pause is taken once per table entry. With 4 x 16 = 64 entries, publishing a sorting table
// takes at least about 6.4 seconds.
constexpr uint32_t kPublishPauseMs = 100;
constexpr uint8_t kNoResultBlockRecord = 0xE0;
constexpr uint8_t kResultInfoFailRecord = 0xE1;

size_t PageBytes() { return size_t{PageSectors()} * SECTOR_SIZE; }
// Channels and banks are capped at 4 and 8, whatever the flash settings say. The loops over the
// result table rely on the channel cap, as they index its first dimension with it.
int Channels() { return std::min<int>(AP_Flash.bMPChannel, 4); }
int Banks() { return std::min<int>(AP_Flash.bMPBank, 8); }

// An ATA string of the record: the bytes of each pair swapped back, cut at
// the first zero byte.
std::string AtaText(const uint8_t* at, size_t chars) {
  // The whole field is swapped before the cut, because a zero byte has its true place only after
  // the swap. The bytes "BA21" give "AB12". Trailing blanks stay in the text.
  std::string text(reinterpret_cast<const char*>(at), chars);
  SwapBytePairs(reinterpret_cast<uint8_t*>(text.data()), chars);
  return text.substr(0, text.find('\0'));
}

// Lays `over` on the start of `under` and keeps the rest of `under`. "ABCDEF" under "12" gives
// "12CDEF", and an empty `over` leaves `under` as it was.
std::string OverlayText(const std::string& under, const std::string& over) {
  return over.size() >= under.size() ? over : over + under.substr(over.size());
}

// The blank-filled field `field` with `text` at its start.
template <size_t N>
void PutBlankFilled(char (&field)[N], const std::string& text) {
  // The field gets no terminating NUL, so a reader must pass its length. A text longer than the
  // field is cut to N characters.
  std::memset(field, ' ', N);
  std::memcpy(field, text.data(), std::min(text.size(), N));
}

// A page read of the loader area is good when the read went through and the
// drive reports a non-zero status for it.
enum class PageRead { Good, CommandFailed, StatusFailed, StatusZero };

// Reads one page by its role into the shared run buffer and sorts the outcome into four cases.
// Callers need the difference: the scan logs each failure differently, and the second erase-count
// page is still copied when only its status is bad.
PageRead ReadLoaderPage(WorkerRun& w, int ch, int bank, uint16_t block, uint16_t role) {
  const uint32_t sectors = PageSectors();
  if (VA_ReadPage(w.Port(), static_cast<uint8_t>(ch), static_cast<uint8_t>(bank), block, PageNoOf(AP_Flash, role),
                  ECC_DATA_RATE, 1, w.Buffer(), w.BufferSize(), static_cast<uint8_t>(sectors),
                  static_cast<uint8_t>(sectors), 0) != 1)
    return PageRead::CommandFailed;
  // The status is fetched right after the read, before another command goes out on this path, so
  // that it describes this read.
  const GdpReturn status = VA_GDP_GetReturn(w.Port());
  if (status.result != GDP_RETURN_OK) return PageRead::StatusFailed;
  return status.status ? PageRead::Good : PageRead::StatusZero;
}

// Where the callers find the data of a read on channel `ch`: one page per channel, so channel 2
// starts at twice PageBytes(). The pointer is into the shared buffer, and its content lasts only
// until the next clear or read.
const uint8_t* ChannelSlot(WorkerRun& w, int ch) { return w.Buffer() + size_t(ch) * PageBytes(); }

// ---- identity kept from the mark page ----

std::string WwnText(const uint8_t* wwn) {
  // The record holds the WWN with the bytes of each pair exchanged. Stored bytes 00 50 34 12 come
  // out as "50001234", and all eight bytes give 16 digits.
  static constexpr int kOrder[8] = {1, 0, 3, 2, 5, 4, 7, 6};
  std::string text;
  char hex[3];
  for (int i : kOrder) {
    std::snprintf(hex, sizeof hex, "%02X", wwn[i]);
    text += hex;
  }
  return text;
}

// Copies the wanted identity fields out of a found mark page into the run and the port instance.
// The steps are ordered: the WWN of bInheritIdentify is laid on last, so it wins over the one
// taken for EnKeepRDTWWN.
void KeepIdentity(WorkerRun& w, const uint8_t* page) {
  const AP_INIState_t& s = w.S();
  const bool snInheritAlone = s.bSNInherit && !s.EnKeepRDTSN && !s.EnKeepRDTWWN;
  const uint8_t* record = page + (snInheritAlone ? kSnInheritRecordOffset : 0);
  const uint8_t port = w.Port();
  AP_Instance_t& inst = AP_Instance[port];
  if (snInheritAlone) {
    MptDbgPrint("######### - Port %d, SN = %s  \n", port + 1, std::string(FieldText(s.SerialNum)).c_str());
    const std::string serial = AtaText(record + kRecordSerial, kSerialChars);
    PutBlankFilled(inst.sInheritSN, serial);
    MptDbgPrint("######### - [inherit]Port %d, SN = %s\t\n", port + 1, serial.c_str());
    // A serial shorter than the current one replaces only its start, unlike the EnKeepRDTSN case
    // below, which replaces the whole serial.
    w.SetSerial(OverlayText(w.Serial(), serial));
  }
  if (s.EnKeepRDTSN) {
    w.SetSerial(AtaText(record + kRecordRdtSerial, kSerialChars));
    MptDbgPrint("######### - [EnKeepRDTSN]Port %d, BurnedSerialNum = %s\t\n", port + 1, w.Serial().c_str());
  }
  if (s.EnKeepRDTWWN) w.SetWwn(OverlayText(w.Wwn(), WwnText(record + kRecordRdtWwn)));
  if (s.bInheritIdentify) {
    const std::string model = AtaText(record + kRecordModel, kModelChars);
    PutBlankFilled(inst.sInheritModel, model);
    MptDbgPrint("######### - [inherit]Port %d, Module = %s\t\n", port + 1, model.c_str());
    const std::string wwn = WwnText(record + kRecordWwn);
    PutBlankFilled(inst.sInheritWWN, wwn);
    MptDbgPrint("######### - [inherit]Port %d, WWN = %s  \n", port + 1, wwn.c_str());
    // sInheritModel is filled with blanks and has no NUL, so the string is built from a fixed
    // count of 40 characters.
    SetPortModelNum(port, std::string(inst.sInheritModel, kModelChars));
    w.SetWwn(OverlayText(w.Wwn(), wwn.substr(0, kWwnChars)));
  }
}

// ---- pages kept from the system firmware ----

bool ReadKeptPage(WorkerRun& w, int ch, int bank, uint16_t block, uint16_t role) {
  // Cleared first, so that bytes of an earlier read cannot be taken for this page.
  w.ClearBuffer();
  return ReadLoaderPage(w, ch, bank, block, role) == PageRead::Good;
}

// The kept flag drops before the read and rises only after the copy, so any early return leaves it
// at 0 and KeptPagesPresent can rely on it. The read reuses the run buffer, which destroys the
// mark page held there.
void KeepSmartPage(WorkerRun& w, int ch, int bank, uint16_t block) {
  AP_Instance_t& inst = AP_Instance[w.Port()];
  if (!inst.pSmartBuf) return;
  inst.bSmartInfoKept = 0;
  std::memset(inst.pSmartBuf, 0, kSmartBytes);
  if (!ReadKeptPage(w, ch, bank, block, kSmartPageRole)) return;
  std::memcpy(inst.pSmartBuf, ChannelSlot(w, ch), kSmartBytes);
  inst.bSmartInfoKept = 1;
}

// Collects two pages, one behind the other, in the port's erase-count buffer. The kept flag is set
// only when both reads are good.
void KeepEraseCountPages(WorkerRun& w, int ch, int bank, uint16_t block) {
  AP_Instance_t& inst = AP_Instance[w.Port()];
  const size_t page = PageBytes();
  // Both pages must fit the buffer. If they don't, nothing is touched, and the flag keeps the 0
  // that the stage gave it at its start.
  if (!inst.pEraseCountBuf || 2 * page > PORT_TABLE_BUF_SIZE) return;
  inst.bEraseCountKept = 0;
  std::memset(inst.pEraseCountBuf, 0, 2 * page);
  if (!ReadKeptPage(w, ch, bank, block, kEraseCountRoles[0])) return;
  // The first page has to leave the run buffer now, since the second read goes into the same
  // place.
  std::memcpy(inst.pEraseCountBuf, ChannelSlot(w, ch), page);
  w.ClearBuffer();
  // ReadKeptPage would fold the failures into one answer. Here a page with a bad status is still
  // copied and dumped to the log file, but does not count as kept.
  const PageRead second = ReadLoaderPage(w, ch, bank, block, kEraseCountRoles[1]);
  if (second == PageRead::CommandFailed) return;
  std::memcpy(inst.pEraseCountBuf + page, ChannelSlot(w, ch), page);
  if (second == PageRead::Good) inst.bEraseCountKept = 1;
  MptDbgPrint("Keep EC  \n");
  char name[40];
  std::snprintf(name, sizeof name, "pEraseCountBuf_%2.2d_%2.2d.raw", 0, 0);
  DumpRawFile(name, inst.pEraseCountBuf, PORT_TABLE_BUF_SIZE);
}

// ---- the mark-page scan ----

bool ScanWanted(const AP_INIState_t& s, bool downloadEnabled) {
  // At least one of these switches must ask for something from the mark page. bInheritIdentify is
  // not among them, so by itself it starts no scan.
  const bool keepAny = s.bSNInherit || s.enKeepSmartInfo || s.enKeepEraseCount || s.EnKeepRDTSN || s.EnKeepRDTWWN;
  return keepAny && downloadEnabled && !(s.EnBarCode && s.EnBarCodeWWN);
}

// Walks channels, banks and blocks until a page carries one of the two marks. The first match ends
// all three loops through `found`, and a stop request is checked before each block.
void ScanMarkPages(WorkerRun& w) {
  const AP_INIState_t& s = w.S();
  // The least page size is 768 + 512 = 1280 bytes, which keeps the mark compares and the record
  // reads below inside the page.
  if (PageBytes() < kSortingMarkOffset + kRecordBytes) return;  // no mark page fits such a page
  w.ClearBuffer();
  const uint16_t markPage = PageNoOf(AP_Flash, kMarkPageRole);
  bool found = false;
  for (int ch = 0; ch < Channels() && !found; ++ch)
    for (int bank = 0; bank < Banks() && !found; ++bank)
      for (uint16_t block = 0; block < kMarkBlocks && !found && !w.Stopped(); ++block) {
        // The `continue` in the failure cases goes on with the next block, while the `break` of
        // the good case leaves only the switch.
        switch (ReadLoaderPage(w, ch, bank, block, kMarkPageRole)) {
          case PageRead::CommandFailed: MptDbgPrint("Read pag command fail! \n"); continue;
          case PageRead::StatusFailed:
            MptDbgPrint("Read C:%d B:%d Page:%x Sts Command Fail MAX_TABLE_PAGE_NUMBER\n", ch, bank, markPage);
            continue;
          case PageRead::StatusZero:
            MptDbgPrint("Read C:%d B:%d Page:%x Status Fail MAX_TABLE_PAGE_NUMBER\n", ch, bank, markPage);
            continue;
          case PageRead::Good: break;
        }
        MptDbgPrint("Read C:%d B:%d Page:%x Success\n", ch, bank, markPage);
        const uint8_t* page = ChannelSlot(w, ch);
        const bool system = std::memcmp(page + kSystemMarkOffset, "TZSSD", 5) == 0;
        found = system || std::memcmp(page + kSortingMarkOffset, "RDT", 3) == 0;
        // A readable page without either mark is not the end of the search; the next block may
        // hold it.
        if (!found) continue;
        MptDbgPrint(system ? "FW is SYS \n" : "FW is RDT \n");
        // Must come before the SMART and erase-count reads: `page` points into the run buffer,
        // which they clear and fill anew. A scanned serial number (EnBarCode) takes the place of
        // any kept identity.
        if ((s.bSNInherit || s.EnKeepRDTSN || s.EnKeepRDTWWN) && !s.EnBarCode) KeepIdentity(w, page);
        // Only a page with the system mark leads on to the SMART and erase-count pages. After a
        // sorting mark the scan ends here, as `found` is already set.
        if (!system) continue;
        if (s.enKeepSmartInfo) KeepSmartPage(w, ch, bank, block);
        if (s.enKeepEraseCount) KeepEraseCountPages(w, ch, bank, block);
      }
}

void ShowIdentity(WorkerRun& w) {
  const std::string oui(FieldText(w.S().OUI));
  // A WWN of nine characters is only the tail. With an OUI of six it becomes 1 + 6 + 9 = 16
  // characters. This full form goes to the panel and the log, while the run keeps its own text.
  const std::string wwnText = w.Wwn().size() == 9 ? "5" + oui + w.Wwn() : w.Wwn();
  w.SetPanelIdentity(w.Serial(), wwnText);
  MptDbgPrint(" ######### - Port %d, SN = %s\t, WWN = %s\t\n", w.Port() + 1, w.Serial().c_str(), wwnText.c_str());
}

// ---- sorting results ----

// One customer's sorting pages, dumped per channel and bank into the log folder.
void DumpOndrelPages(WorkerRun& w) {
  const uint32_t sectors = PageSectors();
  for (int bank = 0; bank < Banks(); ++bank)
    for (int ch = 0; ch < Channels(); ++ch) {
      // Cleared once per position and not per block, so the file holds whatever the last block
      // tried has left in the buffer.
      w.ClearBuffer();
      for (uint16_t block = kOndrelFirstBlock; block <= kOndrelLastBlock; ++block) {
        if (VA_ReadPageMultiCh(w.Port(), static_cast<uint8_t>(ch), AP_Flash.abFwBankSet[bank], block, 0,
                               kOndrelReadMode, 0, w.Buffer(), sectors, static_cast<uint8_t>(sectors)) != 1)
          MptDbgPrint("#########Port(%d) - AP_INIState.EnReadOndrelSortingResult - VA ReadPage fail!\n", w.Port() + 1);
        // A page that starts with "A+" ends the search for this position. Without one, blocks 256
        // to 260 are all tried and the dump is still written.
        if (w.Buffer()[0] == 'A' && w.Buffer()[1] == '+') break;
        if (block == kOndrelLastBlock) MptDbgPrint("#########Port(%d) - No Ondrel sorting result!\n", w.Port() + 1);
      }
      // The folder text is joined without a separator, so it has to end in one.
      const std::string name = w.Run().ui.logFolder + platform::SafeFileNamePart(w.Serial()) + "_" +
                               std::to_string(ch) + "_" + std::to_string(bank) + ".raw";
      const platform::WriteResult written =
          platform::WriteLogFileAtomically(name, std::span<const uint8_t>(w.Buffer(), kOndrelDumpBytes));
      if (!written) MptDbgPrint("#########Port(%d) - %s\n", w.Port() + 1, written.error.c_str());
    }
}

// Copied as bytes, so the entry may lie at any alignment.
void PutResultBlock(uint8_t port, int ch, int bank, uint16_t block) {
  std::memcpy(&AP_RDT_Param.wRsltBlk[port][ch][bank], &block, sizeof block);
}

enum class Branch { None, Rdt, Sorting };

// The order is the priority: enInheritRDT beats enInheritSORTING, and enAutoInherit counts only
// when both are off, then acting as the sorting branch without the log line.
Branch InheritBranch(const AP_INIState_t& s) {
  if (s.enInheritRDT) return Branch::Rdt;
  if (s.enInheritSORTING) {
    MptDbgPrint("Inherit SORTING\n");
    return Branch::Sorting;
  }
  return s.enAutoInherit ? Branch::Sorting : Branch::None;
}

// Withdraws both inherit flags, fails the run and keeps a small record of the place. A missing
// block on channel 2, bank 5 is stored as E0 02 05. It returns false so that a caller can hand the
// result straight on.
bool FailInheritance(WorkerRun& w, int32_t code, uint8_t record, int ch, int bank) {
  AP_Instance_t& inst = AP_Instance[w.Port()];
  inst.bInheritRDTBB = inst.bRdtBBLoaded = 0;
  w.ClearBuffer(ITEM_LOG_SLOT_SIZE);
  w.Buffer()[0] = record;
  w.Buffer()[1] = static_cast<uint8_t>(ch);
  w.Buffer()[2] = static_cast<uint8_t>(bank);
  w.Fail(code, false);
  w.KeepSlot(ROW_SORTING_RESULT, w.Buffer());
  return false;
}

// Fetches the table of result blocks, publishes it for the sorting branch, then checks each
// position in use. The sorting branch needs only a block number there, while the RDT branch also
// reads the result from that block.
bool InheritSortingResults(WorkerRun& w) {
  const Branch branch = InheritBranch(w.S());
  AP_Instance_t& inst = AP_Instance[w.Port()];
  if (branch == Branch::None) {
    inst.bInheritRDTBB = 0;
    return true;
  }
  const uint8_t port = w.Port();
  w.ClearBuffer();
  inst.bInheritRDTBB = inst.bRdtBBLoaded = 1;
  uint8_t sector[SECTOR_SIZE] = {};
  if (!VP_CheckSortingResult(port, sector)) {
    MptDbgPrint("[%d] - 1 - Check sorting result fail!\n", port + 1);
    w.Fail(ROW_SORTING_RESULT, false);
    return false;
  }
  SortResultBlocks table{};
  std::memcpy(table.data(), sector, sizeof table);
  for (int ch = 0; ch < 4; ++ch)
    for (int bank = 0; bank < 16; ++bank) {
      MptDbgPrint("wRsltBlk[%d][%d] = 0x %x", ch, bank, table[ch][bank]);
      if (branch != Branch::Sorting) continue;
      PutResultBlock(port, ch, bank, 0);  // the reader sees the entry change
      PortSleepMs(port, kPublishPauseMs);
      // The real number follows the zero and the pause, so even an unchanged block number shows up
      // as a change.
      PutResultBlock(port, ch, bank, table[ch][bank]);
    }
  // Banks times dies per CE, with a die count of 0 taken as 1. Four banks of two dies give 8
  // positions; eight banks of four would give 32 and are held to 16, the width of the table.
  const int positions = std::min<int>(Banks() * std::max<int>(AP_Flash.ucDiePerCE, 1), 16);
  std::vector<uint8_t> second(WorkerRun::kBufferBytes);
  for (int ch = 0; ch < Channels(); ++ch)
    for (int bank = 0; bank < positions; ++bank) {
      // The map is laid out with four channels per bank, so channel 1, bank 2 is entry 9. A
      // position marked 0xFF is skipped before its block is looked at, so a 0 there is no failure.
      // The RDT branch does not consult this map.
      if (branch == Branch::Sorting && w.S().b_die_2_cech_GDP[ch + 4 * bank] == 0xFF) continue;
      const uint16_t block = table[ch][bank];
      if (block == 0) {
        MptDbgPrint("[%d] - 2 - Check sorting result fail!\n", port + 1);
        return FailInheritance(w, ROW_SORTING_RESULT, kNoResultBlockRecord, ch, bank);
      }
      MptDbgPrint("Found BB C:%d,B:%d, BLK:0x%04X\n", ch, bank, block);
      if (branch != Branch::Rdt) continue;
      // One buffer serves all positions, so it is zeroed to keep the previous position's result
      // out of the next read.
      std::fill(second.begin(), second.end(), 0);
      const int code = VP_ReadRDTResultInfo(port, second.data(), second.size(), static_cast<uint8_t>(ch),
                                            static_cast<uint8_t>(bank), block);
      // RDT_RESULT_BLOCK is the good answer here. Any other code becomes the failure code of the
      // run.
      if (code != RDT_RESULT_BLOCK) return FailInheritance(w, code, kResultInfoFailRecord, ch, bank);
    }
  return true;
}

// The kept pages the download writes back must be there.
bool KeptPagesPresent(WorkerRun& w) {
  // SMART is checked first, so when both kinds of pages are missing the run fails with the SMART
  // item.
  const AP_Instance_t& inst = AP_Instance[w.Port()];
  if (w.S().enKeepSmartInfo && !inst.bSmartInfoKept) {
    w.Fail(ROW_GET_SMART_INFO, false);
    return false;
  }
  if (w.S().enKeepEraseCount && !inst.bEraseCountKept) {
    w.Fail(ROW_CHECK_ERASE_COUNT, false);
    return false;
  }
  return true;
}

}  // namespace

// Runs the scan, shows the identity, then inherits the sorting results. False means the run has
// been marked as failed.
bool RunKeepInheritStage(WorkerRun& w) {
  // Only this drive's pages may count as kept: the flags of the port's last
  // drive would let the download write that drive's pages back onto this one.
  AP_Instance[w.Port()].bSmartInfoKept = AP_Instance[w.Port()].bEraseCountKept = 0;
  if (ScanWanted(w.S(), w.Enabled(ROW_DOWNLOAD))) ScanMarkPages(w);
  // Comes after the scan, which may have replaced the serial number and the WWN.
  ShowIdentity(w);
  w.itemCount = w.Run().ui.checkedItemCount;
  MptDbgPrint("11\n");
  // Without these two conditions the stage ends well here, and missing kept pages are not reported
  // by it.
  if (!w.Rir() || !w.Enabled(ROW_PREFORMAT)) return true;
  if (!KeptPagesPresent(w)) return false;
  if (w.S().EnReadOndrelSortingResult) DumpOndrelPages(w);
  return InheritSortingResults(w);
}
