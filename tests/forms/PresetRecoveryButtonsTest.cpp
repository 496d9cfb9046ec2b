// "K 2" and "K 3" pressed on the real window over simulated drives: the
// settings copy and the firmware image come back from the drives' code
// blocks into ZARODU.ini and the system firmware file (the files they
// replace kept as .bak), the tool switches to RIR and START runs once; a
// page that fails leaves both files as they were and starts nothing.
#include <QToolButton>
#include <QtTest/QTest>
#include <mutex>

#include "EventWait.h"
#include "../OtherUser.h"
#include "../SyntheticImages.h"
#include "RecordingDialogs.h"
#include "RunWindowFixture.h"
#include "SortedPart.h"
#include "forms/main/MainFormShow.h"
#include "forms/main/SortingBusy.h"
#include "platform/DebugOutput.h"
#include "platform/Paths.h"
#include "settings/ApIniState.h"
#include "settings/ApParam.h"
#include "sim/PresetCodeBlock.h"
#include "sim/SysFwTables.h"
#include "tables/FileChecks.h"

namespace {

namespace fs = std::filesystem;

class PresetRecoveryButtonsTest : public RunWindowTest {
 protected:
  void SetUp() override {
    RunWindowTest::SetUp();
    platform::SetClockSpeedup(1000);
    platform::SetDebugOutputSink([this](std::string_view line) {
      std::lock_guard lock(logMutex_);
      log_ += line;
    });
    // No save at the end of the run: the files are as the click left them.
    WriteSettings("EnK1K2K3=1\r\nToolMode=1\r\nAutoSaveIni=0\r\n");
  }
  void TearDown() override {
    platform::SetDebugOutputSink({});
    RunWindowTest::TearDown();
  }
  static constexpr char kStart[] = "===Execute ButtonClick=== , ToolMode(0)";
  // START pressed in tool mode RIR.
  size_t StartsLogged() {
    std::lock_guard lock(logMutex_);
    size_t n = 0;
    for (size_t at = log_.find(kStart); at != std::string::npos; at = log_.find(kStart, at + 1)) ++n;
    return n;
  }
  static void UseProductionPart() {
    UseSortedProductionPart();
    std::memcpy(AP_Flash.sLdbkBlocksSig, "LDBK BLOCKS V00", 16);
  }
  // Port 1's drive in `first`, port 2's in `second`, on the production part.
  void TwoDrives(TMainForm& form, sim::Mode first, sim::Mode second) {
    FormShow(form);  // the show rules bring the K buttons with EnK1K2K3
    UseWorld(form, "roothub 1 0000:00:14.0 2.00 2\ndrive 1-1 production\ndrive 1-2 production\n", 2);
    UseProductionPart();
    ProductionControllerOn(0)->SetMode(first);
    ProductionControllerOn(1)->SetMode(second);
    fs::create_directories(folder_ / "SYS");
  }
  // The sorting firmware's code block 0 of channel 0 on the port's drive.
  void PutSortingPreset(int port) {
    ASSERT_TRUE(sim::WriteSortingPresetBlock(ProductionControllerOn(port)->Nand(), {0, 0, 0, DriveSettings(), image_}));
  }
  // The drive's settings copy: the file on disk with one key changed.
  std::string DriveSettings() {
    // The tool's text as a download stores it: lines end in LF.
    std::string text;
    for (char c : ReadFile("ZARODU.ini"))
      if (c != '\r') text += c;
    return text + "PresetMark=42\n";
  }
  static void Click(TMainForm& form, const char* name) {
    auto* button = form.findChild<QToolButton*>(name);
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->isEnabled()) << name;
    button->click();
  }
  static std::string Firmware(const char* suffix = "") {
    std::ifstream in(AP_Param.sSysBin.string() + suffix, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

  const std::vector<uint8_t> image_ = synthetic::Pattern(3 * 8192 + 11, 7);
  std::mutex logMutex_;
  std::string log_;
};

TEST_F(PresetRecoveryButtonsTest, K2LoadsTheFirstSortingDriveAndStartsRir) {
  TMainForm form;
  TwoDrives(form, sim::Mode::Rdt, sim::Mode::System);
  const std::string settingsBefore = ReadFile("ZARODU.ini");
  PutSortingPreset(0);
  RecordingDialogs dialogs;
  Click(form, "K2_Btn");
  EXPECT_EQ(dialogs.Count("Please transform to RDT mode !!"), 1u) << "port 2 runs the system firmware";
  EXPECT_NE(ReadFile("ZARODU.ini").find("PresetMark=42"), std::string::npos);
  EXPECT_EQ(ReadFile("ZARODU.ini.bak"), settingsBefore);
  EXPECT_TRUE(Firmware() == Bytes(image_)) << Firmware().size() << " bytes";
  EXPECT_EQ(StartsLogged(), 1u);

  // Again, over a firmware file of the name the loaded settings give: it is kept.
  std::ofstream(AP_Param.sSysBin, std::ios::binary) << "old firmware";
  UseProductionPart();  // the click's geometry, as the first click had it
  Click(form, "K2_Btn");
  EXPECT_EQ(Firmware(".bak"), "old firmware");
  EXPECT_TRUE(Firmware() == Bytes(image_)) << Firmware().size() << " bytes";
  EXPECT_EQ(StartsLogged(), 2u);
}

TEST_F(PresetRecoveryButtonsTest, AFailedPageLeavesBothFilesAndStartsNothing) {
  TMainForm form;
  TwoDrives(form, sim::Mode::Rdt, sim::Mode::Rdt);
  const std::string settingsBefore = ReadFile("ZARODU.ini");
  PutSortingPreset(0);
  // The second drive carries a whole copy, but a failed page ends the click.
  PutSortingPreset(1);
  ProductionControllerOn(0)->SetPageFault(0, 0, 13, sim::ControllerModes::PageFault::ReadCommandFails);
  RecordingDialogs dialogs;
  Click(form, "K2_Btn");
  EXPECT_EQ(dialogs.messages,
            std::vector<std::string>{
                "A firmware page could not be read: page 13 of block 0 (channel 0, bank 0). Nothing was loaded."});
  EXPECT_EQ(ReadFile("ZARODU.ini"), settingsBefore);
  EXPECT_FALSE(fs::exists(folder_ / "ZARODU.ini.bak"));
  EXPECT_TRUE(fs::is_empty(folder_ / "SYS")) << "no firmware file written";
  EXPECT_EQ(StartsLogged(), 0u);
}

// SYS as another user's link: the image would land in a folder of their
// choosing, so it is written nowhere, the box says why and nothing starts.
TEST_F(PresetRecoveryButtonsTest, NoImageGoesWhereAnotherUsersLinkLeads) {
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot;
  TMainForm form;
  TwoDrives(form, sim::Mode::Rdt, sim::Mode::System);
  const fs::path closed = folder_ / "closed";
  fs::create_directories(closed);
  ::chmod(closed.c_str(), 0700);
  fs::remove(folder_ / "SYS");
  ASSERT_EQ(::symlink(closed.c_str(), (folder_ / "SYS").c_str()), 0);
  ASSERT_EQ(::lchown((folder_ / "SYS").c_str(), other_user::kUid, other_user::kUid), 0);
  PutSortingPreset(0);
  RecordingDialogs dialogs;
  Click(form, "K2_Btn");
  ASSERT_FALSE(dialogs.messages.empty());
  const std::string& told = dialogs.messages.back();
  EXPECT_NE(told.find(platform::Quoted(AP_Param.sSysBin) + " is not written: another local user could choose"),
            std::string::npos)
      << told;
  EXPECT_NE(told.find("the link " + platform::Quoted(folder_ / "SYS") + " on its way belongs to user 1234"),
            std::string::npos)
      << told;
  EXPECT_TRUE(fs::is_empty(closed));
  EXPECT_EQ(StartsLogged(), 0u);
}

TEST_F(PresetRecoveryButtonsTest, K3LoadsTheSystemDriveAndStartsRir) {
  TMainForm form;
  TwoDrives(form, sim::Mode::System, sim::Mode::Rdt);
  auto drive = ProductionControllerOn(0);
  const std::vector<uint8_t> first = synthetic::Pattern(4096 + 2 * 8192 + 9, 4), last = synthetic::Pattern(9000, 5);
  ASSERT_TRUE(sim::WriteSystemPresetBlock(drive->Nand(), {0, 0, 0, DriveSettings(), first}));
  ASSERT_TRUE(sim::WriteSystemPresetBlock(drive->Nand(), {0, 0, 1, DriveSettings(), last}));
  sim::SysInfoPageLayout info;
  info.loaderMap[0] = 0x3;
  drive->SetSysInfoPage(sim::MakeSysInfoPage(info));
  RecordingDialogs dialogs;
  Click(form, "K3_Btn");
  EXPECT_EQ(dialogs.Count("Please transform to SYS mode !!"), 1u) << "port 2 runs the sorting firmware";
  EXPECT_NE(ReadFile("ZARODU.ini").find("PresetMark=42"), std::string::npos);
  EXPECT_TRUE(Firmware() == Bytes(last)) << Firmware().size() << " bytes: the second loader block's image stays";
  EXPECT_EQ(StartsLogged(), 1u);
}

TEST_F(PresetRecoveryButtonsTest, NothingBeforeStartUpEndsOrWhileTheDrivesAreBusy) {
  TMainForm form;
  TwoDrives(form, sim::Mode::Rdt, sim::Mode::System);
  PutSortingPreset(0);
  const std::string settingsBefore = ReadFile("ZARODU.ini");
  RecordingDialogs dialogs;
  g_InitDome = 0;
  form.K2_BtnClick();
  g_InitDome = 1;
  {
    const SortingBusy busy(form);
    form.K2_BtnClick();
  }
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(ReadFile("ZARODU.ini"), settingsBefore);
  EXPECT_EQ(StartsLogged(), 0u);
}

// A close asked for during the walk is carried out when the click's work,
// the run it starts included, has ended.
TEST_F(PresetRecoveryButtonsTest, ACloseDuringK2OrK3WaitsForTheirEnd) {
  TMainForm form;
  TwoDrives(form, sim::Mode::Rdt, sim::Mode::System);
  for (const char* name : {"K2_Btn", "K3_Btn"}) {
    SCOPED_TRACE(name);
    auto* button = form.findChild<QToolButton*>(name);
    ASSERT_TRUE(button && button->isEnabled());
    // The run the button before started has ended: none starts over a run.
    ASSERT_TRUE(event_wait::WaitFor([&form] { return !form.bRunning && !form.bExecuting; }, std::chrono::seconds(60)))
        << "the run the button before started did not end";
    CloseDuringWork close(form, [&form] { return SortingBusy::Active(form); });
    {
      RecordingDialogs dialogs;  // the drive in the other firmware is told
      // The walk's wait for the drives to settle lasts 300 ms, so the
      // window waits for it on a busy machine too; the run after it at the
      // test's pace.
      platform::SetClockSpeedup(10);
      QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
      platform::SetClockSpeedup(1000);
    }
    close.ExpectHeldThenCarriedOut();
  }
}

}  // namespace
