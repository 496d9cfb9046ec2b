/*
 * Turns the drive's binary error log into report text and an error code. The parse functions end
 * in WalkRecords, which steps from record to record by kind and hands each to Record. A handler
 * writes to the report directly or to a line that is appended after it returns, so direct text
 * comes first. Some handlers also draw on data outside the log, such as the port's die check list,
 * the measured times and the part settings, which must be filled before parsing.
 */
#include "QVLib/procedures/GdpErrorLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "QVLib/channel/AccessLog.h"
#include "base/ReportText.h"
#include "QVLib/procedures/GdpExec.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/VendorCmd.h"
#include "base/Logger.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "settings/RDTParam.h"

namespace {

// One list per port, handed out by reference through PortDieCheckList; the pair-page, SLC and
// vendor-ID handlers read it.
DieCheckList dieCheckLists[MAX_PORT_NUM];
DieCheckList noDieCheckList;  // for a port number out of range: stays empty

constexpr size_t kFlashSettingLength = 33;
constexpr size_t kPairPageLength = 65;
constexpr size_t kPairPageSecondRecord = 33;
constexpr size_t kCeMapListOffset = 72;
constexpr int kCeMapPairs = 32;
// Eight banks of four channels, indexed as bank * 4 + channel.
constexpr int kCeMapCells = 32;

// Bytes one record of `kind` takes in the walk, and bytes it must have.
size_t StepOf(uint8_t kind) {
  // The step has to match the length the record takes in the log; a wrong one would make every
  // later record start at the wrong byte.
  if (kind == GDP_ERR_FLASH_SETTING) return kFlashSettingLength;
  if (kind == GDP_ERR_PAIR_PAGE) return kPairPageLength;
  return GDP_ERROR_RECORD_SIZE;
}

// Can be less than the step: a pair-page record takes 65 bytes, but its handler reads none past
// byte 35, so 36 are enough when the log ends inside it.
size_t NeededOf(uint8_t kind) {
  // The pair-page record reads bytes 1 and 2 of the record behind it.
  if (kind == GDP_ERR_PAIR_PAGE) return kPairPageSecondRecord + 3;
  return GDP_ERROR_RECORD_SIZE;
}

// A view of one record plus the output shared by the whole parse. It owns nothing and is valid
// only while the log buffer and the caller's outputs are.
struct Walk {
  const uint8_t* rec;
  // NeededOf bytes are sure to be there; a handler that reads further, as CeMap does, must check
  // against this.
  size_t available;  // bytes from rec to the end of the log
  uint8_t port;
  std::string& text;
  int* errorCode;
  bool& defectHeaderWritten;
  std::vector<BadChCeEntry>* badChCe;  // the dies over their defect ratio, when collected

