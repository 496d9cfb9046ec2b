/*
 * Reads fields at fixed byte offsets of a whole-info page and turns them into report text. The
 * functions share no state: they take the page, or values already read from it, and return new
 * text. MakeDieLogHead is the longest path: factory bad count, firmware version and drive limits,
 * then DieLogHeadTail, which adds the special functions, thermal values and time and ends with
 * LegendAndSettingsEcho. SettingsEchoLines prints many of the same offsets in its own wording, so
 * a moved field has to be changed in both places. The span's length is not tested here; the last
 * byte read is 4703, hence the 4,704 bytes the header asks for.
 */
#include "results/SortingLogTexts.h"

#include <cstring>

#include "base/ReportText.h"
#include "tables/SortResultPages.h"

namespace results {

namespace {

// Low byte first: bytes 0x34, 0x12 give 0x1234.
uint16_t U16(WholeInfoBytes p, size_t at) { return static_cast<uint16_t>(p[at] | p[at + 1] << 8); }
// Low byte first as well. Each byte is widened to uint32_t before its shift, because a promoted
// int shifted by 24 could run into the sign bit.
uint32_t U32(WholeInfoBytes p, size_t at) {
  return uint32_t{p[at]} | uint32_t{p[at + 1]} << 8 | uint32_t{p[at + 2]} << 16 | uint32_t{p[at + 3]} << 24;
}
int C(WholeInfoBytes p, size_t at) { return static_cast<char>(p[at]); }

// A line as a C string holds it: a NUL among the characters ends it.
std::string CLine(std::string text) {
  // Page texts shorter than their field are cut at the first NUL, and whatever was joined on
  // behind goes too: "AB", NUL and " ===" come out as "AB". Line ends must therefore be added
  // after this call, not before it.
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

// Copies exactly n bytes, NULs included; ending the text at a NUL is left to CLine, which has to
// see the whole line.
std::string Chars(WholeInfoBytes p, size_t at, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(p[at + i]));
  return s;
}

std::string RirLine(WholeInfoBytes p) { return CLine("=== RIR: " + Chars(p, 4656, 10) + " ==="); }
// Appended: GCC 12 at -O3 takes "=" + Chars(...) for an overlapping copy.
std::string ToolTextLine(WholeInfoBytes p) { return CLine(std::string(1, '=').append(Chars(p, 4688, 16)).append("=")); }
// Only type 1 gets the MLC wording; any other value, 0 included, falls to TLC/QLC.
std::string LdpcLine(uint8_t nandType, int value) {
  return FormatText(nandType == 1 ? "MLC LDPC Threshold = %d" : "TLC/QLC LDPC Threshold = %d", value);
}
// The page holds the total loop count as 32 bits at 1609 and the SLC share as 16 bits at 1650; the
// rest is the difference. With 100 and 30 it is 70. A total below the SLC count wraps in unsigned
// arithmetic and the cast shows it as negative: 10 and 30 give -20.
int NonSlcLoops(WholeInfoBytes p) { return static_cast<int>(U32(p, 1609) - U16(p, 1650)); }

}  // namespace

std::string SortTimeLine(uint32_t time) {
  return tables::SortTimeText(time) + "\r\n";
}

// Begins with a blank and, like the other page texts, stops at the first NUL: "ABCDE" at 64 with a
// NUL at 69 gives " A BC_DE".
std::string RdtVersionView(WholeInfoBytes p) {
  return CLine(FormatText(" %c %c%c_%c%c%c%c%c", C(p, 64), C(p, 65), C(p, 66), C(p, 67), C(p, 68), C(p, 69),
                          C(p, 70), C(p, 71)));
}

// The texts carry no line end, unlike those of LegendAndSettingsEcho. The order is the order
// shown: 36 lines, or 32 when `earlierEdition` drops the block at bytes 174-181. `traced` is set
// line by line and is false unless an add passes true.
std::vector<EchoLine> SettingsEchoLines(WholeInfoBytes p, uint8_t nandType, bool earlierEdition) {
  std::vector<EchoLine> lines;
  auto add = [&](std::string text, bool traced = false) { lines.push_back({std::move(text), traced}); };
  add(RirLine(p), true);
  add(CLine("= GDP: " + Chars(p, 4672, 8) +
            FormatText(" , RDT: %c %c%c_%c%c%c%c%c =", C(p, 64), C(p, 65), C(p, 66), C(p, 67), C(p, 68), C(p, 69),
                       C(p, 70), C(p, 71))),
      true);
  add(ToolTextLine(p), true);
  add(p[1606] ? "Enable NAND Test Loop" : "Disable NAND Test Loop");
  add(FormatText("SLC Test Loop : = %d", U16(p, 1650)));
  add(FormatText("Non-SLC Test Loop : = %d", NonSlcLoops(p)));
  add(FormatText("SLC R-Loop/W : = %d", U16(p, 1676)));
  add(FormatText("Non-SLC R-Loop/W : = %d", U16(p, 1648)));
  add(LdpcLine(nandType, p[144]), true);
  add(FormatText("SLC LDPC Threshold = %d", p[163]), true);
  add("# Bad Block(BB) Per Die:");
  add(FormatText("Max BB Th = %d", U16(p, 14)), true);
  add("# Bad Block Per Plane:");
  add(FormatText("Max Bad Blocks Th = %d", U16(p, 12)), true);
  add(FormatText("Read Fail Blocks Th = %d", U16(p, 74)), true);
  add(FormatText("Program Fail Blocks Th = %d", U16(p, 150)), true);
  add(FormatText("Erase Fail Th = %d", U16(p, 152)), true);
  add(FormatText("Erase Fail Th = %d", U16(p, 152)), true);
  add(FormatText("Bad block Th Per Drive= %d", U16(p, 168)), true);
  add(FormatText("Program Fail Th Per Drive= %d", U16(p, 170)), true);
  add(FormatText("Erase Fail Th Per Drive= %d", U16(p, 172)), true);
  if (!earlierEdition) {
    add(FormatText("Real Bad per Drive= 0x%x", U16(p, 174)), true);
    add(FormatText("Real SLC per Drive= 0x%x", U16(p, 176)), true);
    add(FormatText("Required SLC per Drive= 0x%x", U16(p, 178)), true);
    add(FormatText("Remap Result= 0x%x", U16(p, 180)), true);
  }
  // The same 16-bit field at 160 appears in the sorting log as TSAD, there once in decimal and
  // once in hex.
  add(FormatText("Thermal = %d'C ", U16(p, 160)));
  add(FormatText("Fast Sort = %d", p[1644]));
  add(FormatText("Erase All = %d", p[1605]));
  add(FormatText("Scan FactoryBad = %d", p[1549]));
  add(FormatText("Skip ProgStatus = %d", p[1652]));
  add(FormatText("Scan EraseStatus = %d", p[1653]));
  add(FormatText("Block W/R = %d", p[1681]));
  add(FormatText("Retrytype = %d(0:non,1:easy,2:full)", p[1684]));
  add(FormatText("En tProgram Th = %d", U16(p, 1641)));
  add(FormatText("tProgram SLC Th = %d", U16(p, 1655)));
  add(FormatText("tProgram Non-SLC Th = %d", U16(p, 1659)));
  return lines;
}

// Builds the log's fixed legends followed by the settings, each part closed by a rule of 55
// dashes. Every line ends in CR LF, ready to be written to a file as it stands.
std::string LegendAndSettingsEcho(WholeInfoBytes p, uint8_t nandType) {
  const std::string rule = std::string(55, '-') + "\r\n";
  std::string t;
  t += "====ERROR TYPE====\r\n";
  AppendFormat(t, "0 : ECC Fail (Threshold: %d)\r\n", p[144]);
  t += "1 : ECC FAIL\r\n2 : PROGRAM FAIL\r\n3 : ERASE FAIL\r\n4 : EMPTY PAGE FAIL\r\n5 : NOT EMPTY PAGE FAIL\r\n"
       "6 : DATA PATH FAIL\r\n7 : PROGRAM DMA TIMEOUT\r\n8 : READ NAND TIMEOUT\r\n9 : READ DMA DATA TIMEOUT\r\n"
       "A : T program\r\n";
  t += rule;
  t += "====ACTION====\r\n0 : POST READ\r\n1 : PROGRAM\r\n2 : ERASE\r\n3 : EMPTY READ\r\n4 : PARTIAL READ\r\n"
       "5 : DISTURB READ\r\n6 : PAGE READ\r\n7 : DATA PATH TEST\r\n8 : 4P PROGRAM\r\n9 : 4P READ\r\nA : 4P ERASE\r\n";
  t += rule;
  t += kErrorCodeLegend;
  t += rule;
  t += "RDT Setting\r\n";
  t += RirLine(p) + "\r\n";
  // Six version characters (bytes 64-69) are printed here, against eight in SettingsEchoLines. The
  // CR LF stays outside CLine so that a NUL in the page cannot swallow the line break.
  t += CLine("= GDP: " + Chars(p, 4672, 8) +
             FormatText(" , RDT: %c %c%c_%c%c%c =", C(p, 64), C(p, 65), C(p, 66), C(p, 67), C(p, 68), C(p, 69))) +
       "\r\n";
  t += ToolTextLine(p) + "\r\n";
  t += p[1606] ? "En Srt NAND Test Loop : O\r\n" : "En Srt NAND Test Loop : X\r\n";
  AppendFormat(t, "SLC Test Loop : = %d\r\n", U16(p, 1650));
  AppendFormat(t, "Non-SLC Test Loop : = %d\r\n", NonSlcLoops(p));
  AppendFormat(t, "SLC R-Loop/W : = %d\r\n", U16(p, 1676));
  AppendFormat(t, "Non-SLC R-Loop/W : = %d\r\n", U16(p, 1648));
  t += LdpcLine(nandType, p[144]) + "\r\n";
  AppendFormat(t, "SLC LDPC Threshold = %d\r\n", p[163]);
  AppendFormat(t, "OpenCard thermal = %d'C,TSAD = %d\r\n", p[162], U16(p, 160));
  AppendFormat(t, "Fast Sort = %d\r\n", p[1644]);
  AppendFormat(t, "Erase All = %d\r\n", p[1605]);
  AppendFormat(t, "Scan FactoryBad = %d\r\n", p[1549]);
  AppendFormat(t, "Skip ProgStatus = %d\r\n", p[1652]);
  AppendFormat(t, "Scan EraseStatus = %d\r\n", p[1653]);
  AppendFormat(t, "Block W/R = %d\r\n", p[1681]);
  AppendFormat(t, "Retrytype = %d(0:non,1:easy,2:full)\r\n", p[1684]);
  AppendFormat(t, "En tProgram Th = %d\r\n", U16(p, 1641));
  AppendFormat(t, "tProgram SLC Th = %d\r\n", U16(p, 1655));
  AppendFormat(t, "tProgram Non-SLC Th = %d\r\n", U16(p, 1659));
  t += rule;
  return t;
}

// Prints from the struct and not from the page, so the numbers in the text are the very ones
// DieLogHead hands on in `limits`.
std::string DriveLimitLines(const SortDriveLimits& l) {
  std::string t;
  AppendFormat(t, "Max Bad Blocks Threshold (per Die) = %d\r\n", l.maxBadPerDie);
  AppendFormat(t, "Max Bad Blocks Threshold (per Plane) = %d\r\n", l.maxBadPerPlane);
  AppendFormat(t, "Max Read Fail Blocks Threshold (per Plane) = %d\r\n", l.maxReadFail);
  AppendFormat(t, "Max Program Fail Blocks Threshold (per Plane) = %d\r\n", l.programFailPerPlane);
  AppendFormat(t, "Max Erase Fail Threshold (Per Plane) = %d\r\n", l.eraseFailPerPlane);
  AppendFormat(t, "Max Bad Blocks Threshold (Per Drive) = %d\r\n", l.badPerDrive);
  AppendFormat(t, "Max Program Fail Blocks Threshold (Per Drive) = %d\r\n", l.programFailPerDrive);
  AppendFormat(t, "Max Erase Fail Threshold (Per Drive) = %d\r\n", l.eraseFailPerDrive);
  return t;
}

// Ten entries of three bytes start at 1280: a signed number, then a 16-bit value. Entry 2 has its
// number at 1286 and its value at 1287. Number 0 marks an unused entry and prints nothing; a byte
// of 0xFF prints as "Sfr-1". Without any used entry the result is empty.
std::string SpecialFunctionLines(WholeInfoBytes p) {
  std::string t;
  for (size_t i = 0; i < 10; ++i) {
    const size_t at = 1280 + 3 * i;
    const int number = static_cast<int8_t>(p[at]);
    const int value = U16(p, at + 1);
    if (number != 0) AppendFormat(t, "Sfr%d = %d(0x%x)\r\n", number, value, value);
  }
  return t;
}

// These offsets are also read one by one in SettingsEchoLines. Note that the per-plane limit (12)
// lies before the per-die limit (14), the reverse of the printed order.
SortDriveLimits DriveLimitsOf(WholeInfoBytes p) {
  SortDriveLimits l;
  l.maxBadPerDie = U16(p, 14), l.maxBadPerPlane = U16(p, 12), l.maxReadFail = U16(p, 74);
  l.programFailPerPlane = U16(p, 150), l.eraseFailPerPlane = U16(p, 152);
  l.badPerDrive = U16(p, 168), l.programFailPerDrive = U16(p, 170), l.eraseFailPerDrive = U16(p, 172);
  return l;
}

std::string ThermalAndLastLoopLines(WholeInfoBytes p) {
  std::string t;
  AppendFormat(t, "TSAD = 0x%x\r\n", U16(p, 160));
  AppendFormat(t, "Open Card Temp = %d\r\n", p[162]);
  AppendFormat(t, "Last Loop Fail  = %d\r\n", p[166]);
  return t;
}

// `words.totalTime` goes directly before the time, so it must bring its own colon and blank.
// `words.successIndex` is printed with %s and must not be null.
std::string DieLogHeadTail(WholeInfoBytes p, uint8_t nandType, const DieLogWords& words) {
  const std::string rule = std::string(55, '-') + "\r\n";
  std::string t;
  AppendFormat(t, "TLC/QLC Read Error Threshold = %d\r\n", p[144]);
  AppendFormat(t, "SLC Read Error Threshold = %d\r\n", p[163]);
  t += SpecialFunctionLines(p);
  AppendFormat(t, "%s = %d\r\n", words.successIndex, p[164]);
  t += ThermalAndLastLoopLines(p);
  t += rule;
  t += words.totalTime + SortTimeLine(U32(p, 8));
  t += rule;
  t += LegendAndSettingsEcho(p, nandType);
  return t;
}

DieLogHead MakeDieLogHead(WholeInfoBytes p, uint16_t factoryBad, bool inherit, uint8_t nandType,
                          bool earlierEdition) {
  DieLogHead head;
  std::string& t = head.text;
  const std::string rule = std::string(55, '-') + "\r\n";
  AppendFormat(t, "Factory Bad Blocks: %d\r\n", factoryBad);
  t += rule;
  bool tagged = false;
  // A single 0xAA anywhere in bytes 70-73 marks the newer version layout, which
  // FirmwareVersionText decodes; without one, bytes 64-69 are printed as plain characters.
  for (size_t end = 70; end <= 73; ++end) tagged = tagged || p[end] == 0xAA;
  if (tagged) t += CLine("Sorting FIRMWARE VERSION : " + tables::FirmwareVersionText(p)) + "\r\n";
  else t += CLine("Sorting FIRMWARE VERVION : " + Chars(p, 64, 6)) + "\r\n";
  if (inherit) t += rule + "[Inherit Mode]\r\n" + rule;
  // The limits are stored before they are printed, so the returned struct and the text come from
  // one reading of the page.
  head.limits = DriveLimitsOf(p);
  t += DriveLimitLines(head.limits);
  if (!earlierEdition) {
    AppendFormat(t, "Real Bad (Per Drive) = 0x%x\r\n", U16(p, 174));
    AppendFormat(t, "Real SLC (Per Drive) = 0x%x\r\n", U16(p, 176));
    AppendFormat(t, "Required SLC (Per Drive) = 0x%x\r\n", U16(p, 178));
    AppendFormat(t, "Remap Result (Per Drive) = 0x%x\r\n", U16(p, 180));
  }
  t += DieLogHeadTail(p, nandType, {"MaxSRIndex", "TOTAL TIME: "});
  return head;
}

}  // namespace results
