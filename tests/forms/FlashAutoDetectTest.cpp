// "Auto Detect" pressed on the real window over a simulated production
// drive: the detected part chosen in the real choice window, the geometry
// and LUN grid taken over; a bad report, a silent drive, no drive and no
// checked drive each leave the window ready and the part as it was.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include "../SyntheticImages.h"
#include "CapturedLog.h"
#include "RecordingDialogs.h"
#include "RunWindowFixture.h"
#include "forms/settings/FlashDetectInfoWindow.h"
#include "forms/settings/FlashSettingPage.h"
#include "sim/FlashDetectPages.h"
#include "sim/ProductionPrograms.h"

namespace {

std::string DetectFixtureZarodu() {
  std::ifstream in(PELTRIX_TEST_DATA "/flashlist/ZARODU.ini", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Ends the test program, saying why, once it holds `extra` bytes more than
// when made: a window that reads a device without end fails its test at
// once, before it takes the machine's memory.
class MemoryCeiling {
 public:
  explicit MemoryCeiling(size_t extra)
      : limit_(Resident() + extra), watch_([this](std::stop_token stop) {
          while (!stop.stop_requested()) {
            if (Resident() > limit_) {
              std::fputs("The test's memory grew without end: the window reads something that never ends\n", stderr);
              std::abort();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}

 private:
  static size_t Resident() {
    size_t pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
  }
  const size_t limit_;
  std::jthread watch_;
};

// N18A4T of the fixture's flash list (Alpha, second part, two LUNs).
constexpr const char* kDetectWorld =
    "roothub 1 0000:00:14.0 2.00 2\ndrive 1-1 production flashid=2CB47832AA01 flashmodel=N18A256GQLX\n";

class FlashAutoDetectTest : public RunWindowTest {
 protected:
  void SetUp() override {
    RunWindowTest::SetUp();
    WriteFile("ZARODU.ini", DetectFixtureZarodu());
    synthetic::WriteBytes(folder_.path() / "GDP.bin", synthetic::GdpImage());
    choice_ = std::make_unique<TFlashDetectInfoForm>();
    platform::SetClockSpeedup(50);
  }
  void TearDown() override {
    choice_.reset();
    bUIReady = 0;
    tbl_FlashSelectedNum = 0;
    RunWindowTest::TearDown();
  }
  std::string Log() { return log_.Text(); }
  static sim::ProductionController& Drive() {
    return static_cast<sim::ProductionController&>(sim::FindSimDrive("sim:sdb")->Controller());
  }
  void Ready(TMainForm& form, const std::string& world = kDetectWorld) {
    UseWorld(form, world, 1);
    form.PortCheckBox[0]->setChecked(true);
    bUIReady = 1;  // as after the window's show
  }
  // Presses the button; the choice window, once it is up, is seen by
  // `look` and closed with the part it preselected.
  void Press(TMainForm& form, const std::function<void(TFlashDetectInfoForm&)>& look = {}) {
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [this, &look] {
      if (!choice_->isVisible()) return;
      if (look) look(*choice_);
      choice_->findChild<QPushButton*>("CloseButton")->click();
    });
    closer.start(5);
    Button(form)->click();
  }
  static QPushButton* Button(TMainForm& form) { return form.findChild<QPushButton*>("FlashAutoDetectButton"); }
  static std::string UniName() { return std::string(AP_INIState.FlashUniName, strnlen(AP_INIState.FlashUniName, 32)); }
  void ExpectWindowReady(TMainForm& form) {
    EXPECT_TRUE(Button(form)->isEnabled());
    EXPECT_EQ(bUIReady.load(), 1);
    EXPECT_EQ(g_InitDome.load(), 1);
  }

  CapturedLog log_;
  std::unique_ptr<TFlashDetectInfoForm> choice_;
};

TEST_F(FlashAutoDetectTest, DetectsThePartAndTheGeometry) {
  TMainForm form;
  Ready(form);
  ASSERT_TRUE(Button(form));
  EXPECT_EQ(Button(form)->text(), "Auto Detect");
  EXPECT_EQ(UniName(), "B27A8T");
  RecordingDialogs dialogs;
  Press(form);
  EXPECT_EQ(dialogs.Count("Not found, please check your flash list!"), 0u);
  EXPECT_EQ(tbl_FlashSelectedNum, 1);
  EXPECT_EQ(tbl_FlashVendorIndex[0], 0);
  EXPECT_EQ(tbl_FlashCodeIndex[0], 1);
  EXPECT_EQ(std::string(sFlashPartNumber, 11), "N18A256GQLX");
  EXPECT_EQ(UniName(), "N18A4T") << "the preselected candidate applied";
  EXPECT_EQ(AP_INIState.Channel, 4);
  EXPECT_EQ(AP_INIState.Bank, 1);
  EXPECT_EQ(AP_INIState.FwBankSet[0], 0);
  EXPECT_EQ(AP_INIState.FwBankSet[1], 0xFF);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(AP_INIState.bLunMap[c][0], 2) << c;
    EXPECT_TRUE(form.LunCheck[c][0][1]->isChecked()) << c;
    EXPECT_FALSE(form.LunCheck[c][0][2]->isChecked()) << c;
    EXPECT_FALSE(form.LunCheck[c][1][0]->isEnabled()) << c;
  }
  for (uint8_t i = 0; i < 8; ++i) EXPECT_EQ(AP_Flash.abBankToCE[i], i);
  EXPECT_EQ(form.findChild<QComboBox*>("FlashChannelComboBox")->currentIndex(), 3);
  EXPECT_EQ(form.findChild<QComboBox*>("FlashBankComboBox")->currentIndex(), 0);
  EXPECT_EQ(Drive().CurrentMode(), sim::Mode::Gdp) << "the drive is left in GDP";
  ExpectWindowReady(form);
  const std::string log = Log();
  const size_t start = log.find("################  Flash AutoDetectButtonClick \n");
  const size_t end = log.find("[End] ################  Flash AutoDetectButtonClick \n");
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  EXPECT_LT(log.find("indix1 Lun = 2 \n"), log.find("FlashBINType = N18A     bOPCmdType = 5 \n"));
}

// A model that reads as markup naming an image in a device that never ends
// (0xA0 as the space) is shown as the text it is, and the detect goes on.
TEST_F(FlashAutoDetectTest, AModelThatLooksLikeMarkupIsShownAsText) {
  const std::string model = "<img\xA0src=/dev/zero>";
  const MemoryCeiling ceiling(size_t{1} << 30);
  TMainForm form;
  Ready(form, "roothub 1 0000:00:14.0 2.00 2\ndrive 1-1 production flashid=2CB47832AA01 flashmodel=" + model + "\n");
  QString shown;
  Qt::TextFormat format = Qt::AutoText;
  RecordingDialogs dialogs;
  Press(form, [&](TFlashDetectInfoForm& choice) {
    auto* label = choice.findChild<QLabel*>("FlashPartNumberLabel");
    format = label->textFormat();
    (void)label->grab();  // drawn as the operator sees it
    shown = label->text();
  });
  EXPECT_EQ(shown.trimmed(), QString::fromLatin1(model.c_str()));
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_EQ(UniName(), "N18A4T") << "the detect ran to its end";
  ExpectWindowReady(form);
}

TEST_F(FlashAutoDetectTest, ABadReportChangesNothing) {
  TMainForm form;
  Ready(form);
  std::vector<uint8_t> report(512, 0);
  report[7] = 6;  // six channels
  report[8] = 1;
  Drive().SetReply(sim::kFlashModuleOpcode, report);
  const uint8_t channel = AP_INIState.Channel, luns = AP_INIState.bLunMap[0][0];
  RecordingDialogs dialogs;
  Press(form);
  ASSERT_FALSE(dialogs.messages.empty());
  EXPECT_NE(dialogs.messages.back().find("cannot be used; nothing was changed"), std::string::npos);
  EXPECT_EQ(AP_INIState.Channel, channel);
  EXPECT_EQ(AP_INIState.bLunMap[0][0], luns);
  EXPECT_EQ(UniName(), "B27A8T");
  EXPECT_FALSE(choice_->isVisible());
  ExpectWindowReady(form);
}

TEST_F(FlashAutoDetectTest, ASilentDriveEndsTheDetectQuietly) {
  TMainForm form;
  Ready(form);
  sim::FindSimDrive("sim:sdb")->InjectFault(sim::Fault::TransportError, 100000);
  const uint8_t channel = AP_INIState.Channel;
  RecordingDialogs dialogs;
  Press(form);
  EXPECT_NE(Log().find("LoadGDP Fail\n"), std::string::npos);
  EXPECT_EQ(dialogs.Count("Not found, please check your flash list!"), 0u) << "device failures are only logged";
  EXPECT_EQ(AP_INIState.Channel, channel);
  EXPECT_EQ(UniName(), "B27A8T");
  ExpectWindowReady(form);
}

TEST_F(FlashAutoDetectTest, StopEndsTheDetectWithNothingChanged) {
  TMainForm form;
  Ready(form);
  const uint8_t channel = AP_INIState.Channel;
  RecordingDialogs dialogs;
  // Stop is pressed while the drive answers the detect's first command, and
  // that command waits for it: the detect meets the stop at the same point
  // however busy the machine is.
  const std::shared_ptr<sim::SimDrive> drive = sim::FindSimDrive("sim:sdb");
  std::atomic<bool> pressed{false};
  drive->SetCommandHook([&form, &pressed](const platform::ScsiCommand&, std::stop_token stop) {
    if (pressed.exchange(true)) return;
    QMetaObject::invokeMethod(&form, [&form] { form.StopButtonClick(); }, Qt::QueuedConnection);
    for (int i = 0; i < 10000 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  Press(form);
  drive->SetCommandHook({});
  EXPECT_NE(Log().find("######### - Flash auto-detect stopped\n"), std::string::npos);
  EXPECT_EQ(Log().find("VP_PROC_ReadFlashModule"), std::string::npos);
  EXPECT_EQ(dialogs.Count("Not found, please check your flash list!"), 0u) << "the detect ended at the stop";
  EXPECT_EQ(AP_INIState.Channel, channel);
  EXPECT_EQ(UniName(), "B27A8T");
  ExpectWindowReady(form);
  Press(form);  // the next press runs through
  EXPECT_EQ(UniName(), "N18A4T");
}

TEST_F(FlashAutoDetectTest, NoDriveOrNoCheckedDrive) {
  TMainForm form;
  Ready(form);
  {
    const int32_t connected = g_nPortConnectedNum;
    g_nPortConnectedNum = 0;
    bUIReady = 0;
    ScriptedDialogs dialogs;
    dialogs.ExpectMessage(platform::MessageKind::Plain, "", "No connected device for detecting!!");
    Button(form)->click();
    EXPECT_EQ(bUIReady.load(), 0) << "nothing changes";
    g_nPortConnectedNum = connected;
  }
  form.PortCheckBox[0]->setChecked(false);
  AP_Flash.bNandType = 3;
  RecordingDialogs dialogs;
  Press(form);
  EXPECT_EQ(dialogs.Count("Not found, please check your flash list!"), 1u);
  EXPECT_EQ(AP_Flash.bNandType, 0);
  EXPECT_EQ(UniName(), "B27A8T");
  EXPECT_EQ(Log().find("Load GDP ! Port"), std::string::npos) << "no device command";
  ExpectWindowReady(form);
}

TEST_F(FlashAutoDetectTest, ACloseDuringTheDetectWaitsForItsEnd) {
  TMainForm form;
  Ready(form);
  QTimer closer;  // the choice window closed with the part it preselected
  QObject::connect(&closer, &QTimer::timeout, [this] {
    if (choice_->isVisible()) choice_->findChild<QPushButton*>("CloseButton")->click();
  });
  closer.start(5);
  CloseDuringWork close(form, [&form] { return !Button(form)->isEnabled(); });
  RecordingDialogs dialogs;
  QTest::mouseClick(Button(form), Qt::LeftButton, {}, Button(form)->rect().center());
  close.ExpectHeldThenCarriedOut();
  EXPECT_EQ(UniName(), "N18A4T") << "the detect ran to its end";
}

}  // namespace
