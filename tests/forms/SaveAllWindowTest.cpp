// "Save All Disk Result" through the main window over two simulated drives:
// one running the sorting firmware with its result blocks, one in the system
// firmware that the walk passes over.
#include <QProgressBar>
#include <QPushButton>
#include <QtTest/QTest>
#include <cstring>
#include <filesystem>

#include "RunWindowFixture.h"
#include "SortedPart.h"
#include "forms/main/SortingBusy.h"
#include "platform/WriteFaults.h"
#include "settings/RDTParam.h"
#include "sim/ProductionPrograms.h"
#include "sim/SortResultBlocks.h"
#include "tables/SortResultPages.h"

namespace {

namespace fs = std::filesystem;

class SaveAllWindowTest : public RunWindowTest {
 protected:
  static std::shared_ptr<sim::ProductionController> Drive(const std::string& path) {
    return std::static_pointer_cast<sim::ProductionController>(
        std::shared_ptr<sim::ControllerModel>(sim::FindSimDrive(path), &sim::FindSimDrive(path)->Controller()));
  }
  void TwoDrives(TMainForm& form, void (*edit)(sim::SortDieDescription&) = nullptr) {
    UseWorld(form, "roothub 1 0000:00:14.0 2.00 2\ndrive 1-1 production\ndrive 1-2 production\n", 2);
    UseSortedProductionPart();
    std::memset(AP_RDT_Param.wRsltBlk, 0, sizeof AP_RDT_Param.wRsltBlk);
    for (int port = 0; port < 2; ++port) {
      auto drive = Drive(port == 0 ? "sim:sdb" : "sim:sdc");
      for (uint8_t ch = 0; ch < 4; ++ch) {
        sim::SortDieDescription d = PassingSortDie(ch);
        d.whole.serial = "WIN" + std::to_string(port);
        d.dieInfo.assign(4, sim::SortDieInfoRecord{});  // one record per tag die
        if (edit) edit(d);
        ASSERT_TRUE(sim::WriteSortDie(drive->Nand(), d));
        AP_RDT_Param.wRsltBlk[port][ch][0] = d.block;
      }
      drive->SetMode(port == 0 ? sim::Mode::Rdt : sim::Mode::System);
    }
  }
  std::vector<std::string> PortFolders() const {
    std::vector<std::string> names;
    const fs::path root = folder_ / "Sorting_Log";
    if (fs::exists(root))
      for (const auto& e : fs::directory_iterator(root)) names.push_back(e.path().filename().string());
    return names;
  }
};

TEST_F(SaveAllWindowTest, ButtonSavesTheSortingDriveAndComesBack) {
  TMainForm form;
  TwoDrives(form);
  auto* button = form.findChild<QPushButton*>("Get_SaveAllSR_Btn");
  ASSERT_TRUE(button);
  button->setEnabled(true);  // as a scan that judged a drive leaves it
  button->click();
  EXPECT_EQ(PortFolders(), std::vector<std::string>{"1213_093015_Port01_WIN0"});
  const fs::path logs = folder_ / "Sorting_Log" / "1213_093015_Port01_WIN0" / "Sorting_OK" / "SortingLog_OK";
  size_t dieLogs = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(logs)) ++dieLogs;
  EXPECT_EQ(dieLogs, 4u);
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(form.findChild<QProgressBar*>("Get_easySR_CGauge")->value(), 100);
  EXPECT_TRUE(form.findChild<QPushButton*>("ExecuteButton")->isEnabled()) << "START back after the walk";
}

