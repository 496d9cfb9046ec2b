// The NAND index, program-time and partition message windows offscreen:
// their controls by name, what each button stores, and how they open.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <cstring>
#include <functional>

#include "MainFormFixture.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/dialogs/NandIndexWindow.h"
#include "forms/dialogs/PartitionMessageWindow.h"
#include "forms/dialogs/ProgramTimeWindow.h"
#include "platform/DebugOutput.h"
#include "run/engineering/ProgramTimeRows.h"
#include "settings/RDTParam.h"

namespace {

// The length of each text is bounded by the field's size, so a field filled to its last byte
// without a terminating zero is not read past its end.
std::vector<std::string> Fields() {
  std::vector<std::string> texts;
  for (const auto& field : AP_RDT_Param.sNandIndex) texts.emplace_back(field, strnlen(field, sizeof field));
  return texts;
}

// The window works on the globals AP_Flash and AP_RDT_Param, so the fixture sets two channels
// before each test and afterwards puts the channel count back and zeroes the stored texts. The
// first test relies on that zeroing when it expects four empty fields.
class NandIndexWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    channels_ = AP_Flash.bMPChannel;
    AP_Flash.bMPChannel = 2;
    window_ = std::make_unique<TPatternForm>();
  }
  void TearDown() override {
    window_.reset();
    AP_Flash.bMPChannel = channels_;
    std::memset(AP_RDT_Param.sNandIndex, 0, sizeof AP_RDT_Param.sNandIndex);
  }
  // Shows the window modally; `act` runs while it is up.
  void WhileShown(const std::function<void()>& act) {
    // Queued before exec() blocks, the zero timer fires inside the dialog's own event loop. A
    // button clicked in `act` may already have closed the window; if it is still up, close() ends
    // exec() just as the close box would.
    QTimer::singleShot(0, [&] {
      act();
      if (window_->isVisible()) window_->close();
    });
    window_->exec();
  }
  TLabeledEdit* Edit(int n) { return window_->findChild<TLabeledEdit*>(QString("NandIndex%1_LabEdit").arg(n)); }

  std::unique_ptr<TPatternForm> window_;
  uint8_t channels_ = 0;
};

TEST_F(NandIndexWindowTest, OkStoresWhatWasTypedAndXxForTheRest) {
  EXPECT_EQ(window_->windowTitle(), "Please input Nand index ");
  EXPECT_EQ(Fields(), (std::vector<std::string>{"", "", "", ""})) << "empty from the start";
  // Gathered while the window is up and compared after exec() has returned.
  std::vector<bool> enabled;
  WhileShown([&] {
    for (int n = 0; n < 4; ++n) enabled.push_back(Edit(n)->isEnabled());
    Edit(0)->setText("A1");
    Edit(1)->setText("B2");
    window_->findChild<QPushButton*>("OK_Button")->click();
  });
  EXPECT_EQ(enabled, (std::vector<bool>{true, true, false, false}));
  // Edits 2 and 3 are disabled with two channels, yet their fields are written too, with "xx".
  EXPECT_EQ(Fields(), (std::vector<std::string>{"A1", "B2", "xx", "xx"}));
  EXPECT_TRUE(Edit(0)->text().isEmpty());
  EXPECT_EQ(Edit(0)->maxLength(), 4);
}

TEST_F(NandIndexWindowTest, CancelClearAndTheCloseBoxKeepTheStoredTexts) {
  // The first round stores "KEEP" and "xx", so the later rounds have known texts that a wrong
  // store would change.
  WhileShown([&] {
    Edit(0)->setText("KEEP");
    window_->findChild<QPushButton*>("OK_Button")->click();
  });
  WhileShown([&] {
    Edit(0)->setText("NEW");
    window_->findChild<QPushButton*>("Cancel_Button")->click();
  });
  WhileShown([&] { Edit(1)->setText("NEW"); });  // the close box
  EXPECT_EQ(Fields()[0], "KEEP");
  EXPECT_EQ(Fields()[1], "xx");
  bool openAfterClear = false;
  WhileShown([&] {
    Edit(0)->setText("Z");
    window_->findChild<QPushButton*>("Clear_Button")->click();
    // Clear must leave the window open with its edit empty. The OK that follows then stores "xx"
    // for the enabled but empty edits as well, replacing "KEEP".
    openAfterClear = window_->isVisible() && Edit(0)->text().isEmpty();
    window_->findChild<QPushButton*>("OK_Button")->click();
  });
  EXPECT_TRUE(openAfterClear);
  EXPECT_EQ(Fields(), (std::vector<std::string>{"xx", "xx", "xx", "xx"}));
}

TEST_F(NandIndexWindowTest, ChannelCountsBeyondTheEditsAndNone) {
  // The window was built with two channels, so these counts take effect only if the edits are
  // enabled anew at each opening: 0 enables none, 8 stops at the four edits there are.
  for (const auto& [channels, count] : {std::pair{0, 0}, std::pair{8, 4}}) {
    AP_Flash.bMPChannel = static_cast<uint8_t>(channels);
    // Stays -1 if the action never ran, which keeps that apart from a true count of 0.
    int enabled = -1;
    WhileShown([&] {
      enabled = 0;
      for (int n = 0; n < 4; ++n) enabled += Edit(n)->isEnabled();
    });
    EXPECT_EQ(enabled, count) << channels;
  }
}