  uint8_t ch() const { return rec[1]; }
  uint8_t bank() const { return rec[2]; }
  uint16_t u16(size_t at) const { return GetLE16(rec + at); }
  // A later record overwrites the code of an earlier one, so the last record that sets a code
  // decides.
  void Code(int code) const {
    if (errorCode) *errorCode = code;
  }
};

// A die over its defect ratio joins the bad CH/CE list once; a second
// record of the same channel and chip enable adds its count.
void AddBadChCe(std::vector<BadChCeEntry>& list, uint8_t ch, uint8_t ce, uint16_t bad) {
  // Records of 30 and 12 bad blocks for channel 1, chip enable 2 become one entry of 42.
  auto same = std::find_if(list.begin(), list.end(), [&](const BadChCeEntry& e) { return e.channel == ch && e.ce == ce; });
  if (same != list.end()) {
    same->badBlocks += bad;
    return;
  }
  list.push_back({ch, ce, bad});
}

// The defect-ratio header, once per report (03h and 04h share it).
void DefectHeader(Walk& w, const char* header) {
  // The first record to get here picks the wording; a header from a later record of the other kind
  // is dropped.
  if (w.defectHeaderWritten) return;
  w.defectHeaderWritten = true;
  w.text += header;
}

// Blocks of one plane and die. A part without planes or dies has none.
uint32_t BlocksPerPlaneDie() {
  if (AP_Flash.ucPlanes == 0 || AP_Flash.ucDiePerCE == 0) return 0;
  // For example 8192 blocks with 4 planes and 2 dies give 1024.
  return AP_Flash.wBlocks / AP_Flash.ucPlanes / AP_Flash.ucDiePerCE;
}

// Writes one of three forms: usable against required blocks with partial good on, the whole SSD,
// or a single die with its ratio. All three set the same error code.
void OverDefectRatio(Walk& w, std::string& line) {
  const bool partialGood = AP_INIState.bEnPartialGood == 1;
  DefectHeader(w, partialGood ? "Good Block Not Enough!\r\n" : "Over Defect Ratio!\r\n");
  if (partialGood) {
    AppendFormat(w.text, "Total %dCH %dBANK\r\n", w.ch(), w.bank());
    // The high half comes first, but each half is little-endian: bytes 01 00 34 12 give
    // 0x00011234.
    const uint32_t usable = uint32_t{w.u16(4)} << 16 | w.u16(6);
    // Unlike the usable count, this one is plain big-endian over bytes 8 to 11.
    const uint32_t required = uint32_t{w.rec[8]} << 24 | uint32_t{w.rec[9]} << 16 | uint32_t{w.rec[10]} << 8 | w.rec[11];
    AppendFormat(line, "Usable Block(%u) < Required Block(%u)\r\n", usable, required);
  } else {
    MptDbgPrint("AP_INIState.DefRatio = %d  \n", AP_INIState.DefRatio);
    // A record whose channel and bank equal the part's full counts is reported for the whole SSD,
    // and no die joins the bad CH/CE list.
    if (w.ch() == AP_Flash.bMPChannel && w.bank() == AP_Flash.bMPBank * AP_Flash.ucDiePerCE) {
      AppendFormat(line, "%dCH %dBANK SSD\r\n", w.ch(), w.bank());
    } else {
      const uint16_t bad = w.u16(4);
      // The ratio is rounded up to a whole percent: 25 bad of 1024 is 2.44 % and prints as 3.00 %.
      // DefRatio is in tenths of a percent, so 25 prints as 2.50 %.
      const uint32_t blocks = BlocksPerPlaneDie();
      // Without a block count the ratio can't be formed: the die counts as all bad.
      const double ratio = blocks ? std::ceil(bad * 1000.0 / blocks * 0.1) : 100.0;
      AppendFormat(line, "C:%d B:%d Bad SBU Count:%d, Ratio:%.2f%% > Threshold: %.2f%%\r\n", w.ch(), w.bank(), bad, ratio,
             AP_INIState.DefRatio * 0.1);
      if (w.badChCe) AddBadChCe(*w.badChCe, w.ch(), w.bank(), bad);
    }
  }
  w.Code(ERR_CODE_OVER_DEFECT_RATIO);
}

// Shares both the once-only header and the error code with the defect-ratio record.
void SlcNotEnough(Walk& w, std::string& line) {
  DefectHeader(w, "Full Good SLC Not Enough!\r\n");
  AppendFormat(w.text, "Total %dCH %dBANK\r\n", w.ch(), w.bank());
  AppendFormat(line, "Usable SLC BU(%d) < Required SLC BU(%d)\r\n", w.u16(4), w.u16(6));
  w.Code(ERR_CODE_OVER_DEFECT_RATIO);
}

void PairPage(Walk& w, std::string& line) {
  // The channel and bank printed come from the second record, 33 bytes on, not from the first.
  const uint8_t* second = w.rec + kPairPageSecondRecord;
  AppendFormat(line, "Scan Result - C:%d B:%d Pair Page Mismatched!\r\n", second[1], second[2]);
  const DieCheckList& list = PortDieCheckList(w.port);
  for (const auto& row : list.rows) {
    // The first row with another mark ends the list, so pair rows must stand at its start without
    // gaps.
    if (row[0] != DIE_CHECK_MARK_PAIR) break;
    AppendFormat(line, "Scan Result - CH%d BK%d mismatched! #%d\r\n", row[1], row[2], row[3]);
  }
  w.Code(ERR_CODE_PAIR_PAGE);
}

void CeMap(Walk& w, std::string& line) {
  // Cells start at 1 and a listed pair sets its cell to 0. Bank 2, channel 1 clears cell 9, which
  // prints as the third value of the CH 1 line.
  uint8_t cells[kCeMapCells];
  std::fill(std::begin(cells), std::end(cells), 1);
  // The list lies behind the record; pairs past the end of the log read as
  // (0, 0), as the zeros behind a short list do.
  for (int i = 0; i < 2 * kCeMapPairs; ++i) {
    const size_t at = kCeMapListOffset + 2 * static_cast<size_t>(i);
    uint8_t bank = 0, channel = 0;
    // From pair 32 on, or past the log's end, the pair stays (0, 0) and clears cell 0. An FF FF
    // pair ends the loop before that.
    if (i < kCeMapPairs && at + 2 <= w.available) {
      bank = w.rec[at];
      channel = w.rec[at + 1];
    }
    if (bank == 0xFF && channel == 0xFF) break;
    // Bank and channel are bytes from the drive, so a cell number of 32 or more is ignored rather
    // than written outside the array.
    const int cell = bank * 4 + channel;
    if (cell < kCeMapCells) cells[cell] = 0;
  }
  for (int ch = 0; ch < 4; ++ch) {
    const auto c = [&](int bank) { return cells[bank * 4 + ch]; };
    AppendFormat(w.text, "CE/CH ResetFail CH %d : %d,%d,%d,%d,%d,%d,%d,%d\r\n", ch, c(0), c(1), c(2), c(3), c(4), c(5),
           c(6), c(7));
  }
  // No error code is set for this kind; the caller keeps the one it had.
  line += "CE MAP Scan Result -  CE/CH Missmatch\r\n";
}

void ProgramTime(Walk& w, std::string& line) {
  // The port used for the time tables comes from byte 3 of the record, not from the port being
  // parsed.
  const uint8_t port = w.rec[3], index = w.rec[8];
  int32_t prog = 0, erase = 0, read = 0;
  // Port, channel, bank and index come from the drive: outside the tables
  // they name no entry and the times show as 0.
  if (port < MAX_PORT_NUM && w.ch() < 4 && w.bank() < 8 && index < 10) {
    prog = AP_Instance[port].adwProgTime[w.ch()][w.bank()][index];
    erase = AP_Instance[port].adwEraseTime[w.ch()][w.bank()][index];
    read = AP_Instance[port].adwReadTime[w.ch()][w.bank()][index];
  } else {
    MptDbgPrint("ParseGDPErrorLog: tProgram record names port %d ch %d bank %d index %d: no such entry\n", port,
                w.ch(), w.bank(), index);
  }
  AppendFormat(line,
         "Check tProgram Fail - (Ch#%2.2X, Bank#%2.2X, BLK#0x%04X,  Prog-time %d > ProgThreshold %d , Erase-time %d , "
         "Read-time %d)\r\n",
         w.ch(), w.bank(), w.u16(4), prog, AP_RDT_Param.tProgThreshold, erase, read);
}

void FlashSlc(Walk& w, std::string& line) {
  line += "[Sorting Flash SLC] Fail\r\n";
  // Takes rows of both marks, told apart in the text by a leading #, and stops at the first row
  // with neither.
  for (const auto& row : PortDieCheckList(w.port).rows) {
    if (row[0] == DIE_CHECK_MARK_PAIR) AppendFormat(line, "Scan Result - CH%d BK%d Flash SLC Fail! \r\n", row[1], row[2]);
    else if (row[0] == DIE_CHECK_MARK_VID) AppendFormat(line, "# Scan Result - CH%d BK%d Flash SLC Fail!  \r\n", row[1], row[2]);
    else break;
  }
}

void VendorId(Walk& w, std::string& line) {
  line += "[CHECK VID] Fail\r\n";
  for (const auto& row : PortDieCheckList(w.port).rows) {
    // Stops at the first row without the vendor-ID mark, so a list that begins with pair rows
    // prints none.
    if (row[0] != DIE_CHECK_MARK_VID) break;
    AppendFormat(line, "CH%d BK%d CHECK VID Fail! VID: 0x%2.2X 0x%2.2X 0x%2.2X 0x%2.2X 0x%2.2X\r\n", row[1], row[2], row[4],
           row[5], row[6], row[7], row[8]);
  }
}

// Chooses the text by the kind in byte 0. Kinds that set no code leave that of an earlier record
// standing, and the LDPC, data-path and FC-status kinds share one code.
void Record(Walk& w, std::string& line) {
  switch (w.rec[0]) {
    case GDP_ERR_OVER_DEFECT_RATIO: OverDefectRatio(w, line); break;
    case GDP_ERR_SLC_NOT_ENOUGH: SlcNotEnough(w, line); break;
    case GDP_ERR_FLASH_RESET:
      AppendFormat(line, "Flash RESET fail. Ch#%2.2X, Bank#%2.2X\r\n", w.ch(), w.bank());
      w.Code(ERR_CODE_FLASH_RESET);
      break;
    case GDP_ERR_READ_FLASH_ID:
      AppendFormat(line, "Read Flash ID Fail. Ch#%2.2X, Bank#%2.2X\r\n", w.ch(), w.bank());
      w.Code(ERR_CODE_READ_FLASH_ID);
      break;
    case GDP_ERR_LDPC_ENGINE:
      w.text += "LDPC Engine Test Fail\r\n";
      w.Code(ERR_CODE_FLASH_INTERFACE);
      break;
    case GDP_ERR_SRAM:
      w.text += "Test SRAM Memory Fail\r\n";
      w.Code(ERR_CODE_SRAM);
      break;
    case GDP_ERR_DATA_PATH:
      AppendFormat(line, "Data Path Fail. Ch#%2.2X, Bank#%2.2X\r\n", w.ch(), w.bank());
      w.Code(ERR_CODE_FLASH_INTERFACE);
      break;
    case GDP_ERR_FC_STATUS:
      w.text += "FC CMD Ststus Fail\r\n";
      AppendFormat(line, "Program type Fail. Ch#%2.2X, Bank#%2.2X, BlockNo#%4.4X, Page#%4.4X\r\n", w.ch(), w.bank(),
             w.u16(4), w.u16(6));
      w.Code(ERR_CODE_FLASH_INTERFACE);
      break;
    case GDP_ERR_FLASH_SETTING:
      // Prints the part's configured counts, not bytes of the record.
      AppendFormat(line, "Flash Setting - Ch:%2.2X , Bank:%2.2X\r\n", AP_Flash.bMPChannel, AP_Flash.bMPBank);
      break;
    // Channel and bank lie at bytes 15 and 16 for this kind, not at the usual 1 and 2.
    case GDP_ERR_SCAN_RESULT: AppendFormat(line, "Scan Result -  Ch:%2.2X , Bank:%2.2X\r\n", w.rec[15], w.rec[16]); break;
    case GDP_ERR_FLASH_ID:
      AppendFormat(line, "Scan Result -  ID: %2.2X %2.2X %2.2X %2.2X %2.2X %2.2X (Ch#%2.2X, Bank#%2.2X)\r\n", w.rec[8],
             w.rec[9], w.rec[10], w.rec[11], w.rec[12], w.rec[13], w.ch(), w.bank());
      break;
    case GDP_ERR_PAIR_PAGE: PairPage(w, line); break;
    case GDP_ERR_CE_MAP: CeMap(w, line); break;
    case GDP_ERR_SWITCH_MODE:
      AppendFormat(line, "Ch#%2.2X, Bank#%2.2X ,[Sorting DA] Switch mode Fail\r\n", w.ch(), w.bank());
      break;
    case GDP_ERR_PROGRAM_TIME: ProgramTime(w, line); break;
    case GDP_ERR_FLASH_SLC: FlashSlc(w, line); break;
    case GDP_ERR_VID: VendorId(w, line); break;
    case GDP_ERR_M26N28:
      AppendFormat(line,
             "Check Intel N28A Fail - Ch#%2.2X, Bank#%2.2X, BLK#0x%04X, Nand Type %d(0 (Micron), 1(INTEL), 0xEE(CMD "
             "Fail))\r\n",
             w.ch(), w.bank(), w.u16(4), w.rec[8]);
      break;
    case GDP_ERR_UNIC: AppendFormat(line, "Check UNIC Fail. Ch#%2.2X, Bank#%2.2X\r\n", w.ch(), w.bank()); break;
    default: break;  // kinds without a report line
  }
}

}  // namespace

