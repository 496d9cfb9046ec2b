// The binding shows the redraw's result on the named widgets.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>

#include "MainFormFixture.h"
#include "forms/main/CaptionBinding.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/main/PanelBinding.h"
#include "run/production/PanelArrays.h"

namespace {

// Fills the process-wide port records, lets the window draw them and reads the result back from
// its widgets. There are two paths: UpdateDrawPanel works out each port's text and colour from its
// record and the given DriveQueries, while CopyPanelSnapshots takes finished texts from the panel
// entries. The queries built here answer "C00" for whatever item is asked and leave passWait
// empty, so the drawn text is known beforehand. Tests that fill the records and the port count
// zero both at their end, as the next test shares them.
DriveQueries FailingPort0Queries() {
  DriveQueries q = DefaultDriveQueries();
  q.testItem = [](int) { return TestItemText{"C00", "Preformat"}; };
  q.passWait = nullptr;
  return q;
}

TEST_F(MainFormTest, BindingShowsTheDrawnStateOnPanelZero) {
  WriteSettings("EnAutoAlignment=1\r\n");
  TMainForm form;
  std::memset(PortDevInfo, 0, sizeof PortDevInfo);
  g_TotalPortCount = 1;
  PortDevInfo[0].bActive = 1;
  // These fields make up the expected text: the fail status gives "Fail", the query's answer for
  // item 9 gives "(C00)", and the one bad entry with index 5 gives "(05)".
  PortDevInfo[0].nExecuteStatus = STATUS_FAIL;
  PortDevInfo[0].nResult = -1;
  PortDevInfo[0].nFailItem = 9;
  PortDevInfo[0].nBadChCeCount = 1;
  PortDevInfo[0].nBadChCeIndex = 5;
  std::strcpy(PortDevInfo[0].sSN, "SN-0001");
  AP_INIState.bToolMode = 0;
  AP_INIState.enWWN = 0;
  AP_INIState.bUIVarnok = 0;
  // Read before both draws below. The total must rise by exactly one, although DrawPortState and
  // UpdateDrawPanel each work through the same failed port.
  const uint32_t total = AP_INIState.totalCount;

  // DrawPortState gets a copy, so whatever it changes in the record cannot affect the redraw that
  // is compared with it.
  PortDevInfo_t expectedRecord = PortDevInfo[0];
  const PanelDraw expected =
      DrawPortState(0, expectedRecord, PanelSettings::FromRecords(), false, FailingPort0Queries());
  UpdateDrawPanel(form, false, FailingPort0Queries());

  QLabel* panel = form.PortPanel[0];
  EXPECT_FALSE(panel->isHidden());
  // The binding puts one space in front of the drawn text; the literal on the next line includes
  // it.
  EXPECT_EQ(panel->text().toStdString(), " " + expected.text);
  EXPECT_EQ(panel->text(), " Fail (C00)(05)");
  EXPECT_EQ(panel->palette().color(QPalette::Window), QColor(Qt::red));
  EXPECT_EQ(form.PortLEdit[0]->text(), "SN-0001");
  // The redraw also stores its text in the port's panel entry, not only in the label.
  EXPECT_EQ(PanelSnapshot(0).stateText, " Fail (C00)(05)");
  EXPECT_EQ(AP_INIState.totalCount, total + 1);
  EXPECT_EQ(AP_INIState.DevicePortNum[0], 0) << "port 0's check box is not ticked";
  // With a port count of 1, port 1 lies past the end and its panel is hidden.
  EXPECT_TRUE(form.PortPanel[1]->isHidden());
  EXPECT_EQ(form.findChild<QLabel*>("ToolBarPanel")->text(), "MP  Pass(0/1),Fail(1/1) ");
  auto* title = form.findChild<QPushButton*>("DeviceInfo1_Btn");
  ASSERT_NE(title, nullptr);
  EXPECT_FALSE(title->isEnabled());

  // The run's refresh copies the workers' texts into active panels only.
  SetPanelEntry(0, {" Download", 40, "SN-X", "WWN-X"});
  // Port 1 has an entry but bActive is 0, so its text must not reach the panel.
  SetPanelEntry(1, {" stale", 10, "", ""});
  CopyPanelSnapshots(form);
  EXPECT_EQ(panel->text(), " Download");
  EXPECT_EQ(form.PortCGuage[0]->value(), 40);
  EXPECT_EQ(form.PortLEditWWN[0]->text(), "WWN-X");
  EXPECT_NE(form.PortPanel[1]->text(), " stale");
  std::memset(PortDevInfo, 0, sizeof PortDevInfo);
  g_TotalPortCount = 0;
}

TEST_F(MainFormTest, DriveBytesOnThePanelAreOneCharacterEach) {
  // A serial number or state text from a drive may hold bytes that are no
  // ASCII: each shows as its own character, never as a broken UTF-8 sequence.
  WriteSettings("EnAutoAlignment=1\r\n");
  TMainForm form;
  std::memset(PortDevInfo, 0, sizeof PortDevInfo);
  g_TotalPortCount = 1;
  PortDevInfo[0].bActive = 1;
  // Read as UTF-8, 0xAA and 0xB5 are continuation bytes with no lead byte and would turn into
  // replacement characters. Read as Latin-1, each is one character.
  SetPanelEntry(0, {" Run \xaa\xb5", 40, "SN\xaa\xb5", "W\xaa"});
  CopyPanelSnapshots(form);
  EXPECT_EQ(form.PortPanel[0]->text(), QString::fromLatin1(" Run \xaa\xb5"));
  EXPECT_EQ(form.PortLEdit[0]->text(), QString::fromLatin1("SN\xaa\xb5"));
  EXPECT_EQ(form.PortLEditWWN[0]->text(), QString::fromLatin1("W\xaa"));
  EXPECT_FALSE(form.PortPanel[0]->text().contains(QChar(QChar::ReplacementCharacter)));
  std::memset(PortDevInfo, 0, sizeof PortDevInfo);
  g_TotalPortCount = 0;
}

TEST_F(MainFormTest, PortsPastSixteenInTheGridDrawIntoNoDeviceBox) {
  WriteSettings("EnAutoAlignment=1\r\nEnListStylePanel=1\r\n");
  TMainForm form;
  std::memset(PortDevInfo, 0, sizeof PortDevInfo);
  // 20 ports against 16 device boxes: ports 16 to 19 have a panel but no box to draw into.
  g_TotalPortCount = 20;
  for (int p = 0; p < 20; ++p) {
    PortDevInfo[p].bActive = 1;
    PortDevInfo[p].nExecuteStatus = STATUS_SORTING;
  }
  UpdateDrawPanel(form, false, FailingPort0Queries());
  EXPECT_EQ(form.PortPanel[19]->property("Tag").toInt(), 19);
  // List rows are 26 pixels high and start at 0, so port 19 sits at 494.
  EXPECT_EQ(form.PortPanel[19]->y(), 19 * 26);
  EXPECT_EQ(form.PortPanel[19]->text(), " RDT-Running...");
  EXPECT_EQ(form.findChild<QGroupBox*>("DeviceInfo17_GP"), nullptr);
  std::memset(PortDevInfo, 0, sizeof PortDevInfo);
  g_TotalPortCount = 0;
}

// The 16 device boxes are found once, when the window is made, and kept: a
// redraw draws into the kept controls, not into ones it searched for.
TEST_F(MainFormTest, DeviceBoxesAreKeptFromConstructionAndDrawnInto) {
  WriteSettings("EnAutoAlignment=1\r\n");
  TMainForm form;
  for (int slot = 0; slot < 16; ++slot) {
    const auto& box = form.DeviceBoxes[static_cast<size_t>(slot)];
    const int n = slot + 1;
    // Checked first because two null pointers would pass the comparison below.
    ASSERT_NE(box.group, nullptr) << n;
    // Slots count from 0 and widget names from 1, so slot 0 holds DeviceInfo1_GP and Device1_SN.
    EXPECT_EQ(box.group, form.findChild<QGroupBox*>(QString("DeviceInfo%1_GP").arg(n))) << n;
    EXPECT_EQ(box.title, form.findChild<QPushButton*>(QString("DeviceInfo%1_Btn").arg(n))) << n;
    EXPECT_EQ(box.memo, form.findChild<QPlainTextEdit*>(QString("DeviceInfo%1_Memo").arg(n))) << n;
    EXPECT_EQ(box.result, form.findChild<QTextEdit*>(QString("DeviceInfo%1_RichEdit").arg(n))) << n;
    EXPECT_EQ(box.sn, form.findChild<QLineEdit*>(QString("Device%1_SN").arg(n))) << n;
    EXPECT_EQ(box.wwn, form.findChild<QLineEdit*>(QString("Device%1_WWN").arg(n))) << n;
  }
  std::memset(PortDevInfo, 0, sizeof PortDevInfo);
  // All records are zero here, so each title shows its device number with nothing after "Port#".
  UpdateDrawPanel(form, false, FailingPort0Queries());
  for (int slot = 0; slot < 16; ++slot)
    EXPECT_EQ(form.DeviceBoxes[static_cast<size_t>(slot)].title->text(), QString("Device%1,Port#").arg(slot + 1));
  // Counted after the redraw: the names are matched whole, so a box added while drawing would make
  // it 17.
  EXPECT_EQ(form.findChildren<QGroupBox*>(QRegularExpression("^DeviceInfo\\d+_GP$")).size(), 16);
}

TEST_F(MainFormTest, CaptionAndBackgroundFromTheSettings) {
  // The panel colour cannot be read as a colour while the other keys are good, so the checks show
  // that one bad value does not keep the rest from the window.
  WriteSettings("CustomTitle=Line 4\r\nBackGroundText=BENCH\r\nBackGroundColor=nonsense\r\n"
                "BackGroundTextColor=$0000FF\r\n");
  TMainForm form;
  ASSERT_FALSE(form.TerminateRequested());
  EXPECT_TRUE(form.windowTitle().endsWith(" - Line 4"));
  EXPECT_TRUE(form.windowTitle().startsWith("Quarn RQ47V02/RQ47V01 MP/SORT Tool "));
  for (int n = 1; n <= 3; ++n) {
    auto* label = form.findChild<QLabel*>(QString("BackGroundLabel%1").arg(n));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "BENCH");
    // The number is in blue, green, red order, so the low byte FF of $0000FF is the red part.
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::red));
  }
}

}  // namespace
