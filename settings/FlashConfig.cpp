/*
 * Derives compact values from a flash part record: block and page geometry, a packed shift byte,
 * page-number tables and an eight-character part code. MakeFlashCnfg comes first, because
 * GetFlashCnfgShift and MakeFlashPartCode read the wICBlock and bDieNum it writes. CopyFwBankSet,
 * FlashPartCodeSettingsOfRecords and the one-argument MakeFlashPartCode read the global records;
 * the rest take their data as arguments. Part-code characters that match no rule keep their
 * present value.
 */
#include "settings/FlashConfig.h"

#include <array>
#include <cstring>
#include <utility>

#include "base/Logger.h"
#include "settings/ApIniState.h"
#include "settings/FwSet.h"

// A role past the table reads as page 0. The bytes are copied with memcpy, so the table's place in
// the record needs no alignment.
uint16_t PageNoOf(const AP_Flash_t& flash, size_t role) {
  uint16_t page = 0;
  if (role < kPageRoles) std::memcpy(&page, reinterpret_cast<const uint8_t*>(&flash) + offsetof(AP_Flash_t, tbl_PageNo) + 2 * role, 2);
  return page;
}

void SetPageNoTable(AP_Flash_t& flash, const uint16_t (&pages)[kPageRoles]) {
  std::memcpy(reinterpret_cast<uint8_t*>(&flash) + offsetof(AP_Flash_t, tbl_PageNo), pages, sizeof pages);
}

void MakeFlashCnfg(AP_Flash_t& flash, const uint8_t (&fwBankSet)[8]) {
  flash.wICBlock = flash.wBlocks;
  const uint16_t perPlane = DivideByPlane(flash.wBlocks, flash);
  // 8192 blocks with 2 planes and 2 dies give 4096 per plane, then 2048 per plane and die; both
  // divisions drop the remainder.
  flash.wPlaneBlocks = flash.ucDiePerCE ? static_cast<uint16_t>(perPlane / flash.ucDiePerCE) : 0;
  flash.wBlockPages = flash.wPagesNum;
  flash.bDieNum = flash.ucDiePerCE;
  flash.bPageSectors = static_cast<uint8_t>((flash.wPageSize & 0xFF) * 2);
  std::memcpy(flash.abFwBankSet, fwBankSet, sizeof flash.abFwBankSet);
}

void CopyFwBankSet(uint8_t (&out)[8]) { std::memcpy(out, AP_INIState.FwBankSet, sizeof out); }

// Counts the shifts down to 1, which is the logarithm rounded down; a 1 bit shifted out on the way
// marks the value inexact. 12 gives count 3 and false.
bool Log2Exact(uint32_t value, int& count) {
  count = 0;
  if (value == 0) return false;
  bool exact = true;
  while (value != 1) {
    if (value & 1) exact = false;
    value >>= 1;
    ++count;
  }
  return exact;
}

uint8_t GetFlashCnfgShift(const AP_Flash_t& flash, uint8_t toolMode) {
  uint16_t perDie = flash.bDieNum ? static_cast<uint16_t>(flash.wICBlock / flash.bDieNum) : 0;
  if (flash.bDieNum == 2) perDie = static_cast<uint16_t>(perDie + flash.wDieOffset * flash.ucPlanes);
  int count = 0;
  // An inexact count is rounded up: 2048 blocks per die give 11 - 9 = 2, and 1500 give 10 - 9 + 1
  // = 2.
  int blockShift = Log2Exact(perDie, count) ? count - 9 : count - 9 + 1;
  if (toolMode == 1 && flash.ucDiePerCE == 2) ++blockShift;

  const bool pagesExact = Log2Exact(flash.wBlockPages, count);
  int pageShift = count - 6;
  const uint8_t kind = flash.bFlashVendor;
  // Page counts round up only for these kinds: 1152 pages give 10 - 6 = 4, raised to 5 here and
  // left at 4 for the others.
  if (!pagesExact && (kind == 0 || kind == 1 || kind == 4 || kind == 6)) ++pageShift;
  // Each shift keeps its low three bits, blocks above pages: 2 and 5 pack to 0x25.
  return static_cast<uint8_t>(((blockShift & 7) << 4) | (pageShift & 7));
}

uint16_t DivideByPlane(uint16_t count, const AP_Flash_t& flash) {
  if (flash.ucPlanes == 2) return static_cast<uint16_t>(count >> 1);
  if (flash.ucPlanes == 4) return static_cast<uint16_t>(count >> 2);
  return count;
}