// "Die Remap" always opens the window; "Detail info" only with EnNandIndex.
class NandIndexOpenersTest : public MainFormTest {};

TEST_F(NandIndexOpenersTest, DieRemapAndDetailInfoOpenIt) {
  WriteSettings();
  TMainForm form;
  TPatternForm window;
  auto opened = [&](const std::function<void()>& act) {
    bool shown = false;
    QTimer::singleShot(0, [&] {
      shown = QApplication::activeModalWidget() == &window;
      if (shown) window.close();
    });
    act();
    // When `act` opens no window, the timer is still pending here. It has to fire before the
    // return, because its lambda holds references to the locals `shown` and `act`.
    QApplication::processEvents();
    return shown;
  };
  auto* remap = form.findChild<QPushButton*>("RDTPatternBn");
  ASSERT_NE(remap, nullptr);
  EXPECT_EQ(remap->text(), "Die Remap");
  AP_RDT_Param.EnNandIndex = 0;
  EXPECT_TRUE(opened([&] { remap->click(); }));
  // The same button with the same Tag is clicked twice, so only EnNandIndex can account for the
  // different outcomes.
  form.SortResultBtn[0]->setProperty("Tag", 2);
  EXPECT_FALSE(opened([&] { form.SortResultBtn[0]->click(); }));
  AP_RDT_Param.EnNandIndex = 1;
  EXPECT_TRUE(opened([&] { form.SortResultBtn[0]->click(); }));
  AP_RDT_Param.EnNandIndex = 0;
}

TEST(ProgramTimeWindow, ListsThePortsTimesBankByBank) {
  App();
  std::string log;
  platform::SetDebugOutputSink([&](std::string_view line) { log += line; });
  TTPgTimeForm window;
  EXPECT_EQ(window.objectName(), "TPgTimeForm");
  auto* list = window.findChild<QTreeWidget*>("tPgtime_ListView");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->headerItem()->text(3), "tProg(us)");
  const uint8_t channels = AP_Flash.bMPChannel, banks = AP_Flash.bMPBank;
  const uint32_t threshold = AP_INIState.TProgramTimeThreshold;
  aProgTime[5][0 * 8 + 1] = 2500;
  // Above 2147483647, so a signed 32-bit value would turn negative, miss the threshold and print
  // wrongly.
  aProgTime[5][1 * 8 + 0] = 4000000000u;
  AP_Flash.bMPChannel = 2;
  AP_Flash.bMPBank = 2;
  AP_INIState.TProgramTimeThreshold = 3000;
  window.bInstance = 5;
  window.FormShow();
  window.FormShow();  // rebuilt, not appended
  // Two channels by two banks give four slots, of which the two with a time are listed. Rows
  // appended by the second FormShow would make four.
  ASSERT_EQ(list->topLevelItemCount(), 2);
  const QTreeWidgetItem* first = list->topLevelItem(0);
  // Slot 1 * 8 + 0 comes before slot 0 * 8 + 1, so the rows do not follow the array's order. With
  // the threshold at 3000, 4000000000 gets "Warning" and 2500 gets "--".
  EXPECT_EQ(QStringList({first->text(0), first->text(1), first->text(2), first->text(3), first->text(4)}),
            QStringList({"1", "1", "0", "4000000000", "Warning"}));
  EXPECT_EQ(list->topLevelItem(1)->text(4), "--");
  EXPECT_NE(log.find("bInstance = 5  \n"), std::string::npos);
  // The sink writes to the local `log`, so it is removed before that goes out of scope.
  platform::SetDebugOutputSink({});
  aProgTime[5] = {};
  AP_Flash.bMPChannel = channels;
  AP_Flash.bMPBank = banks;
  AP_INIState.TProgramTimeThreshold = threshold;
}

TEST(PartitionMessageWindow, ARefusedScriptIsToldAndTheWindowCloses) {
  App();
  std::string log;
  platform::SetDebugOutputSink([&](std::string_view line) { log += line; });
  TPartitionMessageForm window;
  EXPECT_EQ(window.objectName(), "MessageForm");
  EXPECT_EQ(window.findChild<QLabel*>("Label1")->text(), "Delete Partition! Please waitting.....");
  EXPECT_EQ(window.pos(), QPoint(10, 10));
  window.sScriptPath = "/bin/true";  // not a script of the program folder
  ScriptedDialogs dialogs;
  dialogs.ExpectError("Delete Partition: \"/bin/true\" is no executable script of the program folder.");
  // With the window as its context object, the timer is dropped once the window is destroyed and
  // cannot call close() on a dead one.
  QTimer::singleShot(5000, &window, [&] { window.close(); });  // a stuck window would hold the test
  window.exec();
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(window.WM_Timer1->isActive());
  EXPECT_NE(log.find("TMessageForm       \n"), std::string::npos);
  EXPECT_NE(log.find("Close WM windows \n"), std::string::npos);
  platform::SetDebugOutputSink({});
}

}  // namespace
