/*
 * Holds the texts of every test result and item, and answers lookups by row number. The current
 * table is the only one written out; the earlier edition's is derived from it by dropping one row
 * and renumbering the rest. TestItemRow and IsTestItemCode work in the current numbering whatever
 * the edition. EditionTestItems and EditionRow belong together: a current row must pass through
 * EditionRow before it indexes the edition's table.
 */
#include "run/production/TestItems.h"

#include "settings/Edition.h"

namespace {

// Each row holds its number, error code, failure text, item name and a short label, which ends in
// a tab where there is one. The position is the key, so a row put in the middle shifts all later
// ones, and code that uses their numbers must follow. Error codes are not unique: J00 stands at
// rows 13 and 35, so a code alone does not lead back to one row. Rows 46 to 70 have no item name.
constexpr std::array<TestItemInfo, TEST_ITEM_ROWS> kCurrent = {{
    {0, "", "No Error", "", ""},
    {1, "M00", "Flash Module Fail", "Flash Module Test", "Module\t"},
    {2, "A01", "Rebuild Bad Block Fail", "Rebuild Bad Block", "RebuildBB\t"},
    {3, "A00", "Bus Interface Fail", "Bus Interface Test", "SATA\t"},
    {4, "B00", "Flash Interface Fail", "Flash Interface Test", "Flash\t"},
    {5, "H00", "Dram Test Fail", "Dram Test", "Dram\t"},
    {6, "H03", "Check Power Fail", "Check Power", "Power\t"},
    {7, "H02", "EraseResult Fail", "Erase Result Blocks", "E_RB\t"},
    {8, "H01", "EraseBlocks Fail", "Erase All Blocks", "E_B\t"},
    {9, "C00", "Pre-Format Fail", "Preformat", "P_F\t"},
    {10, "D00", "Download FW Fail", "Download", "Down\t"},
    {11, "U00", "Upload Firmware Fail", "Upload", "UP\t"},
    {12, "E00", "R/W Test Fail", "R/W Test", "R/W\t"},
    {13, "J00", "Check Tables Fail", "Check Tables", "Check Table\t"},
    {14, "S01", "SortingSATALine Fail", "Sorting SATA Link", ""},
    {15, "S02", "Check RDT FW Fail", "Check RDT FW", ""},
    {16, "S00", "SPI Fail", "Write SPI", "SPI\t"},
    {17, "W00", "Write PPID Fail", "Write PPID", "Write PPID\t"},
    {18, "J02", "Set Max LBA Fail", "Set Max LBA", "Set Max LBA\t"},
    {19, "F00", "Disk Format Fail", "Disk Format", "Format\t"},
    {20, "I00", "Copy Image Fail", "Copy Image", "CopyImage\t"},
    {21, "Q09", "Check Temperature Fail", "Check Temperature", "Temperature\t"},
    {22, "P34", "Keep Info Fail", "Keep Info Fail", ""},
    {23, "Q00", "Model Number Fail", "Model Number", "Model\t"},
    {24, "Q01", "Firmware Ver Fail", "Firmware Version", "FMVer\t"},
    {25, "Q02", "Vendor Name Fail", "Vendor Name", "VName\t"},
    {26, "Q03", "Product Name Fail", "Product Name", "PName\t"},
    {27, "Q04", "IDEMA Capa Fail", "IDEMA Capacity", "Capa\t"},
    {28, "Q05", "Serial Number Fail", "Serial Number", "SN\t"},
    {29, "Q06", "LBA Capacity Fail", "LBA Capacity", "CapaLBA\t"},
    {30, "E02", "Partial R/W Fail", "R/W Test (Partial)", "PRWTest\t"},
    {31, "E04", "Percent R/W Fail", "R/W Test (Percentage)", "PERRWTest\t"},
    {32, "E05", "Full Write Fail", "Write Test (Full)", "FWTest\t"},
    {33, "E01", "Full R/W Fail", "R/W Test (Full)", "FRWTest\t"},
    {34, "G00", "Erase All Fail", "Erase All Data", "EraseAll\t"},
    {35, "J00", "QC Check Tables Fail", "QC Check Tables", "QC Check Table\t"},
    {36, "Q10", "SATA Speed Fail", "Check SATA Speed", "SATASpeed\t"},
    {37, "Q11", "Check PPID Fail", "Check PPID", "Check PPID\t"},
    {38, "Q12", "Zero Value Test Fail", "Zero Value Test", "Zero Test\t"},
    {39, "W01", "Modify Device Info Fail", "Modify Device Info", "DevInfo\t"},
    {40, "Q13", "MP Setting Fail", "Check MP Setting", "MPSetting\t"},
    {41, "Q14", "Check SMART Fail", "Check SMART", "ChkSMART\t"},
    {42, "Q15", "Clear SMART Fail", "Clear/Set SMART", "ClrSMART\t"},
    {43, "Q16", "WWN Fail", "WWN", "WWN\t"},
    {44, "Q17", "Partition Fail", "Check Partition", "Partition\t"},
    {45, "", "", "", ""},
    {46, "K00", "Loader Block Fail", "", ""},
    {47, "T00", "Timeout", "", ""},
    {48, "E03", "Random Read Fail", "", ""},
    {49, "J01", "Bad block is over", "", ""},
    {50, "Q07", "Folder Check Fail", "", ""},
    {51, "Q08", "File R/W Fail", "", ""},
    {52, "C01", "", "", ""},
    {53, "C02", "", "", ""},
    {54, "C03", "Over defect ratio", "", ""},
    {55, "C04", "", "", ""},
    {56, "C05", "", "", ""},
    {57, "C06", "", "", ""},
    {58, "C07", "Try Remap Fail", "", ""},
    {59, "C08", "", "", ""},
    {60, "B01", "", "", ""},
    {61, "B02", "", "", ""},
    {62, "B03", "", "", ""},
    {63, "B04", "", "", ""},
    {64, "B05", "", "", ""},
    {65, "B06", "", "", ""},
    {66, "B07", "", "", ""},
    {67, "B08", "", "", ""},
    {68, "B09", "", "", ""},
    {69, "B10", "", "", ""},
    {70, "B11", "", "", ""},
    {71, "B12", "Dram 1 Test Fail", "Dram 1 Test", ""},
    {72, "B13", "Dram 2 Test Fail", "Dram 2 Test", ""},
    {73, "B14", "Dram both Test Fail", "Dram both Test", ""},
    {74, "P00", "Check Chip Fail", "Check Chip", ""},
    {75, "P01", "Check Erase Count Fail", "Check Erase Count", ""},
    {76, "P03", "Check RDT Result Fail", "Check RDT Result", ""},
    {77, "P04", "Check SN Length Fail", "Check SN Length", ""},
    {78, "P05", "BB/plane Over Spec Fail", "BB/plane Over Spec", ""},
    {79, "P07", "ECC Fail Happen Fail(RDT)", "ECC Fail Happen", ""},
    {80, "P08", "Set Serial Fail", "Set Serial", ""},
    {81, "P09", "Check RDT Serial Fail", "Check RDT Serial", ""},
    {82, "P10", "Get Smart Info Fail", "Get Smart Info", ""},
    {83, "P11", "RDT Log Dump Fail", "RDT Log Dump", ""},
    {84, "P12", "RDT Log Result Fail", "RDT Log Result", ""},
    {85, "P13", "RDT DRAM SCREEN Fail", "Check RDT DRAM SCREEN", ""},
    {86, "P20", "RDT Get Defect Fail", "Read RDT Defect table", ""},
    {87, "P14", "Check LTS Result Fail", "Check LTS Result", ""},
    {88, "P15", "LTS DRAM Fail", "Check LTS DRAM", ""},
    {89, "P16", "LTS NAND SCREEN Fail", "Check LTS NAND SCREEN", ""},
    {90, "P18", "Jump To Loader Fail", "Jump To Loader", ""},
    {91, "P19", "Check PPID Length Fail", "Check PPID Length", ""},
    {92, "P22", "Program Fail Over Spec", "Program Over Spec", ""},
    {93, "P23", "Erase Fail Over Spec", "Erase Over Spec", ""},
    {94, "P21", "Get RDT SN WWN Fail", "Get RDT SN WWN", ""},
    {95, "M01", "Check Pair-Page fail", "Check Pair-Page", ""},
    {96, "M03", "Check Pair-Page fail", "Check Pair-Page", ""},
    {97, "B15", "Flash Interface Fail", "Flash Interface", ""},
    {98, "P24", "Sorting Result Fail", "Sorting Result", ""},
    {99, "P29", "Factory Bad Over Spec", "Factory Bad Over Spec", ""},
    {100, "P30", "Don't ReInherit Sorting", "ReInherit Sorting", ""},
    {101, "P31", "SORTING_TProgTimeFail", "TProgTimeFail", ""},
    {102, "P32", "SLC 2 TLCFail", "SLC 2 TLCFail", ""},
    {103, "P33", "Dram Fail", "Dram Fail", ""},
}};

// Here r walks the current table and e the shorter one; they part at the dropped row, after which
// e stays one behind. TEST_ITEM_ROWS_EARLIER therefore has to be exactly one less than
// TEST_ITEM_ROWS.
constexpr std::array<TestItemInfo, TEST_ITEM_ROWS_EARLIER> EarlierTable() {
  std::array<TestItemInfo, TEST_ITEM_ROWS_EARLIER> rows{};
  for (int r = 0, e = 0; r < TEST_ITEM_ROWS; ++r) {
    if (r == EARLIER_EDITION_MISSING_ROW) continue;
    rows[e] = kCurrent[r];
    // The copied row still has its current number, so it is renumbered to its new position. If row
    // 40 were the dropped one, row 41 would land at 40 and be numbered 40, with its error code and
    // texts unchanged.
    rows[e].wNumber = static_cast<uint16_t>(e);
    ++e;
  }
  return rows;
}

// Compares each row's number with its position. A row left out of the list is caught too: the
// array's tail would be zero-filled, and a last row numbered 0 does not equal 103.
constexpr bool NumbersAreRows() {
  for (int r = 0; r < TEST_ITEM_ROWS; ++r)
    if (kCurrent[r].wNumber != r) return false;
  return true;
}
// Stops the build when a row is misplaced, since the lookups below index by position and would
// otherwise return another item's texts.
static_assert(NumbersAreRows());

}  // namespace

