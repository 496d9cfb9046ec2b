// The current-threshold window through Tools > Set Current Thr, with a fake
// HID library in place of the system's.
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

#include "../FakeHidDevice.h"
#include "MainFormFixture.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/engineering/SetCurrentThresholdWindow.h"
#include "platform/DebugOutput.h"

namespace {

// These tests drive the current-threshold window with a fake HID device plugged in, and judge it
// by what the fake recorded, by the message boxes scripted in advance and by the captured debug
// lines. The window opens from the main form's menu and is modal, so the test's actions are queued
// on a timer beforehand and run inside the window's own event loop. SetUp builds the window after
// the base fixture, and TearDown takes things down in the opposite order.
class CurrentThresholdWindowTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    WriteSettings();
    window_ = std::make_unique<TSetCurrentThresholdForm>();  // after the application
    auto fake = std::make_unique<FakeHidDevice>();
    // The window takes ownership of the fake below, so this plain pointer is the test's way to
    // reach it and is valid only while window_ lives.
    hid_ = fake.get();
    window_->UseHidDevice(std::move(fake));
    platform::SetDebugOutputSink([this](std::string_view line) { log_ += line; });
  }
  void TearDown() override {
    // The sink writes into this fixture's log_, so it is detached before the fixture goes.
    platform::SetDebugOutputSink({});
    window_.reset();
    MainFormTest::TearDown();
  }
  // Tools > Set Current Thr; `whileShown` runs in the modal window, which
  // it closes.
  bool OpenFromMenu(TMainForm& form, const std::function<void()>& whileShown) {
    QAction* item = form.menuBar()->findChild<QMenu*>("Tools")->findChild<QAction*>("SetCurrentThreshold");
    EXPECT_NE(item, nullptr);
    bool shown = false;
    // Queued before the trigger, because trigger() does not return until the modal window closes.
    // Visibility is read first, before whileShown can change it.
    QTimer::singleShot(0, window_.get(), [&] {
      shown = window_->isVisible();
      whileShown();
      window_->close();
    });
    if (item) item->trigger();
    return shown;
  }
  TLabeledEdit* Edit(const char* name) { return window_->findChild<TLabeledEdit*>(name); }

  std::unique_ptr<TSetCurrentThresholdForm> window_;
  FakeHidDevice* hid_ = nullptr;
  std::string log_;
};

TEST_F(CurrentThresholdWindowTest, SetSendsTheEditsInOneReport) {
  TMainForm form;
  ScriptedDialogs dialogs;
  dialogs.ExpectMessage(platform::MessageKind::Plain, "", "Write data to STM32 success!");
  ASSERT_NE(Edit("Stable_UM1_NVCCLabeledEdit"), nullptr);
  EXPECT_TRUE(OpenFromMenu(form, [&] {
    Edit("Stable_UM1_NVCCLabeledEdit")->setText("0.1");
    Edit("Sorting_UM2_NVCCQLabeledEdit")->setText("250");
    window_->SetButton->click();
  }));
  ASSERT_EQ(hid_->written.size(), 1u);
  const std::vector<uint8_t>& report = hid_->written[0];
  ASSERT_EQ(report.size(), 65u);
  // Byte 0 is the report number that hidapi expects in front of the 64 data bytes. From byte 3 on
  // the currents are little-endian floats: CD CC CC 3D is 0x3DCCCCCD, the typed 0.1, and 00 00 FA
  // 43 is 500, from an edit the test left alone.
  EXPECT_EQ(std::vector<uint8_t>(report.begin(), report.begin() + 11),
            (std::vector<uint8_t>{0x00, 0xAA, 0xBB, 0xCD, 0xCC, 0xCC, 0x3D, 0x00, 0x00, 0xFA, 0x43}));
  // The typed 250 is 0x437A0000. It starts at byte 3 + 7 * 4 = 31, so it is the eighth float.
  EXPECT_EQ(std::vector<uint8_t>(report.begin() + 31, report.begin() + 35), (std::vector<uint8_t>{0x00, 0x00, 0x7A, 0x43}));
  EXPECT_NE(log_.find("Load hidapi.dll success!\n"), std::string::npos);
  EXPECT_NE(log_.find("Write data to STM32 success!\n"), std::string::npos);
  EXPECT_EQ(Edit("Stable_UM1_NVCCLabeledEdit")->text(), "0.1") << "what was typed stays";
}

TEST_F(CurrentThresholdWindowTest, BadTextIsRefusedBeforeTheBoardOpens) {
  TMainForm form;
  ScriptedDialogs dialogs;
  dialogs.ExpectError("Storting Status UM1_NVCC: '' is not a current above 0 mA.");
  OpenFromMenu(form, [&] {
    Edit("Sorting_UM1_NVCCLabeledEdit")->setText("");
    window_->SetButton->click();
  });
  // Loading the library is the one call allowed before the text is checked; an open or a write in
  // the list would fail here.
  for (const std::string& call : hid_->calls) EXPECT_EQ(call, "load");
  EXPECT_TRUE(window_->SetButton->isEnabled());
}

TEST_F(CurrentThresholdWindowTest, NoLibraryNoWindow) {
  TMainForm form;
  // Set after the window was built, so the load that fails is the one made on opening from the
  // menu.
  hid_->loadError = "The hidapi library does not load.";
  ScriptedDialogs dialogs;
  dialogs.ExpectMessage(platform::MessageKind::Plain, "", "Can't find hidapi.dll!");
  QAction* item = form.menuBar()->findChild<QMenu*>("Tools")->findChild<QAction*>("SetCurrentThreshold");
  ASSERT_NE(item, nullptr);
  QTimer::singleShot(3000, window_.get(), [this] { window_->close(); });  // a window that showed would hold the test
  item->trigger();
  EXPECT_FALSE(window_->isVisible());
}

}  // namespace
