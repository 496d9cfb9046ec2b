// The Save All report texts: the fields that differ from the detail
// reader's texts and the lines built from record bits.
#include <gtest/gtest.h>

#include <vector>

#include "results/SaveAllTexts.h"

namespace {

using results::SaveAllDieIds;

// Builds the Save All report texts from hand-made pages and records and compares them with the
// expected wording, spacing and line ends. The small helpers lay out a zeroed whole-info page and
// store numbers in it low byte first, and each test then fills just the fields its lines come
// from. The die log head is made from such a page, while the result, error and bad-block lines are
// made from values passed in directly.
std::vector<uint8_t> WholePage() {
  std::vector<uint8_t> p(tables::kWholeInfoBytes, 0);
  const char version[] = "SRT2001";
  std::copy(version, version + 7, p.begin() + 64);
  // The 0xAA byte directly after the seven characters ends the version text.
  p[71] = 0xAA;
  return p;
}

void PutU16(std::vector<uint8_t>& p, size_t at, uint16_t v) {
  p[at] = static_cast<uint8_t>(v), p[at + 1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(std::vector<uint8_t>& p, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(SaveAllTexts, DieLogHeadKeepsItsOwnWords) {
  auto p = WholePage();
  // Times count 400 to the second: 1440000 / 400 = 3600 seconds, printed as 01:00:00.
  PutU32(p, 8, 1440000);
  // The number byte is signed, so 0x85 (133) reads as 133 - 256 = -123. The two bytes after it
  // hold the value.
  p[1280] = 0x85, PutU16(p, 1281, 0x0102);  // a special-function triple numbered -123
  // The non-SLC loops are the difference of the two counts, 30 - 10 = 20.
  PutU32(p, 1609, 30), PutU16(p, 1650, 10);
  p[164] = 3;
  const std::string t = results::SaveAllDieLogHead(p, 4, 2).text;
  EXPECT_EQ(t.substr(0, t.find('\n') + 1), "Factory Bad Blocks: 4\r\n");
  EXPECT_TRUE(Has(t, "\r\nSorting FIRMWARE VERVION : SRT2001\r\n"));
  EXPECT_TRUE(Has(t, "Sfr-123 = 258(0x102)\r\n"));
  EXPECT_TRUE(Has(t, "MaxSfrSucIndex = 3\r\n"));
  EXPECT_TRUE(Has(t, "TOTOAL TIME: 01:00:00\r\n"));
  EXPECT_TRUE(Has(t, "Non-SLC Test Loop : = 20\r\n"));
  EXPECT_FALSE(Has(t, "Inherit"));
  EXPECT_FALSE(Has(t, "Real Bad"));
  // 55 dashes and the two line-end characters make up the 57 characters compared.
  EXPECT_EQ(t.substr(t.size() - 57), std::string(55, '-') + "\r\n");
}

TEST(SaveAllTexts, ResultBitsInBothOrders) {
  struct Case {
    uint8_t result;
    const char* code;
    std::vector<std::string> verdictLines;
  };
  // Each set bit adds its own text, so 0x21 (bits 0 and 5) yields two verdict lines and 0xC2 (bits
  // 1, 6 and 7) three. The one-line code and the verdict lines word the same bit differently: the
  // DRAM failure has a [33] only in the verdict.
  const Case cases[] = {
      {0x00, "[]", {}},
      {0x21, "[P07]DataPathFail",
       {"Sorting Result: [P07] ECC fail Occur\r\n", "Sorting Result: [] Data path fail\r\n"}},
      {0xC2, "[P05]Not FinishDram fail",
       {"Sorting Result: [P05] BadBlock over spec\r\n", "Sorting Result: [] Not Finish\r\n",
        "Sorting Result: [33] Dram fail\r\n"}},
  };
  const SaveAllDieIds ids{1, 2, 1};
  tables::RdtDieInfo tag;
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.result});
    EXPECT_EQ(results::SaveAllErrorCodeText(c.result), c.code);
    const std::string line = results::SaveAllTotalResultLine(ids, 3, 7, {}, c.result);
    EXPECT_EQ(line.substr(0, 4), c.result ? "Fail" : "Pass");
    EXPECT_TRUE(Has(line, std::string(c.code) + "\t\r\n"));
    std::string expected;
    for (const auto& l : c.verdictLines) expected += l;
    const std::string body = results::SaveAllDieLogBody(c.result, ids, tag, 64);
    EXPECT_EQ(body.substr(0, expected.size()), expected);
  }
}

TEST(SaveAllTexts, DieWithoutErrorsEndsWithTheRdtBadHead) {
  tables::RdtDieInfo tag;
  // 16 bad blocks of the 64 in a LUN make the 25.0% expected below.
  tag.badBlockCount = 16;
  tag.flashId = {0x89, 0xA4, 0x08, 0x32, 0xA1, 0x00, 0x00};
  const std::string body = results::SaveAllDieLogBody(0, {1, 0, 1}, tag, 64);
  EXPECT_TRUE(Has(body, "\tBank(P):  0,  Channel: 1, LUN: 1,\tID: 89 A4 08 32 A1 00 00\r\n"));
  EXPECT_TRUE(Has(body, "\tBad Blocks:0016(25.0%) \r\n"));
  // The body stops after the column heads, so a die without errors still shows an empty table.
  const std::string end =
      "================RDT Bad==================\r\nBank( L/ P), Channel, LUN, BlockUnit, Plane, Error type, Page, \t  "
      "time, Action, ECC Information,  ErrLoop, ReadLoop , thermal\r\n";
  ASSERT_GE(body.size(), end.size());
  EXPECT_EQ(body.substr(body.size() - end.size()), end);
  // No blocks per LUN: no division by zero.
  EXPECT_TRUE(Has(results::SaveAllDieLogBody(0, {}, tag, 0), "Bad Blocks:0016(0.0%)"));
}

TEST(SaveAllTexts, ErrorLineInBothForms) {
  tables::RdtErrorRecord r;
  r.chipBank = 3, r.channel = 1, r.planeMask = 0x5, r.errorType = 0, r.page = 0x1AB, r.unit = 0x0123;
  r.maxEcc = 77, r.action = 6, r.loop = 9, r.readLoop = 2, r.thermal = 41, r.slc = true, r.time = 1440000;
  EXPECT_EQ(results::SaveAllErrorLine(r, 2, false),
            "\t3(1),\t\t    1,   1,\t  0x0123,  0101,\t        0,  1AB,\t 01:00:00,      6,      77 ,       9(SLC),    "
            "2,   41\r\n");
  // The record still holds 77 as its highest ECC count, but this line shows 0 in that column.
  r.errorType = 2, r.slc = false;
  EXPECT_EQ(results::SaveAllErrorLine(r, 2, true),
            "\t 3(1),\t\t     1,   1,    0x0123,  0101,          2,  1AB,   01:00:00,      6,       0 ,   9(TLC),    "
            "2,   41\r\n");
}

TEST(SaveAllTexts, AllBBRecordsAndListLines) {
  // The channel takes the top two bits and the bank the six below: 1 and 2 give 0x42, 3 and 63
  // give 0xFF. The unit fills the low 16 bits.
  EXPECT_EQ(results::AllBBRecord(1, 2, 4, 0x5, 0x0123), 0x424A0123u);
  EXPECT_EQ(results::AllBBRecord(3, 63, 2, 0x1, 0xFFFF), 0xFF42FFFFu);
  EXPECT_EQ(results::AllBBRecordLine(0x424A0123u), "424A0123\n");
  EXPECT_EQ(results::AllBBClosingLines(2), "\nCOUNT=2\n");
  const SaveAllDieIds ids{1, 2, 0};
  // A block number is unit * planes + plane. Mask 0x0B names planes 0, 1 and 3, so unit 0x10 with
  // 4 planes gives 0x40, 0x41 and 0x43.
  EXPECT_EQ(results::SaveAllBadEntryLine(ids, {0x10, 0x0B}, 4),
            "Bank:2 Ch:1 LUN:0\tunit:0x0010  block:0x0040,0x0041,0x0043\r\n");
  EXPECT_EQ(results::SaveAllBadEntryLine(ids, {0x10, 0x00}, 4), "");
  // Bit 4 would be a fifth plane; with four planes nothing is left to list, and the line is empty
  // as it is for mask 0.
  EXPECT_EQ(results::SaveAllBadEntryLine(ids, {0x10, 0x10}, 4), "");
  EXPECT_EQ(results::SaveAllAllBadHead({2, 2, 2, 64}),
            "TOTAL CH: 2, TOTAL BK: 2, 2 LUN, TOTAL BLK: 64\r\n====================All Bad====================\r\n");
}

}  // namespace
