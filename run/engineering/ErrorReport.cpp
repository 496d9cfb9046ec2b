/*
 * Turns a port's error code, sub-code and raw item log into memo lines and debug log lines.
 * TakeErrorReportInputs copies the port's record, log, settings and run values into one structure,
 * and BuildErrorReport works from that copy. The code selects a report function, which reads the
 * log by its own byte layout and appends lines to a ReportBuilder. The builder also limits the
 * table walks to the sizes the tables hold and decodes the GDP error records.
 */
#include "run/engineering/ErrorReport.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "QVLib/ports/PortMerge.h"
#include "QVLib/ports/PortRunValues.h"
#include "QVLib/procedures/GdpErrorLog.h"
#include "base/ReportText.h"
#include "settings/ApIniState.h"
#include "settings/Edition.h"
#include "settings/FlashPart.h"
#include "settings/RDTParam.h"
#include "run/production/RunResultFiles.h"
#include "run/production/TestItems.h"

namespace {

// The tables the report walks.
constexpr int kChannels = 4, kBanks = 8, kBankDieSlots = 16, kPlanes = 4;

// Sub-codes and log marks.
constexpr int kJumpToSystemFailed = 4;
// The meaning of log byte 0 depends on the item code: 224 means this for the sorting result, but a
// failed SPI erase in the download and table reports.
constexpr int kNoSortingResult = 224;
constexpr int kLaterBadCounts = 187;
constexpr int kLoaderBlockDownload = 217;

// The log is read byte by byte with the low byte first, so any offset works without alignment:
// bytes 34 12 (hex) give 0x1234. The caller keeps at + 1 inside the log.
uint16_t Le16(const ItemLog& log, size_t at) { return static_cast<uint16_t>(log[at] | log[at + 1] << 8); }
int32_t Le32(const ItemLog& log, size_t at) {
  // Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more does not
  // shift into a sign bit. Four FF bytes give -1.
  return static_cast<int32_t>(uint32_t{log[at]} | uint32_t{log[at + 1]} << 8 | uint32_t{log[at + 2]} << 16 |
                              uint32_t{log[at + 3]} << 24);
}

// A negative count from the geometry becomes 0, so the loops over it do nothing.
int Within(int value, int limit) { return std::clamp(value, 0, limit); }

// Keeps a reference to the log, which must outlive the builder, but its own copy of the geometry.
// Take moves the report out, so it has to be the last call.
class ReportBuilder {
 public:
  ReportBuilder(const ItemLog& log, int port, const ErrorReportGeometry& g) : log_(log), port_(port), g_(g) {}

  void Add(std::string line) { report_.memo.push_back(std::move(line)); }
  void Log(std::string line) { report_.debugLog.push_back(std::move(line)); }
  ErrorReport Take() { return std::move(report_); }

  const ErrorReportGeometry& Geometry() const { return g_; }
  int Channels() const { return Within(g_.channels, kChannels); }
  int Banks() const { return Within(g_.banks, kBanks); }
  // Banks and dies are flattened into one slot number: 4 banks of 2 dies give 8 slots, while 8
  // banks of 4 dies give 32 and are cut to 16.
  int BankDieSlots() const { return Within(g_.banks * g_.diesPerBank, kBankDieSlots); }
  int Planes() const { return Within(g_.planes, kPlanes); }

  // A part larger than the channel x bank tables: one line says what the
  // report leaves out.
  void NoteBanksLeftOut(const char* table, int slots, int maxSlots) {
    // Compares the raw geometry, not the limited counts; with those the note could never appear.
    if (g_.channels <= kChannels && slots <= maxSlots) return;
    Add(FormatText("%s holds %d channels x %d banks; the part's %d x %d is shown only that far", table, kChannels,
                   maxSlots, g_.channels, slots));
  }