DieCheckList& PortDieCheckList(uint8_t port) {
  if (port >= MAX_PORT_NUM) {
    // Emptied at each request, so rows a caller stored under a bad port number are gone by the
    // next call.
    noDieCheckList = {};
    return noDieCheckList;
  }
  return dieCheckLists[port];
}

namespace {

void WalkRecords(uint8_t count, const uint8_t* records, size_t size, uint8_t port, std::string& text, int* errorCode,
                 std::vector<BadChCeEntry>* badChCe) {
  if (!records) return;
  bool defectHeaderWritten = false;
  size_t at = 0;
  for (int i = 0; i < count; ++i) {
    // The position is tested before records[at] is read and before the subtraction, which would
    // wrap for a position past the end. Text and code from earlier records stay when the log is
    // cut short.
    if (at >= size || size - at < NeededOf(records[at])) {
      AppendFormat(text, "Error log ends after %d of %d records\r\n", i, count);
      return;
    }
    Walk walk{records + at, size - at, port, text, errorCode, defectHeaderWritten, badChCe};
    MptDbgPrint("ParseGDPErrorLog pErrorLog->bId  0x%x \n", walk.rec[0]);
    std::string line;
    Record(walk, line);
    text += line;
    // For a pair-page record cut short this can step past the end; the check at the top of the
    // next pass catches that.
    at += StepOf(walk.rec[0]);
  }
}

}  // namespace