// Index 0 is set apart in layout 2 because 2i - 1 would wrap to 65535 there.
void FillPageNoTable(uint16_t (&pages)[kPageRoles], uint8_t layout) {
  for (size_t i = 0; i < kPageRoles; ++i) {
    if (layout == 1) pages[i] = static_cast<uint16_t>(2 * i);
    else if (layout == 2) pages[i] = static_cast<uint16_t>(i == 0 ? 0 : 2 * i - 1);
    else pages[i] = static_cast<uint16_t>(i);
  }
}

void UpdatePairPageGDP(uint16_t (&pages)[kPageRoles], uint8_t pairPageId) {
  if (pairPageId != 0)
    MptDbgPrint("=============================================UpdatePairPageGDP PairPageId = %d \n", pairPageId);
  FillPageNoTable(pages, pairPageId);
}

void SwapBytePairs(uint8_t* buffer, size_t length) {
  for (size_t i = 0; i + 1 < length; i += 2) std::swap(buffer[i], buffer[i + 1]);
}

namespace {

// Part-code letters by value; 45 rows each, the rows past the listed ones
// are zero and take part in the match like the others.
struct CodeRow {
  char letter;
  uint16_t value;
};
using CodeTable = std::array<CodeRow, 45>;
constexpr CodeTable kBlocksCodes = {{
    {'A', 1024}, {'B', 2048}, {'C', 4096}, {'D', 8192}, {'E', 16384}, {'F', 1008}, {'G', 3912}, {'H', 3944},
    {'I', 2956}, {'J', 2016}, {'K', 5916}, {'L', 2540}, {'M', 2192}, {'N', 1516}, {'O', 944},  {'P', 2944},
    {'Q', 4276}, {'Q', 2132}, {'R', 4212}, {'R', 4252}, {'S', 2148}, {'T', 3916}, {'U', 7836}, {'V', 1980},
    {'W', 1352}, {'X', 2852}, {'Y', 5088}, {'Z', 1968}, {'1', 2012}, {'2', 3816}, {'3', 5752}, {'4', 2004},
    {'5', 3324}, {'6', 6444},
}};
constexpr CodeTable kPagesCodes = {{
    {'A', 64},   {'B', 128},  {'C', 256},  {'D', 512},  {'E', 1024}, {'F', 1536}, {'G', 2048}, {'H', 2304}, {'I', 576},
    {'J', 768},  {'K', 1728}, {'L', 5184}, {'M', 3072}, {'N', 1152}, {'O', 3456}, {'P', 4608}, {'Q', 1104}, {'R', 1344},
}};
constexpr CodeTable kPageSizeCodes = {{{'A', 4}, {'B', 8}, {'C', 16}, {'D', 32}}};

// Runs through the whole table, so the last match would win. A value of 0 matches the zero rows
// and sets the character to NUL; a non-zero value without a row leaves it as it was.
void MatchCode(const CodeTable& table, uint32_t value, char& out) {
  for (const CodeRow& row : table)
    if (row.value == value) out = row.letter;
}

char InterfaceLetter(uint8_t nandType, uint16_t npu, char current) {
  switch (nandType) {
    case 0: case 4: return 'A';
    case 2: return 'C';
    case 8: return 'D';
    case 3: case 5: return 'N';
    case 7: return 'O';
    case 1: case 6: return npu == 266 ? 'R' : 'P';
    case 9: return 'Q';
    case 10: return npu == 266 ? 'H' : npu == 333 ? 'I' : 'E';
    default: return current;
  }
}

char PlaneLetter(uint8_t kind, uint8_t planes, char current) {
  // Letters for 1, 2 and 4 planes; 0 where the kind has none.
  const char* letters = nullptr;
  switch (kind) {
    case 0: case 4: case 6: letters = "\0BC"; break;
    case 2: letters = "\0EF"; break;
    case 3: letters = "GHI"; break;
    case 1: letters = "NOP"; break;
    case 5: letters = "123"; break;
    default: return current;
  }
  // Any other plane count gives slot -1 and, like a 0 letter, keeps the current character; kind 3
  // with 2 planes gives 'H'.
  const int slot = planes == 1 ? 0 : planes == 2 ? 1 : planes == 4 ? 2 : -1;
  return slot >= 0 && letters[slot] ? letters[slot] : current;
}

char CapacityLetter(const AP_Flash_t& flash, uint32_t lunCount, char current) {
  const uint32_t perDie = flash.ucDiePerCE ? flash.wICBlock / flash.ucDiePerCE : 0;
  // Blocks times pages times the page size in KB, shifted by 20, is GB: 4096 blocks of 256 pages
  // at 16 KB give 16. The shift comes before the page size, so a fraction is dropped there.
  const auto gbPerDie = static_cast<uint8_t>(((perDie * flash.wPagesNum) >> 20) * flash.wPageSize);
  char letter = current;
  if (gbPerDie >= 64) letter = lunCount <= 2 ? '1' : '2';
  else if (gbPerDie >= 33) letter = '#';
  else letter = lunCount <= 4 ? '1' : '2';
  // Counts from 1 to 64 replace the letter chosen above, so the size per die decides only for 0 or
  // more than 64 LUNs.
  if (lunCount == 1) letter = '0';
  else if (lunCount == 2) letter = '1';
  else if (lunCount >= 3 && lunCount <= 4) letter = '2';
  else if (lunCount >= 5 && lunCount <= 8) letter = '3';
  else if (lunCount >= 9 && lunCount <= 16) letter = '4';
  else if (lunCount >= 17 && lunCount <= 32) letter = '5';
  else if (lunCount >= 33 && lunCount <= 64) letter = '6';
  return letter;
}

char CellLetter(const AP_Flash_t& flash, const FlashPartCodeSettings& s, char current) {
  static constexpr char kByCell[] = {'A', 'B', 'C', 'H'};
  char letter = flash.bCellType < 4 ? kByCell[flash.bCellType] : current;
  // Later tests overwrite earlier ones, so their order is the priority: with pureSLC and isiTLC
  // both set, 'E' becomes 'K', and kind 2 then turns it into 'L'.
  if (s.pureSLC) letter = 'E';
  if (s.iseTLC) letter = 'I';
  if (s.enPureMLC) letter = 'J';
  if (s.isiTLC) letter = 'K';
  if (flash.bFlashVendor == 2) {
    if (s.isiTLC && s.pureSLC) letter = 'L';
    if (s.isiTLC && s.enPureMLC) letter = 'M';
    if (s.iseTLC && s.pureSLC) letter = 'N';
    if (s.iseTLC && s.enPureMLC) letter = 'O';
  }
  if (std::strncmp(s.familyName, "N28A", 4) == 0 && flash.bFlashVendor == 4 && s.intelN28Type) letter = 'P';
  return letter;
}

}  // namespace

