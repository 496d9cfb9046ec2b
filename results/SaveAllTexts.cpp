/*
 * Formats the texts of the saved report tree: heads, one line per die, block or error record, and
 * the sorting log of a die. The functions keep no state between calls and touch no file; they take
 * decoded records and return strings, so the caller decides on order and place. A die's log is put
 * together from SaveAllDieLogHead, then SaveAllDieLogBody, then one SaveAllErrorLine per record.
 * Tabs and blanks are part of the layout and differ from one report to another.
 */
#include "results/SaveAllTexts.h"

#include <bit>
#include <cstring>
#include <vector>

#include "base/ReportText.h"
#include "results/SortingReportTree.h"

namespace results {

namespace {

// Built on first use and then shared, so callers get a reference that stays valid.
const std::string& SaveAllRule() {
  static const std::string rule = std::string(55, '-') + "\r\n";
  return rule;
}

// Common first line of the all-bad and factory-bad lists; the total result has its own wording and
// spacing.
std::string SaveAllGeometryHead(const SaveAllGeometry& g) {
  return FormatText("TOTAL CH: %d, TOTAL BK: %d,", g.channels, g.banks) +
         FormatText(" %d LUN, TOTAL BLK: %u\r\n", g.diesPerCe, g.blocksPerLun);
}

// A C text stops at its first NUL.
std::string UpToNul(std::string text) {
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

// Each table fills one of the two texts and leaves the other null, so a loop must read only the
// member its table sets.
struct ResultBitText {
  int bit;
  const char* code;     // TotalResult.ms1's code text
  const char* verdict;  // the sorting log's line
};
// Both texts list the bits in their own order.
constexpr ResultBitText kCodeOrder[] = {{0, "[P07]", nullptr},      {1, "[P05]", nullptr},
                                        {2, "[P22]", nullptr},      {3, "[P23]", nullptr},
                                        {4, "[P31]", nullptr},      {5, "DataPathFail", nullptr},
                                        {7, "Not Finish", nullptr}, {6, "Dram fail", nullptr}};
// The order here is the order of the lines in the log: bit 1 comes before bit 0, and bit 7 before
// bit 6.
constexpr ResultBitText kVerdictOrder[] = {
    {1, nullptr, "Sorting Result: [P05] BadBlock over spec\r\n"},
    {0, nullptr, "Sorting Result: [P07] ECC fail Occur\r\n"},
    {2, nullptr, "Sorting Result: [P22] Program Over Spec\r\n"},
    {3, nullptr, "Sorting Result: [P23] Erase Over Spec\r\n"},
    {4, nullptr, "Sorting Result: [P31] TProg time Over\r\n"},
    {5, nullptr, "Sorting Result: [] Data path fail\r\n"},
    {7, nullptr, "Sorting Result: [] Not Finish\r\n"},
    {6, nullptr, "Sorting Result: [33] Dram fail\r\n"},
};

}  // namespace

std::string SaveAllTotalResultHead(const SaveAllGeometry& g) {
  return TotalResultHeadAround(FormatText("Total CH:%2d, Total BK:%2d, %d LUN, TOTAL BLK: %u\r\n", g.channels,
                                          g.banks, g.diesPerCe, g.blocksPerLun));
}

// Joins the codes of all set bits without a separator: 0x82 has bits 1 and 7 and gives "[P05]Not
// Finish". A result of 0 gives empty brackets, so the column is not left blank.
std::string SaveAllErrorCodeText(uint8_t result) {
  if (result == 0) return "[]";
  std::string text;
  for (const ResultBitText& b : kCodeOrder)
    if (result >> b.bit & 1) text += b.code;
  return text;
}

// Prints counts 0 to 10 by index, so the array must hold at least eleven. Any result other than 0
// reads "Fail", and a dashed rule closes each die's entry.
std::string SaveAllTotalResultLine(const SaveAllDieIds& ids, uint32_t factoryBad, uint32_t totalBad,
                                   const ErrorTypeCounts& n, uint8_t result) {
  std::string line = FormatText(
      "%4s\t%d\t%d(%d)\t%6u\t\t\t %3u\t  %3u\t%3u %3u  %3u\t  %3u\t%3u \t %3u\t\t\t %3u\t\t\t   %3u\t\t\t%3u \t\t%3u "
      "\t\t   %5s\t\r\n",
      result ? "Fail" : "Pass", ids.uiChannel, ids.uiBank, ids.lun, factoryBad, totalBad, n[0], n[1], n[2], n[3], n[4],
      n[5], n[6], n[7], n[8], n[9], n[10], SaveAllErrorCodeText(result).c_str());
  return line + std::string(217, '-') + "\r\n";
}

const char* const kSaveAllRdtBadHead =
    "====RDT Bad====\r\nBank( L/ P), Channel, LUN, BlockUnit, Plane, Error type, Page,\t  time, Action, ECC "
    "Information,  ErrLoop , ReadLoop , thermal\r\n";
const char* const kSaveAllTotalBadInfoHead = "Bk, Ch , LUN\tTotal\t Erase\tPro   ECC\tFac   P0\tP1\t  P2\tP3\r\n";

// Bank comes before channel here, as in the head above; the program-time line has them the other
// way round.
std::string SaveAllTotalBadInfoLine(const SaveAllDieIds& ids, const tables::RdtDieInfo& t) {
  return FormatText("\t%1d\t%3d\t%4d\t\t%4d\t\t%4d\t%4d\t%4d\t%4d\t%4d\t%4d\t%4d\t%4d\r\n", ids.uiBank, ids.uiChannel,
                    ids.lun, t.badBlockCount, t.eraseFailNum, t.programFailNum, t.eccFailNum, t.factoryBadNum,
                    t.planeBad[0], t.planeBad[1], t.planeBad[2], t.planeBad[3]);
}

std::string SaveAllTproTimeLine(const SaveAllDieIds& ids, const tables::RdtDieInfo& t) {
  return FormatText("%1d\t  %1d(%1d)\t          %4d\t    %4d\t\t  %4d\t\t%4d\t  %4d\t   %4d\t\r\n", ids.uiChannel,
                    ids.uiBank, ids.lun, t.tProgSlc, t.tProg, t.tEraseSlc, t.tErase, t.tReadSlc, t.tRead);
}

// Packs one bad unit into 32 bits: channel in bits 30-31, slot in 24-29, 0x40 plus the inverted
// plane mask in 16-23, unit below. A bad plane thus has a 0 bit. Channel 1, slot 2, 4 planes, mask
// 5 and unit 0x0123 invert the mask to 15 - 5 = 0x0A and give 424A0123.
uint32_t AllBBRecord(int channel, int slot, int planes, uint8_t planeMask, uint16_t unit) {
  const uint32_t complement = static_cast<uint32_t>(planes * planes - 1 - planeMask) & 0x0F;
  return (static_cast<uint32_t>(channel) & 0x3) << 30 | (static_cast<uint32_t>(slot) & 0x3F) << 24 |
         (0x40 | complement) << 16 | unit;
}

// Ends in a bare line feed, unlike the CR LF of the other reports.
std::string AllBBRecordLine(uint32_t record) { return FormatText("%08X\n", record); }

std::string AllBBClosingLines(uint32_t count) { return FormatText("\nCOUNT=%u\n", count); }

std::string SaveAllAllBadHead(const SaveAllGeometry& g) {
  return SaveAllGeometryHead(g) + "====================All Bad====================\r\n";
}

std::string SaveAllFactoryBadHead(const SaveAllGeometry& g) {
  return SaveAllGeometryHead(g) + "====================Factory Bad====================\r\n";
}

// A mask of 0 or above 15 gives an empty string, which adds nothing to the list. Otherwise the
// blocks are unit x planes + plane: unit 21 with 4 planes and mask 5 lists 84 and 86.
std::string SaveAllBadEntryLine(const SaveAllDieIds& ids, const tables::RdtBBEntry& entry, int planes) {
  if (entry.planeMask == 0 || entry.planeMask > 15) return {};
  std::vector<uint32_t> blocks;
  for (int p = 0; p < 4; ++p)
    if (entry.planeMask >> p & 1) blocks.push_back(uint32_t{entry.unit} * static_cast<uint32_t>(planes) + p);
  return BlockListLine(ids.uiBank, ids.uiChannel, ids.lun, entry.unit, blocks);
}

// Formats one error record for the port's common file or for the die's log, which differ only in
// spacing. Chip bank 9 with 8 banks per channel prints as 9(1) and LUN 1; a bank count of 0 or
// less is taken as 1 to keep the division defined.
std::string SaveAllErrorLine(const tables::RdtErrorRecord& r, int banksPerChannel, bool fileForm) {
  const int banks = banksPerChannel > 0 ? banksPerChannel : 1;
  const int L = r.chipBank;
  char planes[5];
  // Written from the right, so plane 0 is the last digit: mask 1 reads "0001".
  for (int p = 0; p < 4; ++p) planes[3 - p] = (r.planeMask >> p & 1) ? '1' : '0';
  planes[4] = '\0';
  std::string time(1, ' ');  // appended, not " " + text: GCC 12 warns of an overlap (-Wrestrict) there
  time += tables::SortTimeText(r.time);
  // The ECC figure is shown for error type 0 only; other types print 0.
  const int ecc = r.errorType == 0 ? r.maxEcc : 0;
  const char* format = fileForm
                           ? "\t %1d(%1d),\t\t   %3d,%4d,    0x%04X, %5s,    %7d,%5X,  %s,   %4d,%8d ,%4d"
                           : "\t%1d(%1d),\t\t  %3d,%4d,\t  0x%04X, %5s,\t  %7d,%5X,\t%s,   %4d,%8d ,    %4d";
  // One argument list feeds both formats, so a conversion changed in one must be changed in the
  // other.
  std::string line = FormatText(format, L, L % banks, r.channel, L / banks, r.unit, planes, r.errorType, r.page,
                                time.c_str(), r.action, ecc, r.loop);
  AppendFormat(line, r.slc ? "(SLC), %4d, %4d\r\n" : "(TLC), %4d, %4d\r\n", r.readLoop, r.thermal);
  return line;
}

// The factory count must be final when this is called, as it opens the text. The limits printed
// are also returned, so the caller can commit the very values the log shows.
DieLogHead SaveAllDieLogHead(WholeInfoBytes p, uint32_t factoryBad, uint8_t nandType) {
  DieLogHead head;
  std::string& t = head.text;
  const std::string& rule = SaveAllRule();
  AppendFormat(t, "Factory Bad Blocks: %u\r\n", factoryBad);
  t += rule;
  // Cut before the line end is added; cutting afterwards would lose the CR LF when the version
  // holds a NUL.
  t += UpToNul("Sorting FIRMWARE VERVION : " + tables::FirmwareVersionText(p)) + "\r\n";
  head.limits = DriveLimitsOf(p);
  t += DriveLimitLines(head.limits);
  t += DieLogHeadTail(p, nandType, {"MaxSfrSucIndex", "TOTOAL TIME: "});
  return head;
}

// Starts with one verdict line per set result bit, none for a result of 0, and ends with the
// heading of the error table, so the caller's error lines must follow directly.
std::string SaveAllDieLogBody(uint8_t result, const SaveAllDieIds& ids, const tables::RdtDieInfo& tag,
                              uint32_t blocksPerLun) {
  std::string t;
  for (const ResultBitText& b : kVerdictOrder)
    if (result >> b.bit & 1) t += b.verdict;
  const auto& id = tag.flashId;
  AppendFormat(t, "\tBank(P): %2d,  Channel: %1d, LUN: %1d,\tID: %02X %02X %02X %02X %02X %02X %02X\r\n", ids.uiBank,
               ids.uiChannel, ids.lun, id[0], id[1], id[2], id[3], id[4], id[5], id[6]);
  // A part without blocks per LUN shows 0.0 rather than dividing by zero.
  const double share = blocksPerLun ? 100.0 * tag.badBlockCount / blocksPerLun : 0.0;
  // 50 bad blocks of 2000 print as 0050(2.5%).
  AppendFormat(t, "\tBad Blocks:%04d(%2.1f%%) \r\n", tag.badBlockCount, share);
  t += "====Total B.B. / Erase Fail / Program Fail / ECC Fail / Factory B.B.====\r\n";
  AppendFormat(t, "%d / %d / %d / %d / %d \r\n", tag.badBlockCount, tag.eraseFailNum, tag.programFailNum,
               tag.eccFailNum, tag.factoryBadNum);
  t += "====Plane Bad Block Number====\r\n";
  for (int p = 0; p < 4; ++p) AppendFormat(t, "Plane%d BBs = %d\r\n", p, tag.planeBad[static_cast<size_t>(p)]);
  t += "================RDT Bad==================\r\n";
  t += "Bank( L/ P), Channel, LUN, BlockUnit, Plane, Error type, Page, \t  time, Action, ECC Information,  ErrLoop, "
       "ReadLoop , thermal\r\n";
  return t;
}

}  // namespace results