void ParseGDPErrorLog(uint8_t count, const uint8_t* records, size_t size, uint8_t port, std::string& text,
                      int* errorCode) {
  // The null list means dies over their ratio are reported in the text but not collected.
  WalkRecords(count, records, size, port, text, errorCode, nullptr);
}

int BadChCeIndex(const BadChCeEntry& entry) {
  // A channel count of 0 is taken as 4. With 4 channels, channel 1 and chip enable 2 give index 9.
  const int channels = AP_Flash.bMPChannel ? AP_Flash.bMPChannel : 4;
  return entry.channel + entry.ce * channels;
}

void ParseGDPErrorLog(uint8_t count, const uint8_t* records, size_t size, uint8_t port, std::string& text,
                      int32_t* failItem, int32_t* badChCeCount, int32_t* badChCeIndex) {
  std::vector<BadChCeEntry> bad;
  // Starts from the caller's value, so a log without a code-setting record leaves failItem as it
  // was.
  int code = failItem ? *failItem : 0;
  WalkRecords(count, records, size, port, text, &code, &bad);
  if (failItem) *failItem = code;
  if (!bad.empty()) {
    text += "\r\nBad CH/CE:\r\n";
    for (const BadChCeEntry& e : bad) AppendFormat(text, "Ch#%d, CE#%d, BadBlockNum: %d\r\n", e.channel, e.ce, e.badBlocks);
  }
  // Both pointers are needed for either to be written. The index is that of the last die in the
  // list and is left untouched when the list is empty.
  if (badChCeCount && badChCeIndex) {
    *badChCeCount = static_cast<int32_t>(bad.size());
    if (!bad.empty()) *badChCeIndex = BadChCeIndex(bad.back());
  }
}