// code[8] is not written here, so the terminator has to come from the caller.
void MakeFlashPartCode(const AP_Flash_t& flash, const FlashPartCodeSettings& settings, char (&code)[9]) {
  code[0] = InterfaceLetter(flash.bNandType, settings.npu, code[0]);
  code[1] = PlaneLetter(flash.bFlashVendor, flash.ucPlanes, code[1]);
  // 8192 blocks on 2 dies look up 4096 and give 'C'.
  MatchCode(kBlocksCodes, flash.bDieNum ? flash.wBlocks / flash.bDieNum : 0, code[2]);
  MatchCode(kPagesCodes, flash.wPagesNum, code[3]);
  MatchCode(kPageSizeCodes, flash.wPageSize, code[4]);
  code[5] = settings.enVD ? 'V' : '#';
  code[6] = CapacityLetter(flash, settings.lunNumCount, code[6]);
  code[7] = CellLetter(flash, settings, code[7]);
}

FlashPartCodeSettings FlashPartCodeSettingsOfRecords() {
  const AP_INIState_t& s = AP_INIState;
  FlashPartCodeSettings out;
  out.npu = AP_FwSet.wNPU;
  out.lunNumCount = s.bLunNumCount;
  out.enVD = s.bEnVirtualDieRaid != 0;
  out.pureSLC = s.bEnPureSLC != 0;
  out.iseTLC = s.bIseTLC != 0;
  out.enPureMLC = s.bEnPureMLC != 0;
  out.isiTLC = s.bIsiTLC != 0;
  out.intelN28Type = s.bIntelN28Type == 1;
  // Four bytes go into a zeroed five-byte field, so the text stays terminated.
  std::memcpy(out.familyName, s.FlashUniName, 4);
  return out;
}

void MakeFlashPartCode(char (&code)[9]) { MakeFlashPartCode(AP_Flash, FlashPartCodeSettingsOfRecords(), code); }
