// The earlier edition's read-retry choice: vendor x retry type x flash code x
// table index, over the BIN files of tests/data/retry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "settings/ApParam.h"
#include "settings/RDTParam.h"
#include "tables/RetryTableData.h"
#include "tables/RetryTables.h"

namespace {

// PELTRIX_TEST_DATA has to expand to a string naming the test data folder. The selector gets the
// result as its program folder and finds its table files under BIN below it.
const std::filesystem::path kRetryFixtures = std::filesystem::path(PELTRIX_TEST_DATA) / "retry";
// Both values are nonzero and differ, so a count that was zeroed or swapped can't pass for one
// that was left alone.
constexpr int kKeptTlc = 88, kKeptSlc = 77;  // the counts as ZARODU.ini left them

// Tells which table content a case expects: None is 0xAA throughout, BuiltIn is the built-in rows
// with 0xAA behind them, File7 and File15 are a zero row of 7 or 15 bytes followed by the file.
// Failed means that neither counts nor table are compared, just the error notice.
enum class Source { None, BuiltIn, File7, File15, Failed };

// The cases use designated initializers, which must follow the order of declaration. A member
// added in the middle is therefore fine, but moving one breaks the cases that name it out of
// order.
struct RetryCase {
  const char* what;
  uint8_t vendor;
  const char* part;
  uint8_t type, index = 0;
  bool byEasy = false;
  // Command type and clock form the folder name, padded to three digits: 12 and 200 give 012_200,
  // 5 and 266 give 005_266. A case that sets op alone stays at clock 200.
  uint8_t op = 12;
  uint16_t clock = 200;
  // These two choose another file of the same part: the expected names then end in _eTLC or _pMLC,
  // and the TLC count changes with them (5 to 7 for BIC3, 6 to 3 for B17A).
  bool eTLC = false, pureMLC = false;
  // expected
  int slc = 0, tlc = 0;
  Source source = Source::None;
  const char* file = "";  // under BIN/, or the built-in index
};

// The kept counts go in as the starting values, TLC first. A branch of the selector that sets no
// count must hand them back unchanged.
RetryInputs InputsOf(const RetryCase& c) {
  RetryInputs in;
  in.flashVendor = c.vendor;
  in.flashUniName = c.part;
  in.opCmdType = c.op;
  in.tmcClock = c.clock;
  in.eTLC = c.eTLC;
  in.pureMLC = c.pureMLC;
  in.retryType = c.type;
  in.tableIndex = c.index;
  in.fullIncludesEasy = c.byEasy;
  in.counts = {kKeptTlc, kKeptSlc};
  in.programFolder = kRetryFixtures;
  return in;
}

// A file that can't be opened yields an empty vector, because the stream iterator is then at its
// end from the start.
std::vector<uint8_t> FileBytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// A zero row, the file's first bytes, 0xAA behind them.
std::vector<uint8_t> TableOfFile(const std::filesystem::path& p, size_t rowBytes) {
  std::vector<uint8_t> table(kRetryTableBytes, 0xAA);
  // The zero row comes before the file's data, so with 7-byte rows byte 0 of the file lands at
  // table[7].
  std::fill_n(table.begin(), rowBytes, 0);
  const std::vector<uint8_t> bytes = FileBytes(p);
  // The length is clipped to the room left behind the zero row; a longer file would otherwise be
  // copied past the end of the table.
  std::copy_n(bytes.begin(), std::min(bytes.size(), kRetryTableBytes - rowBytes), table.begin() + rowBytes);
  return table;
}

// Built-in tables already carry their zero row, so they are copied from offset 0, unlike the
// files. The copy has no clip: the rows must fit in kRetryTableBytes.
std::vector<uint8_t> TableOfBuiltIn(const BuiltInRetryTable& t) {
  std::vector<uint8_t> table(kRetryTableBytes, 0xAA);
  std::copy(t.bytes.begin(), t.bytes.end(), table.begin());
  return table;
}

// For an easy choice from a built-in table the TLC count equals its rows, zero row included: index
// 0 has 3 rows and gives 3. A full choice with easy adds the rows without the zero row to 16:
// index 1 has 10 rows and gives 16 + 9 = 25, index 2 has 5 and gives 16 + 4 = 20.
const RetryCase kRetryCases[] = {
    // none
    {.what = "none, Micron", .vendor = 0, .part = "B17A", .type = 0, .slc = 0, .tlc = 0},
    {.what = "none, code 6", .vendor = 6, .part = "B17A", .type = 0, .slc = 0, .tlc = 0},
    {.what = "none, code 7 keeps", .vendor = 7, .part = "B17A", .type = 0, .slc = kKeptSlc, .tlc = kKeptTlc},
    {.what = "default part name", .vendor = 0, .part = "WBG", .type = 1, .slc = 0, .tlc = 0},
    // easy
    {.what = "easy B17A file", .vendor = 0, .part = "B17A", .type = 1, .slc = 0, .tlc = 4, .source = Source::File7, .file = "B17A/012_200/B17A_012_mem_1.bin"},
    {.what = "easy B27A, names in other case", .vendor = 0, .part = "B27A", .type = 1, .slc = 0, .tlc = 2, .source = Source::File7,
     .file = "B27A/012_200/b27a_012_MEM_1.BIN"},
    {.what = "easy SKV4, tag first", .vendor = 3, .part = "SKV4", .type = 1, .op = 3, .slc = 0, .tlc = 1, .source = Source::File7,
     .file = "SKV4/003_200/SKV4_003_mem_1.bin"},
    {.what = "easy N28A", .vendor = 0, .part = "N28A", .type = 1, .slc = 0, .tlc = 2, .source = Source::BuiltIn, .file = "N28A"},
    {.what = "easy N18A GD", .vendor = 4, .part = "N18A", .type = 1, .index = 0, .slc = 0, .tlc = 3, .source = Source::BuiltIn, .file = "0"},
    {.what = "easy N18A KSM16", .vendor = 0, .part = "N18A", .type = 1, .index = 3, .slc = 0, .tlc = 2, .source = Source::BuiltIn, .file = "3"},
    {.what = "easy N18A basic file", .vendor = 0, .part = "N18A", .type = 1, .index = 5, .slc = 0, .tlc = 3, .source = Source::File15,
     .file = "N18A/012_200/N18A_012_mem_1.bin"},
    {.what = "easy N18A index 6 keeps both", .vendor = 0, .part = "N18A", .type = 1, .index = 6, .slc = kKeptSlc, .tlc = kKeptTlc},
    {.what = "easy B27B on Intel", .vendor = 4, .part = "B27B", .type = 1, .slc = 0, .tlc = 0},
    {.what = "easy Samsung", .vendor = 1, .part = "B17A", .type = 1, .slc = 0, .tlc = 0},
    {.what = "easy BIC4 Toshiba", .vendor = 2, .part = "BIC4", .type = 1, .slc = 0, .tlc = 0},
    {.what = "easy code 7 keeps", .vendor = 7, .part = "B17A", .type = 1, .slc = kKeptSlc, .tlc = kKeptTlc},
    // full
    {.what = "full B16A", .vendor = 0, .part = "B16A", .type = 2, .slc = 6, .tlc = 16},
    {.what = "full B17A file", .vendor = 4, .part = "B17A", .type = 2, .slc = 6, .tlc = 6, .source = Source::File7, .file = "B17A/012_200/B17A_012_mem_2.bin"},
    {.what = "full B17A pMLC", .vendor = 0, .part = "B17A", .type = 2, .pureMLC = true, .slc = 0, .tlc = 3, .source = Source::File7,
     .file = "B17A/012_200/B17A_012_mem_2_pMLC.bin"},
    {.what = "full N28A", .vendor = 0, .part = "N28A", .type = 2, .slc = 6, .tlc = 17},
    {.what = "full N18A DAZ", .vendor = 0, .part = "N18A", .type = 2, .index = 1, .slc = 6, .tlc = 16, .source = Source::BuiltIn, .file = "1"},
    {.what = "full N18A DAZ with easy", .vendor = 0, .part = "N18A", .type = 2, .index = 1, .byEasy = true, .slc = 6, .tlc = 25, .source = Source::BuiltIn, .file = "1"},
    {.what = "full N18A ADA with easy", .vendor = 4, .part = "N18A", .type = 2, .index = 2, .byEasy = true, .slc = 6, .tlc = 20, .source = Source::BuiltIn, .file = "2"},
    {.what = "full N18A basic file", .vendor = 0, .part = "N18A", .type = 2, .index = 5, .slc = 6, .tlc = 16, .source = Source::File15,
     .file = "N18A/012_200/N18A_012_mem_2.bin"},
    {.what = "full N18A basic file with easy", .vendor = 0, .part = "N18A", .type = 2, .index = 5, .byEasy = true, .slc = 6, .tlc = 20, .source = Source::File15,
     .file = "N18A/012_200/N18A_012_mem_2.bin"},
    {.what = "full N18A index 6", .vendor = 0, .part = "N18A", .type = 2, .index = 6, .slc = 6, .tlc = kKeptTlc},
    {.what = "full B27B on Intel", .vendor = 4, .part = "B27B", .type = 2, .slc = 0, .tlc = 0},
    {.what = "full Toshiba BIC2", .vendor = 2, .part = "BIC2", .type = 2, .op = 5, .clock = 266, .slc = 8, .tlc = 10, .source = Source::File7,
     .file = "BIC2/005_266/BIC2_005_mem_2.bin"},
    {.what = "full Hynix", .vendor = 3, .part = "SKV4", .type = 2, .slc = 50, .tlc = 50},
    {.what = "full SanDisk BIC3 by size", .vendor = 5, .part = "BIC3256X", .type = 2, .op = 5, .clock = 266, .slc = 22, .tlc = 5,
     .source = Source::File7, .file = "BIC3/005_266/BIC3_005_mem_2_256.bin"},
    {.what = "full SanDisk BIC3 eTLC", .vendor = 5, .part = "BIC3256X", .type = 2, .op = 5, .clock = 266, .eTLC = true, .slc = 22, .tlc = 7,
     .source = Source::File7, .file = "BIC3/005_266/BIC3_005_mem_2_eTLC.bin"},
    {.what = "full code 6", .vendor = 6, .part = "B17A", .type = 2, .slc = 0, .tlc = 0},
    {.what = "full code 9 keeps", .vendor = 9, .part = "B16A", .type = 2, .slc = kKeptSlc, .tlc = kKeptTlc},
    // other types
    {.what = "type 3, SanDisk", .vendor = 5, .part = "BIC3", .type = 3, .slc = 0, .tlc = 0},
    {.what = "type 3, code 6 keeps", .vendor = 6, .part = "BIC3", .type = 3, .slc = kKeptSlc, .tlc = kKeptTlc},
    // failures: the page is not written
    {.what = "TestM16 rows missing", .vendor = 0, .part = "N18A", .type = 1, .index = 4, .source = Source::Failed},
    {.what = "no tag row", .vendor = 0, .part = "B27B", .type = 1, .source = Source::Failed},
    {.what = "no tag in a long file", .vendor = 0, .part = "B16A", .type = 1, .source = Source::Failed},
    {.what = "261 rows", .vendor = 0, .part = "BOKB", .type = 1, .source = Source::Failed},
    {.what = "file missing", .vendor = 2, .part = "BIC2", .type = 2, .op = 5, .source = Source::Failed},
};

TEST(RetryTables, DecisionTablesGiveCountsAndTable) {
  for (const RetryCase& c : kRetryCases) {
    SCOPED_TRACE(c.what);
    // The 0x33 fill is a value no expected tail has, so bytes the selector forgot to reset to 0xAA
    // show up in the comparison.
    std::vector<uint8_t> table(kRetryTableBytes, 0x33);
    const RetryChoice choice = SelectRetryTable(table, InputsOf(c));
    if (c.source == Source::Failed) {
      EXPECT_FALSE(choice.ok);
      // The ASSERT guards the access on the next line. When it fails it leaves the whole test, so
      // the cases behind this one don't run.
      ASSERT_TRUE(choice.notice.has_value());
      EXPECT_EQ(choice.notice->title, "Error");
      continue;
    }
    ASSERT_TRUE(choice.ok) << (choice.notice ? choice.notice->text : "");
    EXPECT_EQ(choice.counts.slc, c.slc);
    EXPECT_EQ(choice.counts.tlc, c.tlc);
    // This is already the full expectation for Source::None, even where counts are set: full B16A
    // gives 6 and 16 with no table.
    std::vector<uint8_t> expected(kRetryTableBytes, 0xAA);
    // Used for the two file sources; for a built-in table c.file holds a name or an index digit
    // and this path is ignored.
    const std::filesystem::path file = kRetryFixtures / "BIN" / c.file;
    if (c.source == Source::File7) expected = TableOfFile(file, 7);
    if (c.source == Source::File15) expected = TableOfFile(file, 15);
    // The digit in c.file becomes the index, "3" giving 3. The pointer is dereferenced unchecked,
    // so a case must name an index that N18ARetryTable knows.
    if (c.source == Source::BuiltIn)
      expected = TableOfBuiltIn(std::string(c.file) == "N28A" ? N28AEasyRetryTable()
                                                               : *N18ARetryTable(static_cast<uint8_t>(c.file[0] - '0')));
    // Compared as a bool, so a mismatch doesn't print table bytes; the trace names the case.
    EXPECT_TRUE(table == expected);
    // The path is compared as text. For B27A it must come back as b27a_012_MEM_1.BIN, the spelling
    // of the file and not that of the part name.
    if (c.source == Source::File7 || c.source == Source::File15) EXPECT_EQ(choice.tablePath, file.string());
    else EXPECT_EQ(choice.tablePath, "");
  }
}

TEST(RetryTables, MissingFileNamesThePathInTheErrorBox) {
  // The clock stays at its default of 200, so the lookup goes to 005_200, while the BIC2 case that
  // succeeds uses 005_266.
  RetryCase c{.what = "", .vendor = 2, .part = "BIC2", .type = 2, .op = 5};
  // Starts as zeros, so the 0xAA check at the end proves that the table is reset even though no
  // file was read.
  std::vector<uint8_t> table(kRetryTableBytes);
  const RetryChoice choice = SelectRetryTable(table, InputsOf(c));
  const std::string path = (kRetryFixtures / "BIN/BIC2/005_200/BIC2_005_mem_2.bin").string();
  ASSERT_TRUE(choice.notice.has_value());
  EXPECT_EQ(choice.notice->kind, platform::MessageKind::Error);
  // The whole text is compared, quotes and closing line break included, so a change of wording
  // must be made here too.
  EXPECT_EQ(choice.notice->text, "The \"" + path + "\" file cann't be found!\n");
  EXPECT_EQ(choice.counts.tlc, kKeptTlc) << "a missing file leaves the count";
  EXPECT_TRUE(std::all_of(table.begin(), table.end(), [](uint8_t b) { return b == 0xAA; }));
}

// Row counts include the leading zero row. The byte checked in the last row catches a row lost or
// added in the middle, which would shift the rest.
TEST(RetryTables, BuiltInTablesHaveTheirRowCounts) {
  const struct {
    uint8_t index;
    int rows;
    uint8_t lastRowFirstByte;
  } kTables[] = {{0, 3, 0xF4}, {1, 10, 0x01}, {2, 5, 0xF7}, {3, 2, 0xEF}};
  for (const auto& t : kTables) {
    const BuiltInRetryTable* table = N18ARetryTable(t.index);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rows, t.rows) << table->name;
    // ASSERT, because the lines below index by t.rows and would read past the end of a shorter
    // table.
    ASSERT_EQ(table->bytes.size(), static_cast<size_t>(t.rows * kRetryRowBytes)) << table->name;
    EXPECT_TRUE(std::all_of(table->bytes.begin(), table->bytes.begin() + kRetryRowBytes, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(table->bytes[(t.rows - 1) * kRetryRowBytes], t.lastRowFirstByte) << table->name;
  }
  // Index 4 stays out of the loop: it reports 107 rows, yet the case table expects a choice of it
  // to fail.
  EXPECT_EQ(N18ARetryTable(4)->rows, 107);
  // A null pointer means there is no built-in table; index 5 is the one the case table expects
  // from a file with 15-byte rows.
  EXPECT_EQ(N18ARetryTable(5), nullptr);
  EXPECT_EQ(N28AEasyRetryTable().rows, 2);
}

TEST(RetryTables, CommitWritesTheCountsAndTheTablePathOnce) {
  // CommitShiftReadCounts writes to the global records, so the counts are saved here and put back
  // at the end. The checks between are EXPECTs, which don't return early and so can't skip the
  // restore.
  const AP_RDT_Param_t savedRdt = AP_RDT_Param;
  RetryChoice choice;
  // The TLC count comes first, as the two checks below show.
  choice.counts = {200, 6};
  choice.tablePath = std::string(300, 'p');
  CommitShiftReadCounts(choice);
  EXPECT_EQ(AP_RDT_Param.bTLCShiftReadCnt, 200);
  EXPECT_EQ(AP_RDT_Param.bSLCShiftReadCnt, 6);
  // 259 characters and the closing zero take 260 bytes; strlen also proves that the cut text is
  // terminated.
  EXPECT_EQ(std::strlen(AP_Param.ExRetrytable), 259u) << "a longer path is cut to the field";

  RetryChoice failed;
  failed.ok = false;
  failed.counts = {1, 1};
  CommitShiftReadCounts(failed);
  EXPECT_EQ(AP_RDT_Param.bTLCShiftReadCnt, 200) << "a failed choice leaves the record";
  AP_RDT_Param = savedRdt;
  std::memset(AP_Param.ExRetrytable, 0, sizeof AP_Param.ExRetrytable);
}

// The first four characters are the code and the digits behind them the size; the X is dropped. A
// name shorter than four characters comes back whole, and one with nothing behind the code has an
// empty size. The SanDisk case above relies on this for its folder BIC3 and the file ending _256.
TEST(RetryTables, PartNameGivesCodeAndSize) {
  EXPECT_EQ(FlashBinTypeOf("BIC3256X"), "BIC3");
  EXPECT_EQ(FlashSizeOf("BIC3256X"), "256");
  EXPECT_EQ(FlashBinTypeOf("WBG"), "WBG");
  EXPECT_EQ(FlashSizeOf("B17A"), "");
}

}  // namespace