  // The error records from byte `start`: the count is log byte 0, cut to
  // the records the log holds from there; the text is one line, empty too.
  void DecodeRecords(size_t start) {
    // `start` must not exceed the slot size, or this unsigned difference wraps to a huge room.
    const size_t room = ITEM_LOG_SLOT_SIZE - start;
    const size_t fit = room / GDP_ERROR_RECORD_SIZE;
    size_t count = log_[0];
    if (count > fit) {
      Log(FormatText("record count %zu cut to the %zu records the log holds\n", count, fit));
      count = fit;
    }
    std::string text;
    // The cast loses nothing: the count came from a single byte and can only have been lowered
    // since.
    ParseGDPErrorLog(static_cast<uint8_t>(count), log_.data() + start, room, static_cast<uint8_t>(port_), text,
                     nullptr, nullptr, nullptr);
    Add(std::move(text));
  }

 private:
  const ItemLog& log_;
  int port_;
  ErrorReportGeometry g_;
  ErrorReport report_;
};

// ---- Flash Interface Test (code 4) ----

void NandSweepLines(ReportBuilder& r, const ItemLog& log) {
  // The sweep log starts with packed 32-bit words, so word n sits at byte 4n. Word 0 is the loop
  // count, words 1 to 32 and 33 to 64 are two tables of 4 channels x 8 banks, and 65 and 66 are
  // the totals.
  const auto word = [&log](int index) { return Le32(log, 4 * static_cast<size_t>(index)); };
  const int32_t maxLoop = word(0);
  r.Add(FormatText("MaxLoop = %d \n", maxLoop));
  // Rows are 8 words wide whatever the part's bank count. Channel 1, bank 2 reads word 33 + 8 + 2
  // = 43 for the first figure and word 11 for the last.
  for (int c = 0; c < r.Channels(); ++c)
    for (int b = 0; b < r.Banks(); ++b)
      r.Add(FormatText("ErrorBitCnt[%d][%d] = (%d/%d)|(%d) \n", c, b, word(33 + c * 8 + b), maxLoop,
                       word(1 + c * 8 + b)));
  r.NoteBanksLeftOut("The sweep table", r.Geometry().banks, kBanks);
  const int32_t totalBits = word(65);
  r.Add(FormatText("TotalErrorBit = %d \n", totalBits));
  r.Add(FormatText("TotalErrorCnt = %d \n", word(66)));
  r.Add(FormatText("TotalErrorBit = %d \n", totalBits));
  // These fields follow the words and are packed without gaps: the page at byte 268, the 32-bit
  // count at 270, then channel and bank at 274 and 275.
  r.Add(FormatText("Max error bit at CH%d/BK%d page%d = %d \n", log[274], log[275], Le16(log, 268), Le32(log, 270)));
}

void FlashInterfaceReport(ReportBuilder& r, int32_t subCode, const ItemLog& log) {
  switch (subCode) {
    case 64: r.Add("#FlashInterfaceTest - Check control sram fail"); break;
    case 65: r.Add("#FlashInterfaceTest - Check nand reset fail"); break;
    case 66: r.Add("#FlashInterfaceTest - Check block ecc fail"); break;
    case 67:
      r.Add("#FlashInterfaceTest - Check data path fail");
      r.Log(FormatText("_GDP_ERROR_LOG size = %x \n", static_cast<unsigned>(GDP_ERROR_RECORD_SIZE)));
      // The record count is still byte 0, but the records begin at byte 32 here. The start differs
      // between items, so each caller passes its own.
      r.DecodeRecords(32);
      break;
    case 68:
      r.Add("#FlashInterfaceTest - Check Nand Sweep fail");
      NandSweepLines(r, log);
      break;
    case 69: r.Add("#FlashInterfaceTest - Command fail"); break;
    default: break;
  }
}

// ---- Check Power (code 6) and Erase All Blocks (code 8) ----

void CheckPowerReport(ReportBuilder& r, const ErrorReportTables& t, const ErrorReportPortValues& v) {
  r.Add("#Check Power -  fail");
  r.Add(FormatText("Program[%d],Read[%d],Erase[%d],Block[%d]\n", t.cpProgramTh, t.cpReadTh, t.cpEraseTh,
                   t.cpAssignBlock));
  // The number printed as BK is the combined bank and die slot, so it can go up to 15 on a part
  // with fewer banks.
  for (int c = 0; c < r.Channels(); ++c)
    for (int s = 0; s < r.BankDieSlots(); ++s) {
      // The three counts are stored in the order program, read, erase; the line depends on that
      // order.
      const auto& counts = v.power[c][s];
      r.Add(FormatText("Check Power CH %d,BK %d : Program %04d, Read %04d, Erase %04d\n", c, s,
                       static_cast<int>(counts[0]), static_cast<int>(counts[1]), static_cast<int>(counts[2])));
    }
  r.NoteBanksLeftOut("The power table", r.Geometry().banks * r.Geometry().diesPerBank, kBankDieSlots);
}

// Judges the bad block counts in one of two ways. With partial good on, the sum over the drive is
// held against one limit; otherwise each plane is held against its own limit and may add its own
// memo line. The counts themselves go to the debug log in both cases.
void BadBlockReport(ReportBuilder& r, int port, const ErrorReportGeometry& g, const ErrorReportTables& t) {
  r.Add("#Erase All Check Bad fail");
  if (g.channels > kChannels || g.banks * g.diesPerBank > kBankDieSlots || g.planes > kPlanes)
    r.Add(FormatText("BadInfo holds 4 channels x 16 banks x 4 planes; the part's %d x %d x %d is checked only that far",
                     g.channels, g.banks * g.diesPerBank, g.planes));
  if (t.enPartialGood) {
    uint16_t total = 0;  // 16 bits, as the firmware side sums it
    for (int c = 0; c < r.Channels(); ++c)
      for (int s = 0; s < r.BankDieSlots(); ++s)
        for (int p = 0; p < r.Planes(); ++p) {
          r.Log(FormatText("BadInfo[%d][%d][%d][%d] = %d \n", port, c, s, p, t.badInfo[c][s][p]));
          // The cast wraps the sum at 65,536: 65,530 plus 10 gives 4.
          total = static_cast<uint16_t>(total + t.badInfo[c][s][p]);
        }
    r.Log(FormatText("wtotalbad =%d\n", total));
    r.Log(FormatText("AP_RDT_Param.wRDTBadperDrive =%d\n", t.rdtBadPerDrive));
    // Reaching the limit already counts: a total of 100 against a limit of 100 is reported, 99 is
    // not.
    if (total >= t.rdtBadPerDrive) r.Add(FormatText("totalbad(%d) >= RDTBadperDrive(%d)", total, t.rdtBadPerDrive));
    return;
  }
  r.Log(FormatText("AP_INIState.wPerPlaneBad =%d\n", t.perPlaneBad));
  for (int c = 0; c < r.Channels(); ++c)
    for (int s = 0; s < r.BankDieSlots(); ++s)
      for (int p = 0; p < r.Planes(); ++p) {
        const uint16_t count = t.badInfo[c][s][p];
        r.Log(FormatText("BadInfo[%d][%d][%d] = %d \n", c, s, p, count));
        // With a limit of 40, a plane with 40 bad blocks gets a memo line and one with 39 appears
        // only in the debug log. A limit of 0 reports every plane walked.
        if (count >= t.perPlaneBad)
          r.Add(FormatText("#AP_INIState.BadInfo[%d][%d][%d][%d](%d) >= PerPlaneBad (%d)", port, c, s, p, count,
                           t.perPlaneBad));
      }
}

// ---- Preformat (code 9) ----

void AddPreformatReport(ReportBuilder& r, int32_t subCode, const ErrorReportTables& t, const ErrorReportPortValues& v) {
  // A sub-code without a case, 247 for example, adds no heading, yet the records after the switch
  // are still decoded.
  switch (subCode) {
    case 240: r.Add("#Preformat - Erase code block Fail"); break;
    case 241:
      r.Add("#Preformat - Inherit FW Fail!");
      r.Add("Please choose [Erase Search] or [Factory Default BB]");
      break;
    case 242: r.Add("#Preformat - Get RDT/SORT Result Fail"); break;
    case 243: r.Add("#Preformat - Scan bad block fail"); break;
    case 244: r.Add("#Preformat - Test Remap Table Fail"); break;
    case 245: r.Add("#Preformat - Test Virtual Remap Table Fail"); break;
    case 246: r.Add("#Preformat - Get or Create Defect Table Fail"); break;
    case 248:
      r.Add("#Preformat - Inherit FW Fail!");
      r.Add(FormatText("#FW later BB Threshold is %d. This disk have %d later BB !", t.fwLaterBBTh,
                       static_cast<int>(v.laterBadBlocks)));
      break;
    default: break;
  }
  // The records follow the count byte directly in this log, hence the start at 1.
  r.DecodeRecords(1);
}

// ---- Download (code 10) ----

const char* LoaderBlockStepText(uint8_t step) {
  // Gives null for a step that has no text, 172 among them, so the caller must test the result
  // before adding it.
  switch (step) {
    case 160: return "Write fill Info page fail";
    case 161: return "Write LDPC table fail";
    case 162: return "Write SYS Tables fail";
    case 163: return "Write NAND table fail";
    case 164: return "#Sort Write LDPCPage fail";
    case 165: return "#Sort Write Pattern Page fail";
    case 166: return "Download Code To Flash fail";
    case 167: return "Check LDBK every die fail";
    case 168: return "Download code to SPI Fail!";
    case 169: return "Write dummy page fail";
    case 170: return "Check pattern page fail !";
    case 171: return "Check Sort FW bin fail !";
    case 173: return "Check FW bin fail !";
    case 174: return "Write ZARodu ini fail !";
    default: return nullptr;
  }
}

void DownloadReport(ReportBuilder& r, const ItemLog& log, const ErrorReportGeometry& g) {
  // Byte 0 names the step that failed. Byte 1 is its detail: a channel for the three table
  // compares, a step number for the loader block.
  switch (log[0]) {
    case 208: r.Add(FormatText("ch %d defect table compare fail", log[1])); break;
    case 209: r.Add(FormatText("ch %d early table compare fail", log[1])); break;
    case 210: r.Add(FormatText("ch %d remap table compare fail", log[1])); break;
    case 224: r.Add("Erase SPI fail"); break;
    case 225: r.Add("Write SPI fail"); break;
    case 226: r.Add("Read SPI fail"); break;
    case kLoaderBlockDownload:
      r.Add("Download To Loader Block fail");
      if (const char* step = LoaderBlockStepText(log[1])) r.Add(step);
      break;
    default: break;
  }
  // A negative sector count is taken as 0 before the conversion to an unsigned size, which would
  // otherwise become huge. 32 sectors give 16,384 bytes.
  const size_t pageBytes = static_cast<size_t>(std::max(g.sectorsPerPage, 0)) * 512;
  // The page dump is added after every download failure, also when byte 0 matched no case above.
  for (const std::string& line : SlotPageDump(log.data(), pageBytes)) r.Add(line + "\n");
}

// ---- Check Tables (codes 13 and 49) ----

void CheckTablesReport(ReportBuilder& r, const ItemLog& log) {
  // Values 1 to 12, 46 and 47 are themselves the number of the page that differed; the other
  // values handled here are marks for a kind of failure. A value outside both groups adds no line.
  const int v = log[0];
  if (v >= 1 && v <= 12) {
    r.Add("Table compare fail");
    r.Add(FormatText("Page #%d is error", v));
  } else if (v == 46 || v == 47) {
    r.Add("Table compare fail");
    r.Add(FormatText("Page #%d is error, NAND MEM", v));
  } else if (v == 13) {
    r.Add("CheckTables Jump to system fail");
  } else if (v == 14) {
    r.Add("CheckTables Get code block fail");
  } else if (v == kLaterBadCounts) {
    r.Add("The Later Bad Counts are too large");
    // Four 32-bit counts lie back to back from byte 5: erase at 5, program at 9, uncorrectable ECC
    // at 13 and read at 17. The memo prints them in a different order from the one they are stored
    // in.
    r.Add(FormatText("Read fail count is (%d)\n", Le32(log, 17)));
    r.Add(FormatText("Program fail count is (%d)\n", Le32(log, 9)));
    r.Add(FormatText("Erase fail count is (%d)\n", Le32(log, 5)));
    r.Add(FormatText("Uncorrectable ECC fail count is (%d)\n", Le32(log, 13)));
  } else if (v == 224) {
    r.Add("Erase SPI fail");
  } else if (v == 225) {
    r.Add("Write SPI fail");
  }
}

// ---- Loader blocks (code 46) ----

void CodeBlockReport(ReportBuilder& r, const ItemLog& log, const ErrorReportGeometry& g, const ErrorReportTables& t) {
  // Inherit wins when both flags are set. With neither set an empty line is added, so the map
  // heading is the second memo line in every case.
  if (t.inheritFw)
    r.Add("Inherit FW Fail, code block incomplete !!!\n");
  else if (t.eraseSearch)
    r.Add("Erase Search Fail, code block incomplete !!!\n");
  else
    r.Add("");
  r.Add("Get Code Block info page Fail , MAP:\n");
  r.Add(FormatText("Code Block Status[%d][%d] = Block3, Block2, Block1, Block0\n", g.channels, g.banks));
  uint8_t map[kChannels][kBanks];
  // Takes the first 32 log bytes, one per channel and bank in rows of 8, so channel 1, bank 2 is
  // log byte 10.
  std::memcpy(map, log.data(), sizeof map);
  for (int c = 0; c < r.Channels(); ++c)
    for (int b = 0; b < r.Banks(); ++b) {
      // Bit n belongs to block n, and the line prints them from block 3 down to block 0: 0x0D
      // shows 1, 1, 0, 1.
      const uint8_t m = map[c][b];
      r.Add(FormatText("Code Block Status[%d][%d] =     %d,     %d,     %d,     %d\n", c, b, m >> 3 & 1, m >> 2 & 1,
                       m >> 1 & 1, m & 1));
    }
  r.NoteBanksLeftOut("The code-block map", g.banks, kBanks);
  r.DecodeRecords(1);
}

}  // namespace