// Defined outside the unnamed namespace because other files read it; the test-function list takes
// its item names from here.
const std::array<TestItemInfo, TEST_ITEM_ROWS> tbl_TestItem = kCurrent;
const std::array<TestItemInfo, TEST_ITEM_ROWS_EARLIER> tbl_TestItemEarlier = EarlierTable();

// The order matters: ItemStatusText indexes this with the state plus one.
const char tbl_ItemStatusText[3][8] = {"Fail", "----", "Pass"};

// State -1 gives "Fail", 0 gives "----" and 1 gives "Pass". Any other state gives a null pointer,
// so a caller must test the result before printing it.
const char* ItemStatusText(int32_t state) {
  if (state < -1 || state > 1) return nullptr;
  return tbl_ItemStatusText[state + 1];
}

// Accepts 0 to 103, which includes row 0, "No Error", and rows whose texts are empty, such as 45.
bool IsTestItemCode(int32_t code) { return code >= 0 && code < TEST_ITEM_ROWS; }

// Returns a copy, not a reference, because the row for an unknown code is made on the spot. Its
// number is cut to 16 bits, so code -1 comes back as 65535.
TestItemInfo TestItemRow(int32_t code) {
  if (IsTestItemCode(code)) return tbl_TestItem[code];
  return TestItemInfo{static_cast<uint16_t>(code), "---", "Unknown Fail", "", ""};
}

// The span views a global table, so it can be kept without copying. Its length differs between the
// editions; loop over its size, not over TEST_ITEM_ROWS.
std::span<const TestItemInfo> EditionTestItems() {
  if (settings::CurrentEdition() == settings::Edition::Earlier) return tbl_TestItemEarlier;
  return tbl_TestItem;
}

// Follows the same shift as EarlierTable. If the dropped row were 40, row 39 would stay 39, 40
// would give -1 and 41 would give 40. Check for -1 before using the result as an index.
int32_t EditionRow(int32_t row) {
  // Numbers outside the table also pass through unchanged, so a result is not proof of a valid
  // row: 200 stays 200 in both editions.
  if (settings::CurrentEdition() != settings::Edition::Earlier || !IsTestItemCode(row)) return row;
  if (row == EARLIER_EDITION_MISSING_ROW) return -1;
  return row > EARLIER_EDITION_MISSING_ROW ? row - 1 : row;
}
