// The loader block search and choice against the simulated NAND: which
// blocks carry the loader page, the fall-back to the GDP's own code-block
// program, what firmware the blocks hold, and that each port keeps its own
// findings.
#include <stop_token>

#include "../ScriptedDialogs.h"
#include "ProcedureFixture.h"
#include "QVLib/channel/PortWait.h"

namespace {

// Sets the part to four channels of one bank, which is the layout the helpers fill. Status arrays
// in these tests hold eight entries per channel, so index 8 is channel 1, bank 0.
class LoaderBlocksTest : public ProcedurePortTest {
 protected:
  // These tests read what the drives received.
  sim::KeepHistoryOfNewDrives keepHistory_;

  void SetUp() override {
    ProcedurePortTest::SetUp();
    AP_Flash.bMPChannel = 4;
    AP_Flash.bMPBank = 1;
  }
  // Every channel's die carries the loader page on `blocks`.
  void LoaderPagesOn(sim::NandStore& nand, std::initializer_list<uint16_t> blocks) {
    // The count of 4 must stay equal to bMPChannel in SetUp, or some dies would be searched
    // without having a loader page.
    for (uint8_t ch = 0; ch < 4; ++ch)
      for (uint16_t b : blocks) PutLoaderPage(nand, ch, b);
  }
  // Page `page` of loader block 0 of channel 0 carries `text` at `offset`.
  void MarkFirmware(sim::NandStore& nand, uint16_t page, size_t offset, const char* text) {
    // The rest of the page is zero, so the copied text ends in a zero byte although strlen leaves
    // the terminator out.
    std::vector<uint8_t> data(kPageBytes, 0);
    std::memcpy(&data[offset], text, std::strlen(text));
    PutPage(nand, 0, 0, page, data, 1);
  }
};

TEST_F(LoaderBlocksTest, SearchKeepsTheFirstTwoSignedBlocks) {
  auto controller = PlugPreformat();
  LoaderPagesOn(controller->Nand(), {0, 1, 3});
  PutLoaderPage(controller->Nand(), 2, 2);  // channel 2 also has block 2: still only 0 and 1
  AP_INIState.enAutoInherit = 1;
  ASSERT_TRUE(VP_SearchCodeBlock(kPort, buffer_.data(), 4 * kPageBytes, true));
  // Bit n of the mask stands for block n, so 0x3 means blocks 0 and 1. Block 3, and block 2 on
  // channel 2, are signed too but come after the first two.
  for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(buffer_[ch * 8], 0x3) << ch;
  EXPECT_EQ(AP_Instance[kPort].aLoaderBlockNo[0], 0);
  EXPECT_EQ(AP_Instance[kPort].aLoaderBlockNo[1], 1);
}

// The drive carries good loader pages in both cases, so the settings alone cause the refusal. It
// must come before any command is sent, hence the empty call list.
TEST_F(LoaderBlocksTest, SearchRefusedWhereItMustNotRun) {
  struct Case {
    const char* what;
    uint8_t toolMode, preformatItem, laterToEarly, autoInherit;
  };
  const Case cases[] = {
      {"sorting tool mode", 1, 0, 0, 1},
      {"preformat without inherit", 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    auto controller = PlugPreformat();
    LoaderPagesOn(controller->Nand(), {0, 1});
    AP_INIState.bToolMode = c.toolMode;
    AP_INIState.enTestItemIndex[9] = c.preformatItem;
    AP_INIState.enLaterToEarly = c.laterToEarly;
    AP_INIState.enAutoInherit = c.autoInherit;
    EXPECT_FALSE(VP_SearchCodeBlock(kPort, buffer_.data(), 4 * kPageBytes, true)) << c.what;
    EXPECT_TRUE(drive_->VendorCalls().empty()) << c.what;
  }
}

TEST_F(LoaderBlocksTest, UnmappedDrivesFallBackToTheCodeBlockProgram) {
  auto controller = PlugPreformat();
  LoaderPagesOn(controller->Nand(), {0, 1});
  // With the whole map at 0xFF no bank is mapped, so the search cannot use the signed pages and
  // program 6 (opcode 0x3A) has to report the usable blocks.
  std::memset(AP_INIState.bBank_Ch_Remap, 0xFF, sizeof AP_INIState.bBank_Ch_Remap);
  controller->Nand().MarkFactoryBad(1, 0, 0);
  AP_INIState.bChiprevision = 2;
  ASSERT_TRUE(PROC_GetLoaderBlock(kPort, buffer_.data(), buffer_.size()));
  EXPECT_EQ(controller->JobsStarted(0x3A), 1u);
  EXPECT_EQ(AP_Instance[kPort].LdrBlkStatus[0], 0x3);
  // The raw mask 0xE says that blocks 1, 2 and 3 are usable. The choice keeps the two lowest,
  // which gives 0x6 and the block numbers 1 and 2.
  EXPECT_EQ(AP_Instance[kPort].LdrBlkStatus[8], 0x6) << "block 0 of channel 1 is bad";
  EXPECT_EQ(AP_Instance[kPort].RawLdrBlkStatus[8], 0xE);
  EXPECT_EQ(gPortLoaderFacts[kPort].dieLoaderBlocks[8], (std::array<uint16_t, 2>{1, 2}));
  EXPECT_EQ(AP_Instance[kPort].ucLoaderBlockNum, 2);

  // With this flag the fall-back is not allowed: the call fails, and the job count stays at the
  // one start from before.
  AP_INIState.enLaterToEarly = 1;
  EXPECT_FALSE(PROC_GetLoaderBlock(kPort, buffer_.data(), buffer_.size()));
  EXPECT_EQ(controller->JobsStarted(0x3A), 1u) << "inherit needs the blocks found on flash";
}

TEST_F(LoaderBlocksTest, FirmwareRecognitionIsKeptPerPort) {
  // A page of 0 means that no firmware text is written. The last two cases then differ only in
  // forceRdt, which turns "nothing found" from a failure into sorting firmware.
  struct Case {
    const char* what;
    uint16_t page;
    size_t offset;
    const char* text;
    uint8_t forceRdt;
    bool ok;
    uint8_t kind;
  };
  const Case cases[] = {
      {"system firmware", 50, 720, "TZSSD", 0, true, FW_INHERIT_SYSTEM},
      {"sorting firmware", 57, 768, "RDT", 0, true, FW_INHERIT_SORTING},
      {"nothing readable", 0, 0, "", 0, false, FW_INHERIT_NONE},
      {"nothing readable, sorting forced", 0, 0, "", 1, true, FW_INHERIT_SORTING},
  };
  for (const Case& c : cases) {
    auto controller = PlugPreformat();
    LoaderPagesOn(controller->Nand(), {0, 1});
    if (c.page) MarkFirmware(controller->Nand(), c.page, c.offset, c.text);
    AP_INIState.enAutoInherit = 1;
    AP_INIState.bForceInheritRDT = c.forceRdt;
    // Gives the neighbouring port a finding of its own, which must survive this port's search. The
    // result belongs in gPortLoaderFacts[kPort] and not in the shared setting.
    gPortLoaderFacts[kPort + 1].bFWInheritResult = FW_INHERIT_SYSTEM;
    EXPECT_EQ(PROC_GetLoaderBlock(kPort, buffer_.data(), buffer_.size()), c.ok) << c.what;
    EXPECT_EQ(gPortLoaderFacts[kPort].bFWInheritResult, c.kind) << c.what;
    EXPECT_EQ(gPortLoaderFacts[kPort + 1].bFWInheritResult, FW_INHERIT_SYSTEM) << c.what << ": another port's drive";
    EXPECT_EQ(AP_INIState.bFWInheritResult, 0x5A) << c.what << ": no shared value";
  }
}

TEST_F(LoaderBlocksTest, ShortageMessageGoesThroughTheDialogsUnlessStopping) {
  auto controller = PlugPreformat();
  LoaderPagesOn(controller->Nand(), {0});
  AP_INIState.enAutoInherit = 1;
  AP_INIState.bForceInheritRDT = 1;
  // Two blocks on each of four dies make 8. Channel 0 has just block 0 left after the three marks
  // below, so the count is 1 + 2 + 2 + 2 = 7 and falls short by one.
  AP_INIState.bCB_Threshold = 8;
  AP_INIState.bChiprevision = 2;
  controller->Nand().MarkFactoryBad(0, 0, 1);
  controller->Nand().MarkFactoryBad(0, 0, 2);
  controller->Nand().MarkFactoryBad(0, 0, 3);
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectMessage(platform::MessageKind::Warning, "",
                          "Port(8)Code block not enougth, Threshold =8 > CB_Count = 7");
    EXPECT_FALSE(PROC_GetLoaderBlock(kPort, buffer_.data(), buffer_.size()));
  }
  std::stop_source stop;
  SetPortStop(kPort, stop.get_token());
  // The stop is requested before the call, so the same shortage must fail without a message. The
  // second dialog script expects none.
  stop.request_stop();
  ScriptedDialogs none;
  EXPECT_FALSE(PROC_GetLoaderBlock(kPort, buffer_.data(), buffer_.size()));
}

TEST_F(LoaderBlocksTest, CheckModeRereadsTheChosenBlocks) {
  auto controller = PlugPreformat();
  // The signed blocks are 1 and 2, the same pair the program will choose once block 0 is bad, so
  // the later reread finds a loader page on both.
  LoaderPagesOn(controller->Nand(), {1, 2});
  AP_INIState.enAutoInherit = 1;
  AP_INIState.bForceInheritRDT = 1;
  AP_INIState.bChiprevision = 2;
  // program 6 reports what is not bad, so the choice is 0x3; make block 0 bad to land on 1 and 2
  for (uint8_t ch = 0; ch < 4; ++ch) controller->Nand().MarkFactoryBad(ch, 0, 0);
  ASSERT_TRUE(PROC_GetLoaderBlock(kPort, buffer_.data(), buffer_.size()));
  EXPECT_EQ(AP_Instance[kPort].LdrBlkStatus[0], 0x6);
  // With false as the last argument the search rereads the blocks chosen before, so
  // PROC_GetLoaderBlock has to run first.
  EXPECT_TRUE(VP_SearchCodeBlock(kPort, buffer_.data(), 4 * kPageBytes, false));
  for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(buffer_[ch * 8], 0x6) << ch;
  controller->Nand().Erase(3, 0, 1);
  controller->Nand().Erase(3, 0, 2);
  // The call still succeeds after channel 3 lost both blocks. The loss shows only in that die's
  // mask, so callers have to check the masks and not just the return value.
  EXPECT_TRUE(VP_SearchCodeBlock(kPort, buffer_.data(), 4 * kPageBytes, false));
  EXPECT_EQ(buffer_[3 * 8], 0x0) << "an erased die no longer counts";
}

}  // namespace
