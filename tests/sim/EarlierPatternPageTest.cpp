// The earlier edition's sorting pattern page: its read-retry table and
// shift-read counts come from the part's built-in table or its BIN file,
// chosen before and after the head; the page written to a simulated drive
// reads back equal to a rebuilt one.
#include <gtest/gtest.h>

#include <filesystem>

#include "DownloadFixture.h"
#include "ScriptedDialogs.h"
#include "QVLib/channel/PortWait.h"
#include "QVLib/procedures/PatternPage.h"
#include "settings/Edition.h"
#include "tables/ImageRecords.h"
#include "tables/RetryTableData.h"

namespace {

// Builds pages under the earlier edition, with the retry table files copied into the test's own
// folder. Edition and sorting parameters are global, so TearDown has to put both back or later
// tests would run with them.
class EarlierPatternPageTest : public DownloadPortTest {
 protected:
  void SetUp() override {
    DownloadPortTest::SetUp();
    settings::SetEdition(settings::Edition::Earlier);
    std::filesystem::copy(std::filesystem::path(PELTRIX_TEST_DATA) / "retry", folder_.path(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    // Building a page writes its counts back into this structure, so it is saved whole before any
    // test runs.
    savedRdt_ = AP_RDT_Param;
    AP_INIState.bDRAM_DM_RATIO = 4;
    AP_INIState.dwDRAM_MCLK_FREQ = 800;
    AP_Flash.bOPCmdType = 12;
    AP_FwSet.wNPU = 200;
    // 88 and 77 differ from the counts the tested tables give, so a test can tell whether a build
    // has overwritten them.
    AP_RDT_Param.bTLCShiftReadCnt = 88;
    AP_RDT_Param.bSLCShiftReadCnt = 77;
  }
  void TearDown() override {
    AP_RDT_Param = savedRdt_;
    settings::SetEdition(settings::Edition::Current);
    DownloadPortTest::TearDown();
  }
  // Selects the part whose table the next build uses. For a table read from a file, the type is
  // also the number ending its name, as in mem_2 for type 2.
  static void Part(uint8_t vendor, const char* name, uint8_t type, uint8_t index) {
    AP_Flash.bFlashVendor = vendor;
    SetFieldText(AP_INIState.FlashUniName, name);
    AP_RDT_Param.Retrytype = type;
    AP_RDT_Param.RetryTableIndex = index;
  }
  // The table area is the 2048 bytes from offset 1024 up to 3071.
  std::vector<uint8_t> Table() const { return {buffer_.begin() + 1024, buffer_.begin() + 3072}; }

  AP_RDT_Param_t savedRdt_;
};

TEST_F(EarlierPatternPageTest, HeadCarriesTheCountsAndTheTableSurvivesIt) {
  Part(0, "N18A", 1, 1);
  ASSERT_TRUE(BuildPatternPage(kPort, "0123456789", buffer_));
  EXPECT_EQ(std::memcmp(buffer_.data(), "SORT", 4), 0);
  EXPECT_EQ(buffer_[121], 10) << "the DAZ table's rows";
  EXPECT_EQ(buffer_[122], 0);
  EXPECT_EQ(buffer_[148], 1);
  // Bytes the built-in table does not reach stay 0xAA, so the whole area is compared and not just
  // the table's own bytes.
  std::vector<uint8_t> expected(2048, 0xAA);
  const BuiltInRetryTable& daz = *N18ARetryTable(1);
  std::copy(daz.bytes.begin(), daz.bytes.end(), expected.begin());
  EXPECT_TRUE(Table() == expected) << "the second choice puts the table back over the head's fill";
  EXPECT_EQ(AP_RDT_Param.bTLCShiftReadCnt, 10) << "the next save writes the counts the page carries";
  EXPECT_EQ(AP_RDT_Param.bSLCShiftReadCnt, 0);

  settings::SetEdition(settings::Edition::Current);
  // A count of 5 cannot be confused with the 10 rows of the table built before.
  AP_RDT_Param.bTLCShiftReadCnt = 5;
  ASSERT_TRUE(BuildPatternPage(kPort, "0123456789", buffer_));
  EXPECT_EQ(buffer_[121], 5) << "the current edition copies its loaded table and counts";
  EXPECT_EQ(AP_RDT_Param.bTLCShiftReadCnt, 5);
}

TEST_F(EarlierPatternPageTest, MissingTableFileFailsThePageWithOneBox) {
  Part(2, "BIC2", 2, 0);
  // The path is made from settings: command type 5 becomes 005 in folder and file name, and wNPU
  // 200 gives the 200.
  AP_Flash.bOPCmdType = 5;
  ScriptedDialogs dialogs;
  const std::string path = (folder_.path() / "BIN/BIC2/005_200/BIC2_005_mem_2.bin").string();
  dialogs.ExpectError("The \"" + path + "\" file cann't be found!\n");
  EXPECT_FALSE(BuildPatternPage(kPort, "0123456789", buffer_));
  EXPECT_EQ(AP_RDT_Param.bTLCShiftReadCnt, 88) << "nothing is committed";
  EXPECT_EQ(AP_RDT_Param.bSLCShiftReadCnt, 77);
}

TEST_F(EarlierPatternPageTest, StoppingPortShowsNoBox) {
  Part(0, "N18A", 1, 4);  // TestM16: rows not at hand
  ScriptedDialogs dialogs;  // expects no box
  std::stop_source stop;
  // The stop is requested before the build, which still fails but must do so silently.
  stop.request_stop();
  SetPortStop(kPort, stop.get_token());
  EXPECT_FALSE(BuildPatternPage(kPort, "0123456789", buffer_));
  // Replaces the stopped token with an empty one, so that later work on this port is not taken as
  // stopping.
  SetPortStop(kPort, {});
}

TEST_F(EarlierPatternPageTest, WrittenPageReadsBackAsTheRebuiltOne) {
  PlugDownload();
  Part(0, "B17A", 1, 0);
  ASSERT_TRUE(VP_WritePatternPage(kPort, "0123456789", buffer_));
  // Clearing the buffer makes the count checked below come from the page the check rebuilds, not
  // from the one just written.
  std::fill(buffer_.begin(), buffer_.end(), 0);
  EXPECT_TRUE(VP_CheckPatternPage(kPort, "0123456789", buffer_));
  EXPECT_EQ(buffer_[121], 4) << "three rows of the file and the zero row";
  EXPECT_EQ(std::filesystem::path(AP_Param.ExRetrytable).filename(), "B17A_012_mem_1.bin");
}

}  // namespace
