// Judging a sorting result block: the order of the result bits, and the
// mark and whole-info pages read from a simulated NAND.
#include <cstring>
#include <vector>

#include "DiagFixture.h"
#include "QVLib/procedures/SortResultCheck.h"
#include "settings/FlashConfig.h"

namespace {

// Combined bits show the order: 0x03 gives the code of bit 0, 0x50 that of bit 6 rather than bit
// 4, and 0x90 that of bit 4 rather than bit 7. Bit 5 alone changes nothing, so 0x20 passes like
// 0x00.
TEST(RdtResultCode, BitsAreTestedInTheTablesOrder) {
  struct Case {
    uint8_t bits;
    int code;
  };
  const Case cases[] = {
      {0x00, 1},   {0x20, 1},   {0x01, 79}, {0x03, 79}, {0x02, 78},  {0x04, 92}, {0x08, 93},
      {0x10, 101}, {0x50, 103}, {0x40, 103}, {0x90, 101}, {0x80, 76}, {0xA0, 76},
  };
  for (const Case& c : cases) EXPECT_EQ(RdtResultCode(c.bits), c.code) << std::hex << int(c.bits);
}

class SortResultTest : public DiagPortTest {
 protected:
  void SetUp() override {
    DiagPortTest::SetUp();
    uint16_t pages[kPageRoles];
    FillPageNoTable(pages, 0);
    // WritePage programs a role at the page number equal to the role, so the reader finds those
    // pages only while this table maps roles the same way.
    SetPageNoTable(AP_Flash, pages);
    diag_ = PlugDiag();
    // There is room for four channels of 16 sectors. The 0xCC fill cannot be taken for a mark or
    // for a result without failure bits.
    buffer_.assign(4 * 16 * 512, 0xCC);
    AP_Instance[kPort].wRdtRsltBlk = 0;
    AP_Instance[kPort].bInheritRDTBB = 0;
  }

  // The default ECC mode is the one the check reads with; a page written in another mode reads
  // back as bad.
  void WritePage(uint16_t role, const std::vector<uint8_t>& head, uint8_t ecc = 2) {
    std::vector<uint8_t> page(16 * 512, 0);
    std::copy(head.begin(), head.end(), page.begin());
    ASSERT_TRUE(diag_->Nand().Program(kCh, kBank, kBlock, role, ecc, 1, 0, page.data(), page.size()));
  }
  void WriteResult(uint8_t bits) {
    WritePage(SORTING_MARK_PAGE_ROLE, {'S', 'O', 'R', 'T'});
    WritePage(SORTING_WHOLE_INFO_PAGE_ROLE, {0, 0, 0, 0, 0, 0, bits});
  }
  int Judge() { return VP_ReadRDTResultInfo(kPort, buffer_.data(), buffer_.size(), kCh, kBank, kBlock); }

  static constexpr uint8_t kCh = 2, kBank = 1;
  static constexpr uint16_t kBlock = 40;
  std::shared_ptr<sim::DiagController> diag_;
  std::vector<uint8_t> buffer_;
};

TEST_F(SortResultTest, BlockWithoutFailureBitsIsTheResultBlock) {
  WriteResult(0x20);
  EXPECT_EQ(Judge(), RDT_RESULT_BLOCK);
  EXPECT_EQ(AP_Instance[kPort].wRdtRsltBlk, kBlock);
  EXPECT_EQ(AP_Instance[kPort].bInheritRDTBB, 1);
  EXPECT_NE(Log().find("[INFO] Found RDTM RSLT BLK : 40"), std::string::npos);
}

TEST_F(SortResultTest, FailureBitsGiveTheirCodeAndRecordNothing) {
  WriteResult(0x50);
  EXPECT_EQ(Judge(), RDT_CODE_DRAM);
  EXPECT_EQ(AP_Instance[kPort].wRdtRsltBlk, 0);
}

TEST_F(SortResultTest, UnreadableOrUnmarkedBlocksFailTheCheck) {
  EXPECT_EQ(Judge(), RDT_CODE_CHECK_FAIL) << "erased block: no mark";
  WritePage(SORTING_MARK_PAGE_ROLE, {'S', 'O', 'R', 'X'});
  EXPECT_EQ(Judge(), RDT_CODE_CHECK_FAIL) << "another mark";

  // The whole-info page was written in another ECC mode: the drive reports
  // the read as bad, and the bytes it handed back must not pass the block.
  WritePage(SORTING_MARK_PAGE_ROLE, {'S', 'O', 'R', 'T'});
  // All result bits are zero here, so a check that looked at the bytes and ignored the read status
  // would accept the block.
  WritePage(SORTING_WHOLE_INFO_PAGE_ROLE, {0, 0, 0, 0, 0, 0, 0}, 1);
  EXPECT_EQ(Judge(), RDT_CODE_CHECK_FAIL);
  EXPECT_NE(Log().find("RDT WHOLE info Page read: fail. Block:40"), std::string::npos);
  EXPECT_EQ(AP_Instance[kPort].bInheritRDTBB, 0);
}

TEST_F(SortResultTest, ChannelOutsideTheBufferIsNotRead) {
  WriteResult(0);
  std::vector<uint8_t> small(2 * 16 * 512);
  // The buffer covers channels 0 and 1 only. Channel 2 would start at 2 * 16 * 512 = 16384,
  // exactly its end.
  EXPECT_EQ(VP_ReadRDTResultInfo(kPort, small.data(), small.size(), kCh, kBank, kBlock), RDT_CODE_CHECK_FAIL);
}

}  // namespace
