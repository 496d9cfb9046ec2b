// The window's bottom row, pressed where an operator sees it: Load INI stays
// usable while the settings are locked;
// the port panels' SN and WWN edits show their widest values whole.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <vector>

#include "MainFormFixture.h"
#include "RecordingDialogs.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/settings/SettingsLock.h"
#include "settings/LoadPath.h"

namespace {

class BottomPanelTest : public MainFormTest {
 protected:
  void TearDown() override {
    bSettingsUnlocked = 1;
    bUIReady = 0;
    MainFormTest::TearDown();
  }
};

template <class W>
W* Find(TMainForm& form, const char* name) {
  auto* found = form.findChild<W*>(name);
  EXPECT_NE(found, nullptr) << name;
  return found;
}

// The widget an operator's click at the control's centre lands on.
QWidget* AtCentre(TMainForm& form, QWidget* control) {
  return form.childAt(control->mapTo(&form, control->rect().center()));
}

TEST_F(BottomPanelTest, LoadIniIsPressedThroughTheLockedWindow) {
  WriteSettings();
  TMainForm form;
  form.show();
  QApplication::processEvents();
  bSettingsUnlocked = 0;
  LockButtonClick(form, LockSender::Other);
  QWidget* bottom = Find<QWidget>(form, "BottomPanel");
  auto* load = Find<QPushButton>(form, "LoadIniButton");
  ASSERT_TRUE(bottom && load);
  EXPECT_EQ(load->parentWidget(), bottom);
  EXPECT_FALSE(Find<QPushButton>(form, "FlashAutoDetectButton")->isEnabled()) << "the lock disables Auto Detect";
  for (const char* name : {"ExecuteButton", "RefreshButton", "FlashAutoDetectButton", "ResetYieldButton"})
    EXPECT_TRUE(bottom->isAncestorOf(Find<QWidget>(form, name))) << name;
  ASSERT_TRUE(load->isVisible());
  ASSERT_TRUE(load->isEnabled());
  EXPECT_EQ(AtCentre(form, load), load);
  RecordingDialogs dialogs;
  dialogs.files = {std::nullopt};  // the operator cancels the file box
  QTest::mouseClick(load, Qt::LeftButton, {}, load->rect().center());
  EXPECT_TRUE(dialogs.files.empty()) << "the click reached Load INI's file box";
}

// Refresh forgets what the device SN and WWN edits showed, whether or not
// its rescan runs.
TEST_F(BottomPanelTest, RefreshEmptiesTheDeviceSnAndWwnEdits) {
  WriteSettings();
  TMainForm form;
  form.show();
  QApplication::processEvents();
  std::vector<QLineEdit*> edits;
  for (int n : {1, 16})
    for (const char* kind : {"SN", "WWN"}) {
      auto* edit = Find<QLineEdit>(form, QString("Device%1_%2").arg(n).arg(kind).toLatin1().constData());
      ASSERT_TRUE(edit);
      edit->setText("left from before");
      edits.push_back(edit);
    }
  g_InitDome = 0;  // the rescan refuses: nothing it draws fills the edits again
  auto* refresh = Find<QPushButton>(form, "RefreshButton");
  ASSERT_TRUE(refresh && refresh->isEnabled());
  QTest::mouseClick(refresh, Qt::LeftButton, {}, refresh->rect().center());
  for (QLineEdit* edit : edits) EXPECT_EQ(edit->text(), "") << edit->objectName().toStdString();
}

TEST_F(BottomPanelTest, PortEditsShowTheirWidestValuesWhole) {
  WriteSettings();
  TMainForm form;
  for (int port : {0, 9, 127}) {
    const struct {
      QLineEdit* edit;
      QString value;
    } cases[] = {{form.PortLEditWWN[port], "500A0B1000000001"},
                 {form.PortLEditWWN[port], QString(16, 'D')},
                 {form.PortLEdit[port], QString(21, 'D')},
                 {form.PortLEdit[port], "YJ_0123456789ABCDEFGH"}};
    for (const auto& c : cases) {
      const int room = c.edit->contentsRect().width() - 4;
      EXPECT_LE(c.edit->fontMetrics().horizontalAdvance(c.value), room)
          << c.edit->objectName().toStdString() << " cuts " << c.value.toStdString();
    }
  }
}

}  // namespace