// Chooses the report by item code. The live port tables are not read here, so the lines describe
// the moment the inputs were taken, even if the port has moved on since.
ErrorReport BuildErrorReport(int32_t code, int32_t subCode, const ItemLog& log, int port,
                             const ErrorReportGeometry& geometry, const ErrorReportTables& tables,
                             const ErrorReportPortValues& values) {
  ReportBuilder r(log, port, geometry);
  switch (code) {
    case ROW_FLASH_MODULE:
      r.Add(FormatText("#FlashModule fail(%d)", log[0]));
      r.DecodeRecords(34);
      break;
    case ROW_BUS_INTERFACE:
      r.Add("#BusInterfaceTest fail");
      r.DecodeRecords(33);
      break;
    case ROW_FLASH_INTERFACE: FlashInterfaceReport(r, subCode, log); break;
    case ROW_CHECK_POWER: CheckPowerReport(r, tables, values); break;
    case ROW_ERASE_ALL_BLOCKS:
      // The earlier edition has no report of its own for it.
      if (tables.earlierEdition)
        r.Add(TestItemRow(code).szFailText);
      else
        BadBlockReport(r, port, geometry, tables);
      break;
    case ROW_PREFORMAT: AddPreformatReport(r, subCode, tables, values); break;
    case ROW_DOWNLOAD: DownloadReport(r, log, geometry); break;
    case ROW_RW_TEST:
      // Only the jump failure is read from the log; the step number of any other failure comes
      // from the port's run values.
      r.Add(log[0] == kJumpToSystemFailed ? std::string("RWTest Jump to system fail")
                                          : FormatText("RW test Fail at step %d", values.rwTestStep));
      break;
    case ROW_CHECK_TABLES:
    case ROW_BAD_BLOCK_OVER: CheckTablesReport(r, log); break;
    case ROW_CLEAR_SMART:
      r.Add(log[0] == kJumpToSystemFailed ? "Clear Smart Jump to system fail" : "Clear smart fail !!!");
      break;
    case ROW_LOADER_BLOCK: CodeBlockReport(r, log, geometry, tables); break;
    case ROW_SORTING_RESULT:
      // Any other value in byte 0 leaves both the memo and the debug log empty for this code.
      if (log[0] == kNoSortingResult) {
        r.Add("Check Sorting Result");
        r.Add(FormatText("CH%d, BK%d : Not find sorting result", log[1], log[2]));
      }
      break;
    // Codes without a report of their own show the fail text from their test item row.
    default: r.Add(TestItemRow(code).szFailText); break;
  }
  return r.Take();
}