// A full disk: the click ends with an "Error" box naming the tree's folder
// and the reason, and no tree is left that could pass for whole.
TEST_F(SaveAllWindowTest, FullDiskEndsWithAnErrorBoxNamingTheFolder) {
  TMainForm form;
  form.show();
  TwoDrives(form);
  auto* button = form.findChild<QPushButton*>("Get_SaveAllSR_Btn");
  button->setEnabled(true);  // as a scan that judged a drive leaves it
  const std::string drive = (folder_ / "Sorting_Log" / "1213_093015_Port01_WIN0").string() + "/";
  ScriptedDialogs dialogs;
  dialogs.ExpectError("The report in \"" + drive + "\" could not be written whole.\nCannot write \"" + drive +
                      "INCOMPLETE.txt\" (write: " + std::strerror(ENOSPC) + ")");
  const platform::ScopedWriteFault full(ENOSPC, "Sorting_Log");
  QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  EXPECT_TRUE(PortFolders().empty());
  EXPECT_TRUE(button->isEnabled());
}

// A die or page the walk passed over because a page command or its status
// read failed: the click ends with a box naming the tree and what it lacks,
// and the tree keeps its marker.
struct PassedOverCase {
  const char* name;
  uint16_t page;
  sim::ControllerModes::PageFault fault;
  const char* missing;
};

const PassedOverCase kPassedOverCases[] = {
    {"status_read", tables::SORTING_DIE_INFO_PAGE_NO, sim::ControllerModes::PageFault::StatusCommandFails,
     "CH2 BK0 LUN 0: the status of page 16 of block 0x32 could not be read."},
    {"bad_block_table", tables::SORTING_BBTABLE_PAGE_NO, sim::ControllerModes::PageFault::ReadCommandFails,
     "CH2 BK0 LUN 0: page 0 of block 0x32 could not be read."},
    {"error_page", tables::SORTING_ERROR_PAGE_NO, sim::ControllerModes::PageFault::StatusCommandFails,
     "CH2 BK0 LUN 0: the status of page 3 of block 0x32 could not be read."},
};

class SaveAllPassedOverTest : public SaveAllWindowTest, public testing::WithParamInterface<PassedOverCase> {};

TEST_P(SaveAllPassedOverTest, IsToldInABox) {
  const PassedOverCase& c = GetParam();
  TMainForm form;
  form.show();
  TwoDrives(form, [](sim::SortDieDescription& d) { d.errors = {{0, d.ch, 0x1, 1, 0, 9, 0x20}}; });
  Drive("sim:sdb")->SetPageFault(2, 0, c.page, c.fault);
  auto* button = form.findChild<QPushButton*>("Get_SaveAllSR_Btn");
  button->setEnabled(true);  // as a scan that judged a drive leaves it
  const std::string drive = (folder_ / "Sorting_Log" / "1213_093015_Port01_WIN0").string() + "/";
  ScriptedDialogs dialogs;
  dialogs.ExpectMessage(platform::MessageKind::Plain, "",
                        "This sorting result is not complete: the report in \"" + drive +
                            "\" holds only what was read.\n" + c.missing);
  QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  EXPECT_TRUE(fs::exists(drive + "INCOMPLETE.txt"));
  EXPECT_TRUE(button->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Pages, SaveAllPassedOverTest, testing::ValuesIn(kPassedOverCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveAllWindowTest, RefusedWhileTheDrivesAreBusy) {
  TMainForm form;
  TwoDrives(form);
  {
    const SortingBusy busy(form);  // a scan, poll or reader at work
    form.Get_SaveAllSR_BtnClick();
  }
  EXPECT_TRUE(PortFolders().empty());
}

TEST_F(SaveAllWindowTest, ACloseDuringTheWalkWaitsForItsEnd) {
  TMainForm form;
  form.show();  // its first show's refresh before the drives are set up
  TwoDrives(form);
  auto* button = form.findChild<QPushButton*>("Get_SaveAllSR_Btn");
  button->setEnabled(true);  // as a scan that judged a drive leaves it
  CloseDuringWork close(form, [&form] { return SortingBusy::Active(form); });
  QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  close.ExpectHeldThenCarriedOut();
  EXPECT_EQ(PortFolders().size(), 1u) << "the walk was not cut short";
}

}  // namespace