void ParseGDPErrorLogSlot(const uint8_t* slot, size_t slotSize, uint8_t port, std::string& text, int* errorCode) {
  // An empty slot returns without touching the text or the code. Otherwise byte 0 is the record
  // count and the records start at byte 1.
  if (!slot || slotSize < 1) return;
  ParseGDPErrorLog(slot[0], slot + 1, slotSize - 1, port, text, errorCode);
}

void ParseGDPErrorLogSlot(const uint8_t* slot, size_t slotSize, uint8_t port, std::string& text, int32_t* failItem,
                          int32_t* badChCeCount, int32_t* badChCeIndex) {
  if (!slot || slotSize < 1) return;
  ParseGDPErrorLog(slot[0], slot + 1, slotSize - 1, port, text, failItem, badChCeCount, badChCeIndex);
}

bool ClearGDPErrorLog(uint8_t port) {
  std::vector<uint8_t> buffer(6400, 0);
  // The log is fetched and then discarded; its count byte is kept just for the log line, as 0 when
  // the fetch failed. The function returns true in both cases, so its result says nothing about
  // the fetch.
  if (!VA_GetErrorLog(port, buffer.data())) buffer[0] = 0;
  MptDbgPrint("Clear Error Count=%d\n", buffer[0]);
  return true;
}