// Collects all that a report needs for one port. A port number outside the tables gives back the
// untouched default inputs.
ErrorReportInputs TakeErrorReportInputs(int port) {
  ErrorReportInputs in;
  if (port < 0 || port >= MAX_PORT_NUM) return in;
  {
    // The lock covers the port's record and its log slot together, so the error code and the log
    // bytes belong to the same state of the port. It is released before the settings are read.
    std::lock_guard lock(PortTableLock());
    const PortDevInfo_t& rec = PortDevInfo[port];
    in.code = rec.nErrorCode;
    in.subCode = rec.bFailStep;
    // The code is used as an array index, so it is checked first. With another code, or with no
    // log stored in the slot, the log keeps its initial contents.
    if (IsTestItemCode(in.code))
      if (const uint8_t* slot = gItemLogSlot[0][port][in.code]) std::memcpy(in.log.data(), slot, in.log.size());
  }
  const AP_Flash_t& flash = AP_Flash;
  // Filled by position, so this order has to follow the members of the geometry structure:
  // channels, banks, dies per bank, planes, sectors per page.
  in.geometry = {flash.bMPChannel, flash.bMPBank, flash.ucDiePerCE, flash.ucPlanes, flash.bPageSectors};
  const AP_INIState_t& s = AP_INIState;
  ErrorReportTables& t = in.tables;
  // Copies one port's whole table by the size of the destination, so both arrays must keep the
  // same shape and element type.
  std::memcpy(t.badInfo, s.BadInfo[port], sizeof t.badInfo);
  t.perPlaneBad = s.wPerPlaneBad;
  t.enPartialGood = s.bEnPartialGood;
  t.rdtBadPerDrive = AP_RDT_Param.wRDTBadperDrive;
  t.cpAssignBlock = s.wCP_AssignBLK;
  t.cpProgramTh = s.wCP_Pro_TH;
  t.cpReadTh = s.wCP_Read_TH;
  t.cpEraseTh = s.wCP_Erase_TH;
  t.fwLaterBBTh = s.bFWLaterBBTh;
  t.inheritFw = s.enLaterToEarly != 0;
  t.eraseSearch = s.EnEraseSearch != 0;
  t.earlierEdition = settings::CurrentEdition() == settings::Edition::Earlier;
  in.values.power = PortPowerResult(static_cast<uint8_t>(port));
  in.values.laterBadBlocks = AP_Instance[port].dwLaterBBCount;
  in.values.rwTestStep = PortRunValuesOf(port).rwTestStep;
  return in;
}

// The inputs do not carry their port, so the caller must pass the same one they were taken for; it
// is printed in the bad block lines and given to the record decoder.
ErrorReport BuildErrorReport(int port, const ErrorReportInputs& in) {
  return BuildErrorReport(in.code, in.subCode, in.log, port, in.geometry, in.tables, in.values);
}
