// "K 1" through the main window: nothing before start-up ends or in tool
// mode RIR; in SORT the settings are saved, loaded again, and START runs
// once.
#include <QToolButton>
#include <filesystem>
#include <mutex>

#include "RunWindowFixture.h"
#include "forms/widgets/SettingsView.h"
#include "platform/DebugOutput.h"
#include "platform/DialogService.h"
#include "settings/ApIniState.h"
#include "settings/InitDome.h"

namespace {

class RepeatRunButtonTest : public RunWindowTest {
 protected:
  void SetUp() override {
    RunWindowTest::SetUp();
    platform::SetDebugOutputSink([this](std::string_view line) {
      std::lock_guard lock(logMutex_);
      log_ += line;
    });
  }
  void TearDown() override {
    platform::SetDebugOutputSink({});
    RunWindowTest::TearDown();
  }
  // START logs the channel maps as it begins.
  size_t StartsLogged() {
    std::lock_guard lock(logMutex_);
    size_t n = 0;
    for (size_t at = log_.find("Bank Ch UI"); at != std::string::npos; at = log_.find("Bank Ch UI", at + 1)) ++n;
    return n;
  }
  static void ChooseToolType(TMainForm& form, int index) {
    form.findChild<TRadioGroup*>("ToolType_RG")->SetItemIndex(index);
    AP_INIState.bToolMode = static_cast<uint8_t>(index);
  }

  std::mutex logMutex_;
  std::string log_;
};

TEST_F(RepeatRunButtonTest, ActsOnlyInSortModeOnceReady) {
  WriteSettings("EnK1K2K3=1\r\n");
  TMainForm form;
  auto* k1 = form.findChild<QToolButton*>("K1_Btn");
  ASSERT_TRUE(k1);
  EXPECT_EQ(k1->text().toStdString(), "K 1");
  const std::string before = ReadFile("ZARODU.ini");
  // START's own boxes (no drive, missing images) go to the headless service.
  platform::SetDialogService(nullptr);

  struct Case {
    const char* name;
    bool ready;
    int toolType;
    size_t starts;
  };
  const Case cases[] = {{"before start-up ends", false, 1, 0}, {"RIR", true, 0, 0}, {"SORT", true, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_InitDome = c.ready ? 1 : 0;
    ChooseToolType(form, c.toolType);
    const size_t startsBefore = StartsLogged();
    form.K1_BtnClick();
    EXPECT_EQ(StartsLogged() > startsBefore, c.starts > 0);
    if (c.starts == 0) {
      EXPECT_EQ(ReadFile("ZARODU.ini"), before) << "nothing saved";
    }
  }
  EXPECT_NE(ReadFile("ZARODU.ini"), before) << "SORT saved the settings from the window";
}

}  // namespace
