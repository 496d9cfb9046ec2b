// The RDT detail window offscreen: the show's resets, LUN panels and radio
// buttons, the read-out rendered (lists, CE/CH list, die boxes, ECC grids),
// the die detail, the kept arrangement, the compare tables, and the flash
// IDs and UART log read from a simulated drive.
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstring>
#include <fstream>
#include <functional>

#include "CapturedLog.h"
#include "EventWait.h"
#include "MainFormFixture.h"
#include "OtherUser.h"
#include "RecordingDialogs.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/Transport.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/sorting/RDTDetailForm.h"
#include "forms/sorting/RDTEccModels.h"
#include "forms/sorting/RDTWidgets.h"
#include "forms/widgets/SettingsView.h"
#include "platform/LocalTime.h"
#include "platform/WriteFaults.h"
#include "settings/RDTParam.h"
#include "sim/ModeGate.h"
#include "sim/PreformatPrograms.h"
#include "sim/SimRegistry.h"
#include "results/SortingResultReader.h"
#include "settings/FlashPart.h"
#include "sim/SortResultBlocks.h"
#include "tables/SortResultPages.h"

namespace {

// Fixture for the window's tests. SetUp copies three process-wide records and sets a part of 2
// channels, 4 banks and 1 LUN. TearDown takes off reader, prepared read-outs, port and simulated
// drives before it restores the records. A test feeds the window in one of two ways:
// PrepareRdtReadout hands it a finished read-out, or PlugSortedDrive with
// InstallSortingResultReader makes it read simulated flash. ShowAndRead then runs the show to the
// end of the read.
class RDTDetailFormTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    // The records these tests change are the process's: later tests get them back.
    savedFlash_ = std::make_unique<AP_Flash_t>(AP_Flash);
    savedSettings_ = std::make_unique<AP_INIState_t>(AP_INIState);
    savedRdt_ = std::make_unique<AP_RDT_Param_t>(AP_RDT_Param);
    // Prepared read-outs are kept outside the window, by port. One left behind by an earlier test
    // would be shown where this test expects a failed read, so they are dropped here and again in
    // TearDown.
    ForgetPreparedRdtReadouts();
    UseGeometry(2, 4, 1);
    AP_RDT_Param.EnECCInfo = 1;
    AP_RDT_Param.EnableUartLog = 1;
    AP_RDT_Param.EnSaveLocation = 0;
    std::memset(AP_RDT_Param.DieLocation, 0, sizeof AP_RDT_Param.DieLocation);
    // In the kept arrangement test the same value follows the four placed dies. Here it stands in
    // the first entry, with no die placed before it.
    AP_RDT_Param.DieLocation[0] = 0x99;
    // The threshold lies between two sample blocks: block 3 holds 101 and is marked red, block 4
    // holds 100 and is not.
    AP_RDT_Param.ErrorBit_TH = 100;
    // The sample read-out has one die with 40 bad blocks and one with 39. The first reaches this
    // limit and is drawn red, the second stays just below it.
    AP_RDT_Param.wRdtMaxBadBlockPerDie = 40;
  }
  void TearDown() override {
    // The reader goes first: a test may have installed a lambda that refers to its own locals,
    // which are gone by now.
    SetRdtResultReader({});
    ForgetPreparedRdtReadouts();
    // The port lets go of its device before the simulated drives behind it are removed.
    DetachPortDevice(0);
    sim::RemoveAllSimDrives();
    AP_Flash = *savedFlash_;
    AP_INIState = *savedSettings_;
    AP_RDT_Param = *savedRdt_;
    MainFormTest::TearDown();
  }

  // Identity remap and die map: channel c, bank b at box (c, b).
  static void UseGeometry(int channels, int banks, int luns) {
    AP_Flash.bMPChannel = static_cast<uint8_t>(channels);
    AP_Flash.bMPBank = static_cast<uint8_t>(banks);
    AP_Flash.ucDiePerCE = static_cast<uint8_t>(luns);
    // This sets the block count to 2048 on each call, so a test that wants a smaller die must
    // write wICBlock after UseGeometry, as PlugSortedDrive and the compare test do.
    AP_Flash.wICBlock = 2048, AP_Flash.wExtendBlock = 0;
    // Both maps are filled with 0xFF first, so that going from a larger part to a smaller one
    // leaves no old entries. After 2 x 4 and then 2 x 1, the entries for banks 1 to 3 are 0xFF
    // again.
    std::memset(AP_INIState.bBank_Ch_Remap, 0xFF, sizeof AP_INIState.bBank_Ch_Remap);
    std::memset(AP_INIState.b_die_2_cech_GDP, 0xFF, sizeof AP_INIState.b_die_2_cech_GDP);
    for (int c = 0; c < channels; ++c)
      for (int b = 0; b < banks; ++b) {
        // Channel in the high four bits, bank in the low four: channel 1, bank 3 gives 0x13.
        AP_INIState.bBank_Ch_Remap[c][b] = static_cast<uint8_t>(c << 4 | b);
        // Entry and value are the same number, bank * 4 + channel: channel 1, bank 3 stores 13 in
        // entry 13. The two low bits hold the channel, so this layout has room for channels 0 to 3
        // and no more.
        AP_INIState.b_die_2_cech_GDP[b * 4 + c] = static_cast<uint8_t>(c | b << 2);
      }
    for (int i = 0; i < 8; ++i) AP_INIState.FwBankSet[i] = static_cast<uint8_t>(i);
  }

  // A simulated drive of two channels and 64 blocks on port 0.
  static std::shared_ptr<sim::PreformatController> PlugDrive(sim::Mode mode, uint8_t banks, uint16_t pages) {
    // The controller is returned as well as plugged in, so that a test can still give it flash IDs
    // or page faults after the port is attached.
    sim::ControllerModesConfig config;
    config.initial = mode;
    config.nand.channels = 2, config.nand.banks = banks, config.nand.blocks = 64, config.nand.pagesPerBlock = pages;
    auto controller = std::make_shared<sim::PreformatController>(config);
    // The drive is registered under its name before the port is attached by that same name; the
    // two strings must agree.
    sim::AddModeDrive("sim:rdtdetail", {}, controller);
    AttachPortDevice(0, "sim:rdtdetail");
    AP_Instance[0].bUSBCmdPath = 0;
    AP_Instance[0].bSATACmdMode = 2;
    controller->SetChannelOpen(true);
    return controller;
  }

  // A drive under the sorting firmware with two dies' result blocks on port 0.
  void PlugSortedDrive() {
    // The controller is also kept in sortedDrive_. The function uses ASSERT_TRUE, which returns
    // from the function it stands in and so needs a void one; the member takes the place of a
    // return value.
    auto controller = sortedDrive_ = PlugDrive(sim::Mode::Rdt, 1, 128);
    UseGeometry(2, 1, 1);
    // These values come after UseGeometry, which has just set wICBlock to 2048. They have to agree
    // with the drive plugged above: 128 pages per block and 64 blocks.
    AP_Flash.bPageSectors = 16, AP_Flash.wBlockPages = 128, AP_Flash.wICBlock = 64, AP_Flash.ucPlanes = 2;
    uint16_t pages[kPageRoles];
    // Each role gets the page of its own number. A fault set on a page constant from the tables
    // namespace therefore hits the page the reader asks for, and the messages name it by that
    // number: 2, 3 or 15.
    for (size_t i = 0; i < kPageRoles; ++i) pages[i] = static_cast<uint16_t>(i);
    SetPageNoTable(AP_Flash, pages);
    AP_RDT_Param.DumpRAWFile = 0;
    AP_RDT_Param.EnNandIndex = AP_RDT_Param.DirSkipSN = 0;
    // The port's whole table is cleared, not just the two entries set below. A test may plug the
    // drive several times in a loop, and a case may have entered a result block for another die.
    std::memset(AP_RDT_Param.wRsltBlk[0], 0, sizeof AP_RDT_Param.wRsltBlk[0]);
    for (uint8_t c = 0; c < 2; ++c) {
      sim::SortDieDescription d;
      // Both dies keep their results in block 50, which the window's messages write as 0x32.
      // Channel and die tag are both c, since with one bank the die number equals the channel.
      d.ch = c, d.block = 50, d.tagCh = c, d.tagDie = c;
      d.badUnits = {{4, 0x01}};
      // Both dies carry the same whole-drive record. One readable copy is enough for the serial
      // number, which is why the test without a serial number has to fail the page on both.
      d.whole.serial = "WINDOW1";
      d.whole.dieResult[1] = 0x01;  // CH1 failed on ECC
      // The totals 3 and 5 are the sums of the plane counts beside them, 2 + 1 and 4 + 1. The 5
      // comes back in the CH1 row of the CE/CH list.
      d.dieInfo = {{true, 3, {2, 1, 0, 0}}, {true, 5, {4, 1, 0, 0}}};
      d.errors = {{0, c, 0x1, 1, 0, 9, 0x20}};
      // One level for each of the 64 blocks of the die.
      d.eccLevels.assign(64, 1);
      ASSERT_TRUE(sim::WriteSortDie(controller->Nand(), d));
      // Tells the program where the die's results lie, indexed by port, channel and bank. Without
      // this entry the blocks written above would not be looked up.
      AP_RDT_Param.wRsltBlk[0][c][0] = 50;
    }
  }

  // The sorted drive and the program's reader, at 08:00:05 on 1 December:
  // its report folder is "1201_080005_Port01_WINDOW1".
  void ReadSortedDriveAtAFixedTime() {
    // Nothing is read yet: this plugs the drive, installs the reader and stops the clock. The read
    // runs when the window is shown.
    PlugSortedDrive();
    InstallSortingResultReader();
    // The time source belongs to the process and TearDown does not reset it. A test that calls
    // this helper puts the clock back itself with SetLocalTimeSource({}).
    platform::SetLocalTimeSource([] {
      platform::LocalTime t;
      t.year = 2026, t.month = 12, t.day = 1, t.hour = 8, t.minute = 0, t.second = 5;
      return t;
    });
  }

  // Shows the window and waits for its reader's end: whether it read the
  // drive. A reader that never ends fails the test.
  std::shared_ptr<sim::PreformatController> sortedDrive_;

  static bool ShowAndRead(TRDTDetailForm& form) {
    // The spy is connected before the show, so that a reader which ends at once is still seen.
    QSignalSpy done(&form, &TRDTDetailForm::ReadFinished);
    form.show();
    if (!event_wait::WaitFor([&done] { return !done.isEmpty(); }, std::chrono::seconds(30))) {
      ADD_FAILURE() << "the window's reader did not end";
      return false;
    }
    // The first signal's first argument is the reader's success. A timeout also returns false, but
    // has already failed the test above, so a test that expects a failed read cannot pass on a
    // hang.
    return done.front().front().toBool();
  }

  // A read-out for 2 channels and 4 banks whose numbers tell where they came from. The bad block
  // sum of CH1 BK3 is 13, its factory count 113, and each count of LUN 2 is 7, so a cell filled
  // from the wrong table or place shows a wrong number.
  static RdtReadout SampleReadout() {
    RdtReadout r;
    r.bRdtModeDrive = true;
    r.editTexts["SN_View"] = "SN0001";
    // Columns 5 to 8 hold 20 to 23, the plane blocks that the list draws in red. Column 9 holds 5
    // and is the first black one the test looks at.
    r.listRows["RDT_View"] = {RdtRow{"1", "0", "0", "0", "10", "20", "21", "22", "23", "5", "9", "E", "0", "00:00:01",
                                     "1", "0", "40"}};
    r.lights["SR_Total_Shape"] = RdtColour::Green;
    r.traceLines = {"trace one"};
    // Only C0B0 and C1B0 get a result block. The other six dies have none, and the box of C0B1
    // then shows "TBB:NA." and a silver light.
    r.wUiRsltBlk[0][0] = 0x40;
    r.RdtUiDieResult[0].totalBad = 40;
    r.RdtUiDieResult[0].result = 0x80;
    r.wUiRsltBlk[1][0] = 0x41;
    // Entry 1 is the die at C1B0, although that die's box has the Tag 4: the results are counted
    // by die, the tags by channel * 4 + bank.
    r.RdtUiDieResult[1].totalBad = 39;
    for (int ch = 0; ch < 2; ++ch)
      for (int bk = 0; bk < 4; ++bk) {
        r.dwAllBBSum[ch][bk] = static_cast<uint32_t>(10 * ch + bk);
        r.dwFactoryBBSum[ch][bk] = static_cast<uint32_t>(100 + 10 * ch + bk);
        r.dwAllBBCnt[2][ch][bk] = 7;
      }
    RdtEccTab& tab = r.eccStat.tabs[0];
    tab.filled = true, tab.caption = "C0/ B0(0)", tab.shown = 100;
    // One byte per block: 98 zeros and two blocks on either side of the threshold. bins[0] agrees
    // with the 98 zeros, while the 35 in bins[32] is not derived from these blocks; it is there
    // for the count queries.
    tab.blocks.assign(100, 0);
    tab.blocks[3] = 101, tab.blocks[4] = 100;
    tab.bins[0] = 98, tab.bins[32] = 35;
    return r;
  }
  // The sample read-out, its report tree under rep/ as drive SN1.
  void PrepareReadoutWithItsReportTree() {
    RdtReadout r = SampleReadout();
    // Joining an empty name ends the path with a separator, so the folder string reads ".../rep/"
    // and file or folder names can follow it directly.
    r.sReportDir = (folder_.path() / "rep" / "").string();
    r.sReportSN = "SN1";
    PrepareRdtReadout(0, r);
  }

  template <class T>
  static T* Child(TRDTDetailForm& form, const char* name) {
    // A missing control is reported by name and comes back as null. EXPECT is used because ASSERT
    // cannot stand in a function that returns a value, so a test that must not go on with null
    // checks the pointer itself.
    T* w = form.findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  static QColor TextColour(QLabel* label) { return label->palette().color(QPalette::WindowText); }

  std::unique_ptr<AP_Flash_t> savedFlash_;
  std::unique_ptr<AP_INIState_t> savedSettings_;
  std::unique_ptr<AP_RDT_Param_t> savedRdt_;
};

TEST_F(RDTDetailFormTest, OpensFromTheMainWindowForItsPort) {
  WriteSettings();
  TMainForm main;
  // The geometry is set again after the settings are written and the main window is built, so the
  // boxes follow a part of 2 x 4 whatever those two steps left in the records.
  UseGeometry(2, 4, 1);
  TRDTDetailForm form;
  int readPort = -1;
  SetRdtResultReader([&](int port, RdtReadout& out, RdtReadControl&) {
    readPort = port;
    out = SampleReadout();
    return true;
  });
  QString caption, sn;
  // Caption and serial number are taken here, while the window is still open, because the close
  // that follows frees the die boxes. ShowRDTDetailForm is not given a window: this signal arrives
  // only if it shows the one built above.
  QObject::connect(&form, &TRDTDetailForm::ReadFinished, &form, [&] {
    caption = form.windowTitle();
    sn = form.findChild<TLabeledEdit*>("SN_View")->text();
    form.close();
  });
  ShowRDTDetailForm(main, 7);
  // The user's port numbers start at 1 and the reader's at 0, so port 7 is read as 6.
  EXPECT_EQ(readPort, 6);
  EXPECT_EQ(caption, "V1.0.0 Sorting Result (Port: 7)");
  EXPECT_EQ(sn, "SN0001");
  EXPECT_EQ(form.findChild<QGroupBox*>("SR_Die_GB_C0B0"), nullptr) << "the close frees the boxes";
}

TEST_F(RDTDetailFormTest, ShowResetsPagesAndRendersTheReadout) {
  TRDTDetailForm form;
  // SetCurrentPort counts from 1 and PrepareRdtReadout from 0; both lines mean the same port.
  form.SetCurrentPort(1);
  PrepareRdtReadout(0, SampleReadout());
  ASSERT_TRUE(ShowAndRead(form));
  // The old sheets are hidden at the show, so the window must start on one that stays visible.
  EXPECT_EQ(form.RDTResultPCtrl->currentWidget(), form.RDTBad_Sheet);
  for (QWidget* unused : {form.RDTDetail_TabSheet, form.ECCInfo_TabSheet, form.ALLBBTable_TabSheet,
                          form.TestReault_TabSheet})
    EXPECT_FALSE(form.RDTResultPCtrl->isTabVisible(form.RDTResultPCtrl->indexOf(unused)));
  EXPECT_TRUE(form.RDTResultPCtrl->isTabVisible(form.RDTResultPCtrl->indexOf(form.ECCInfo_TabSheet_new)));
  EXPECT_TRUE(Child<QLabel>(form, "Label14")->isHidden());
  // The default difference for the compare tables: values may differ by 3 before a cell turns red.
  EXPECT_EQ(Child<TLabeledEdit>(form, "DiffVR_LE")->text(), "3");
  EXPECT_EQ(Child<TLabeledEdit>(form, "UartLog_BLK")->text(), "0");
  EXPECT_FALSE(form.GetUartLog_GP->isHidden());
  // The list colours as roles: the plane blocks red, the later columns black.
  QTreeWidgetItem* row = form.RDT_View->topLevelItem(0);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->foreground(5).color(), ToQColor(RdtColour::Red));
  EXPECT_EQ(row->foreground(9).color(), ToQColor(RdtColour::Black));
  EXPECT_EQ(Child<TShapeLight>(form, "SR_Total_Shape")->Brush(), RdtColour::Green);
  // The sample sets one light only. The others must show silver, not a colour left from before.
  EXPECT_EQ(Child<TShapeLight>(form, "RDT_Bad_Shape")->Brush(), RdtColour::Silver);
  EXPECT_EQ(form.RRT_Memo->toPlainText(), "trace one");
  form.close();

  // A second show without a read-out: everything reset, then the failure.
  ForgetPreparedRdtReadouts();
  // The script must be in place before the show, since the failure box opens while ShowAndRead is
  // still waiting for the reader.
  ScriptedDialogs dialogs;
  dialogs.ExpectMessage(platform::MessageKind::Plain, "", "Get Result Fail!");
  EXPECT_FALSE(ShowAndRead(form));
  EXPECT_EQ(form.RDT_View->topLevelItemCount(), 0);
  EXPECT_EQ(form.RDT_Result_View->text(), "Get Result Fail");
  EXPECT_EQ(Child<TShapeLight>(form, "SR_Total_Shape")->Brush(), RdtColour::Silver);
  form.close();
}

// One window goes through all four part sizes, with the LUN count read anew at each show. No
// read-out is prepared, so each show ends in the failure box; the panels and buttons have to be
// right even then.
TEST_F(RDTDetailFormTest, LunPanelsAndRadioButtonsByLunsPerCe) {
  TRDTDetailForm form;
  const struct {
    int luns;
    bool group;
    int panels, radios;
  } cases[] = {{1, false, 2, 1}, {2, true, 2, 2}, {4, true, 4, 4}, {8, true, 8, 8}};
  ScriptedDialogs dialogs;
  for (const auto& c : cases) {
    UseGeometry(2, 4, c.luns);
    dialogs.ExpectMessage(platform::MessageKind::Plain, "", "Get Result Fail!");
    ShowAndRead(form);
    // isHidden() asks for the control's own state. isVisible() would also be false for a panel on
    // a tab page that is not in front.
    EXPECT_EQ(!form.Multi_LUN_GB->isHidden(), c.group) << c.luns;
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(!form.DiePanels[static_cast<size_t>(i)]->isHidden(), i < c.panels) << c.luns << " panel " << i;
      EXPECT_EQ(form.BBinfo_Lun_RB[static_cast<size_t>(i)]->isEnabled(), i < c.radios) << c.luns << " radio " << i;
    }
    form.close();
  }
}

TEST_F(RDTDetailFormTest, CeChListAlwaysFourRowsOfEight) {
  TRDTDetailForm form;
  PrepareRdtReadout(0, SampleReadout());
  ASSERT_TRUE(ShowAndRead(form));
  // Joins the nine columns of each row, the channel name and eight banks, into one string, so that
  // one comparison covers the whole list. Banks and channels the part lacks are expected as 0.
  auto cells = [&] {
    std::vector<std::string> rows;
    for (int i = 0; i < form.BB_infoView->topLevelItemCount(); ++i) {
      std::string row;
      for (int c = 0; c < 9; ++c) row += form.BB_infoView->topLevelItem(i)->text(c).toStdString() + " ";
      rows.push_back(row);
    }
    return rows;
  };
  EXPECT_EQ(cells(), (std::vector<std::string>{"CH0 0 1 2 3 0 0 0 0 ", "CH1 10 11 12 13 0 0 0 0 ", "CH2 0 0 0 0 0 0 0 0 ",
                                               "CH3 0 0 0 0 0 0 0 0 "}));
  // The part has one LUN, so this button is disabled, but setChecked works on a disabled button
  // too. The list then takes the counts of LUN 2, which the sample sets to 7.
  form.BBinfo_Lun_RB[2]->setChecked(true);
  EXPECT_EQ(cells()[0], "CH0 7 7 7 7 0 0 0 0 ");
  // Choosing the factory counts goes back to the sums over LUNs.
  form.BBinfo_RG->SetItemIndex(1);
  EXPECT_TRUE(form.BBinfo_AllLun_RB->isChecked());
  // The factory sums of CH1 are 100 + 10 * 1 + bank, thus 110 to 113.
  EXPECT_EQ(cells()[1], "CH1 110 111 112 113 0 0 0 0 ");
  form.close();
}

TEST_F(RDTDetailFormTest, DieBoxesNamedTaggedAndFilled) {
  TRDTDetailForm form;
  PrepareRdtReadout(0, SampleReadout());
  ASSERT_TRUE(ShowAndRead(form));
  for (int c = 0; c < 2; ++c)
    for (int b = 0; b < 4; ++b) {
      const std::string at = "_C" + std::to_string(c) + "B" + std::to_string(b);
      auto* box = form.findChild<QGroupBox*>(QString::fromStdString("SR_Die_GB" + at));
      ASSERT_NE(box, nullptr) << at;
      // The tag is channel * 4 + bank, so C1B3 has 7. The box and the parts inside it carry the
      // same tag.
      EXPECT_EQ(box->property("Tag").toInt(), c * 4 + b);
      // Banks run across in steps of 143 and channels down in steps of 105: C1B3 lies at (439,
      // 111).
      EXPECT_EQ(box->pos(), QPoint(10 + b * 143, c * 105 + 6));
      for (const char* part : {"SR_Die_Panel", "SR_Die_Shape", "SR_Die_RemapRatio_Label", "SR_Die_CH_Label",
                               "SR_Die_BK_Label", "SR_Die_info_btn", "SR_Die_LD_Label", "SR_Die_Msg_Label",
                               "SR_Die_PlanBB_Label", "SR_Sample_P0", "SR_Sample_P3", "SR_Sample_TBB", "SR_Sample_EF",
                               "SR_Sample_PF", "SR_Sample_ECC", "SR_Sample_FBB"}) {
        QWidget* w = box->findChild<QWidget*>(QString::fromStdString(part + at));
        ASSERT_NE(w, nullptr) << part << at;
        EXPECT_EQ(w->property("Tag").toInt(), c * 4 + b) << part << at;
      }
    }
  EXPECT_EQ(Child<QGroupBox>(form, "SR_Die_GB_C0B0")->title(), "[CH:0,BK:0]");
  auto* tbb = Child<QLabel>(form, "SR_Sample_TBB_C0B0");
  EXPECT_EQ(tbb->text(), "TBB:40");
  // 40 bad blocks already count as too many at a limit of 40. The die with 39, checked next, keeps
  // its usual colour.
  EXPECT_EQ(TextColour(tbb), ToQColor(RdtColour::Red));
  EXPECT_EQ(Child<QLabel>(form, "SR_Sample_TBB_C1B0")->text(), "TBB:39");
  EXPECT_NE(TextColour(Child<QLabel>(form, "SR_Sample_TBB_C1B0")), ToQColor(RdtColour::Red));
  EXPECT_EQ(Child<TShapeLight>(form, "SR_Die_Shape_C0B0")->Brush(), RdtColour::Yellow);
  EXPECT_EQ(Child<TShapeLight>(form, "SR_Die_Shape_C0B1")->Brush(), RdtColour::Silver);
  EXPECT_EQ(Child<QLabel>(form, "SR_Sample_TBB_C0B1")->text(), "TBB:NA.");
  form.close();
}

// A die box's frame runs below its caption; the counts under the caption
// ("TBB:n" first) stand wholly inside the frame, clear of its top line as
// the box draws it.
TEST_F(RDTDetailFormTest, DieBoxFrameRunsClearOfTheCounts) {
  TRDTDetailForm form;
  PrepareRdtReadout(0, SampleReadout());
  ASSERT_TRUE(ShowAndRead(form));
  std::vector<std::string> findings;
  int boxes = 0;
  for (QGroupBox* box : form.findChildren<QGroupBox*>()) {
    // The made boxes are named "SR_Die_GB_C0B0" and so on. Cutting off "SR_Die_GB" leaves "_C0B0",
    // the ending that the box's own count label shares.
    if (!box->objectName().startsWith("SR_Die_GB_") || box->isHidden()) continue;
    ++boxes;
    // The frame's top line: the first row that differs from the box's top
    // row, in the column just left of the counts (right of the light's panel).
    auto* tbb = box->findChild<QLabel*>("SR_Sample_TBB" + box->objectName().mid(QString("SR_Die_GB").size()));
    ASSERT_NE(tbb, nullptr) << box->objectName().toStdString();
    // The box is drawn into an image and the frame is looked for there, because its height depends
    // on style and font and cannot be read from the widget's geometry.
    const QImage drawn = box->grab().toImage();
    const int column = tbb->x() - 1;
    // Walks down the column until a pixel differs from the one in row 0. If none does, frameTop
    // reaches the image's height and the assertion below fails instead of passing without a frame.
    int frameTop = 0;
    while (frameTop < drawn.height() && drawn.pixel(column, frameTop) == drawn.pixel(column, 0)) ++frameTop;
    ASSERT_LT(frameTop, drawn.height()) << "no frame line in column " << column;
    // Direct children only: labels inside the light's panel have positions relative to that panel,
    // which cannot be compared with a row of the box.
    for (QLabel* count : box->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (count->isHidden() || count->text().isEmpty() || count->x() <= column) continue;
      // The text's own rows inside the label, as the label centres them.
      const int textHeight = count->fontMetrics().height();
      // For example, a text 15 high in a label 21 high at y 12 starts at row 15, as (21 - 15) / 2
      // is 3.
      const int textTop = count->y() + (count->height() - textHeight) / 2;
      // The text covers the rows from textTop to textTop + textHeight - 1, and the frame's row
      // must not be among them. A text that starts exactly on the line counts as crossed, one that
      // ends on the row above it does not.
      if (textTop <= frameTop && textTop + textHeight > frameTop)
        findings.push_back(box->objectName().toStdString() + ": the frame's top line (y " + std::to_string(frameTop) +
                           ") runs through \"" + count->text().toStdString() + "\"");
    }
  }
  // Without this count the test would pass if no box had been found at all.
  EXPECT_EQ(boxes, 8);
  std::string text;
  for (const std::string& f : findings) text += f + "\n";
  // The findings are compared as one text, so that a failure lists every crossed label and not
  // just the first.
  EXPECT_EQ(text, "");
  form.close();
}

TEST_F(RDTDetailFormTest, KeptArrangementAppliedAtShowAndWrittenAtClose) {
  UseGeometry(2, 2, 1);
  AP_RDT_Param.EnSaveLocation = 1;
  // One byte per place, with the channel in the high and the bank in the low four bits. The first
  // place goes to C0B1 and the second to C0B0, so these two change places and C1B0 and C1B1 stay.
  const uint8_t kept[] = {0x01, 0x00, 0x10, 0x11, 0x99};
  std::memcpy(AP_RDT_Param.DieLocation, kept, sizeof kept);
  TRDTDetailForm form;
  PrepareRdtReadout(0, SampleReadout());
  ASSERT_TRUE(ShowAndRead(form));
  EXPECT_TRUE(form.findChild<QCheckBox*>("Save_location_CBox")->isChecked());
  auto* moved = Child<QGroupBox>(form, "SR_Die_GB_C0B1");
  EXPECT_EQ(moved->pos(), QPoint(10, 6));
  // In this arrangement the title gives the place: C0B1 stands first and reads "[00]", C0B0 stands
  // second and reads "[01]".
  EXPECT_EQ(moved->title(), "[00]");
  EXPECT_EQ(Child<QGroupBox>(form, "SR_Die_GB_C0B0")->title(), "[01]");
  // The four places are wiped while the window is open, so the comparison after the close holds
  // only if the close wrote them back from the boxes.
  std::memset(AP_RDT_Param.DieLocation, 0, 4);
  form.close();
  EXPECT_EQ(0, std::memcmp(AP_RDT_Param.DieLocation, kept, sizeof kept));
}

TEST_F(RDTDetailFormTest, DieDetailLoadsTheDiesLog) {
  PrepareReadoutWithItsReportTree();
  // The bank comes first in the file name, the channel last: "BK3(0)CH1" is the log of box C1B3.
  WriteFile("rep/Sorting_NG/SortingLog_NG/SN1_S_BK3(0)CH1.ms1", "ng log");
  TRDTDetailForm form;
  ASSERT_TRUE(ShowAndRead(form));
  Child<QPushButton>(form, "SR_Die_info_btn_C1B3")->click();
  EXPECT_FALSE(form.DragReady());
  EXPECT_FALSE(form.SR_Detail_Memo->isHidden());
  EXPECT_EQ(form.SR_Detail_Memo->toPlainText(), "ng log");
  WriteFile("rep/Sorting_OK/SortingLog_OK/SN1_S_BK3(0)CH1.ms1", "ok log");
  form.ShowSortingDetail(1, 3);
  // The NG log is still there, so with both files present the one under Sorting_OK is taken. With
  // neither, the error below names the path under Sorting_NG.
  EXPECT_EQ(form.SR_Detail_Memo->toPlainText(), "ok log");
  Child<QPushButton>(form, "SR_Return_Btn")->click();
  EXPECT_TRUE(form.SR_Detail_Memo->isHidden());
  EXPECT_FALSE(form.DragReady()) << "the return does not restore it";
  {
    ScriptedDialogs dialogs;
    const std::string missing = (folder_.path() / "rep/Sorting_NG/SortingLog_NG/SN1_S_BK0(0)CH0.ms1").string();
    dialogs.ExpectError("Cannot open file \"" + missing + "\".");
    form.ShowSortingDetail(0, 0);
    // The log of the die shown before must not stay under another die's name when the file cannot
    // be opened.
    EXPECT_TRUE(form.SR_Detail_Memo->toPlainText().isEmpty());
  }
  form.close();
}

// On a 1024 x 768 screen the window opens at 80 % of its design size. A
// die's Info there names the die above its log, and the title, the log's
// top and Return lie in what the window shows, without scrolling; Return,
// clicked at its place, closes the view and its title.
TEST_F(RDTDetailFormTest, TheDieLogViewFitsTheWindowOnASmallScreen) {
  PrepareReadoutWithItsReportTree();
  WriteFile("rep/Sorting_NG/SortingLog_NG/SN1_S_BK3(0)CH1.ms1", "ng log");
  TRDTDetailForm form;
  ASSERT_TRUE(ShowAndRead(form));
  form.resize(952, 594);
  Child<QTabWidget>(form, "RDTResultPCtrl")->setCurrentWidget(form.findChild<QWidget*>("SortingResult_TabSheet"));
  // Lets the resize and the page change take effect, since the positions below are measured in the
  // laid-out window.
  QApplication::processEvents();
  auto* info = Child<QPushButton>(form, "SR_Die_info_btn_C1B3");
  QTest::mouseClick(info, Qt::LeftButton, {}, info->rect().center());
  ASSERT_EQ(form.SR_Detail_Memo->toPlainText(), "ng log");
  auto* title = Child<QLabel>(form, "SR_Title_Label");
  auto* back = Child<QPushButton>(form, "SR_Return_Btn");
  // Qt gives the viewport of a scroll area this object name. The viewport is the part that can be
  // seen, while the page inside it may be larger.
  const QWidget* view = Child<QWidget>(form, "SortingResult_TabSheet")->findChild<QWidget*>("qt_scrollarea_viewport");
  ASSERT_NE(view, nullptr);
  auto placeOf = [&form](const QWidget* w) { return QRect(w->mapTo(&form, QPoint(0, 0)), w->size()); };
  const QWidget* window = Child<QWidget>(form, "SR_ScrollBox")->findChild<QWidget*>("qt_scrollarea_viewport");
  // What the user sees is the overlap of both viewports and the window. The three rectangles can
  // be intersected because placeOf turns each into the form's coordinates.
  const QRect shown = placeOf(view) & placeOf(window) & form.rect();
  // Asks the form which control lies at the middle of w. A control lying over w would be returned
  // instead; a child of w counts as w itself.
  auto reached = [&form](QWidget* w) {
    QWidget* hit = form.childAt(w->mapTo(&form, w->rect().center()));
    return hit == w || (hit && w->isAncestorOf(hit));
  };
  EXPECT_TRUE(title->isVisible());
  EXPECT_EQ(title->text(), "  CH:01 / BK:03");
  EXPECT_TRUE(shown.contains(placeOf(title)) && reached(title)) << "the title lies outside the view or under another control";
  EXPECT_TRUE(shown.contains(placeOf(back)) && reached(back)) << "Return is out of view";
  EXPECT_TRUE(shown.contains(placeOf(form.SR_Detail_Memo))) << "the log runs out of view";
  // QRect::bottom() is the title's last row, so the log may start on that row but no higher.
  EXPECT_GE(placeOf(form.SR_Detail_Memo).top(), placeOf(title).bottom()) << "the title lies over the log";
  QTest::mouseClick(back, Qt::LeftButton, {}, back->rect().center());
  EXPECT_TRUE(form.SR_Detail_Memo->isHidden());
  // Either control may be the one that is hidden: when the panel is, the label's own isHidden()
  // can still be false.
  EXPECT_TRUE(title->isHidden() || Child<QWidget>(form, "SR_Title_Panel")->isHidden());
  form.close();
}

// A die's log opens from its box's info button and from a double click on
// its panel; the template labels' click handler opens it only for an info
// button.
TEST_F(RDTDetailFormTest, DieLogOpensFromTheInfoButtonAndThePanel) {
  PrepareReadoutWithItsReportTree();
  WriteFile("rep/Sorting_NG/SortingLog_NG/SN1_S_BK3(0)CH1.ms1", "ng log");
  TRDTDetailForm form;
  ASSERT_TRUE(ShowAndRead(form));
  auto* info = Child<QPushButton>(form, "SR_Die_info_btn_C1B3");
  auto* panel = Child<QFrame>(form, "SR_Die_Panel_C1B3");
  auto* label = Child<QLabel>(form, "SR_Die_CH_Label_C1B3");
  ASSERT_TRUE(info && panel && label);
  struct Case {
    const char* what;
    std::function<void()> act;
    bool opens;
  };
  const Case cases[] = {
      {"info button clicked", [&] { QTest::mouseClick(info, Qt::LeftButton, {}, info->rect().center()); }, true},
      {"panel double-clicked", [&] { QTest::mouseDClick(panel, Qt::LeftButton, {}, panel->rect().center()); }, true},
      {"template label click from an info button", [&] { form.SR_Sample_Label100Click(info); }, true},
      {"template label click from a label", [&] { form.SR_Sample_Label100Click(label); }, false},
  };
  CapturedLog log;
  for (const Case& c : cases) {
    // Emptied before each act, so that a text opened by the case before does not pass for this
    // one's.
    form.SR_Detail_Memo->clear();
    c.act();
    EXPECT_EQ(form.SR_Detail_Memo->toPlainText() == "ng log", c.opens) << c.what;
  }
  // The two come from the mouse click and from the template handler called with the info button.
  // The double click on the panel opens the log without this entry; otherwise there would be
  // three.
  EXPECT_EQ(log.Count("Name = OK SR_Die_info_btn_C1B3 "), 2u) << "the info button's handler, twice";
  form.close();
}

// Each read-out starts on the all-bad-block count, whatever the last drive's
// choice, and marks the panel of the part's LUN count.
TEST_F(RDTDetailFormTest, EndOfReadOutResetsTheCountChoiceAndMarksTheLunCount) {
  UseGeometry(2, 4, 2);
  TRDTDetailForm form;
  PrepareRdtReadout(0, SampleReadout());
  ASSERT_TRUE(ShowAndRead(form));
  QRadioButton* factory = nullptr;
  for (auto* button : form.BBinfo_RG->findChildren<QRadioButton*>())
    if (button->text() == "Factory Bad Count ") factory = button;
  ASSERT_NE(factory, nullptr);
  // Brings the page that holds the button to the front in each tab widget around it, outer and
  // inner, so that the click below reaches a visible button.
  for (auto* tabs : form.findChildren<QTabWidget*>())
    for (int i = 0; i < tabs->count(); ++i)
      if (tabs->widget(i)->isAncestorOf(factory)) tabs->setCurrentIndex(i);
  // A radio button takes clicks on its mark and text, not over its full width, so the click goes
  // near the left edge rather than to the middle.
  QTest::mouseClick(factory, Qt::LeftButton, {}, QPoint(8, factory->height() / 2));
  ASSERT_EQ(form.BBinfo_RG->ItemIndex(), 1);
  form.close();

  // The same window is shown again with the choice still on the factory counts; only the new
  // read-out can set it back.
  PrepareRdtReadout(0, SampleReadout());
  ASSERT_TRUE(ShowAndRead(form));
  EXPECT_EQ(form.BBinfo_RG->ItemIndex(), 0);
  for (int i = 1; i <= 8; ++i) {
    // The panels' names count from 1, so the part's two LUNs mark Die2_Panel.
    auto* panel = form.findChild<QWidget*>(QString("Die%1_Panel").arg(i));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->palette().color(QPalette::Window), ToQColor(i == 2 ? RdtColour::Yellow : RdtColour::Silver))
        << "Die" << i << "_Panel";
  }
  form.close();
}

TEST_F(RDTDetailFormTest, EccGridsQueriesAndThreshold) {
  TRDTDetailForm form;
  PrepareRdtReadout(0, SampleReadout());
  ASSERT_TRUE(ShowAndRead(form));
  auto* tabs = Child<QTabWidget>(form, "PageControl1");
  EXPECT_TRUE(tabs->isTabVisible(0));
  EXPECT_FALSE(tabs->isTabVisible(1));
  EXPECT_EQ(tabs->tabText(0), "C0/ B0(0)");
  TEccGridModel* grid = form.EccGridModel(0);
  // A grid has 16 blocks to a row, a heading row and an offset column. The 100 blocks fill 7 rows,
  // which with the heading makes 8.
  ASSERT_EQ(grid->rowCount(), 8);
  auto cell = [&](TEccGridModel* m, int r, int c, int role) { return m->data(m->index(r, c), role); };
  EXPECT_EQ(cell(grid, 0, 0, Qt::DisplayRole).toString(), "Offset (h)");
  // Row 7 starts at block 6 * 16 = 96, which is 0x60.
  EXPECT_EQ(cell(grid, 7, 0, Qt::DisplayRole).toString(), "0x000060");
  // Row r, column c shows block (r - 1) * 16 + c - 1: row 1, column 4 is block 3, and row 1,
  // column 5 is block 4.
  EXPECT_EQ(cell(grid, 1, 4, Qt::BackgroundRole).value<QColor>(), ToQColor(RdtColour::Red)) << "101 over 100";
  EXPECT_FALSE(cell(grid, 1, 5, Qt::BackgroundRole).isValid()) << "100 is not";
  // Block 100 is the first one past the die's 100 blocks. It fills up the last row and is marked
  // so that it does not read as a result.
  EXPECT_EQ(cell(grid, 7, 5, Qt::DisplayRole).toString(), "250");
  EXPECT_EQ(cell(grid, 7, 5, Qt::BackgroundRole).value<QColor>(), ToQColor(RdtColour::Yellow));
  TEccGridModel* histogram = form.HistogramModel(0);
  // The histogram is laid out in the same way: row 3, column 1 is bin 2 * 16 + 0 = 32.
  EXPECT_EQ(cell(histogram, 3, 1, Qt::DisplayRole).toString(), "35");

  // The reader presets the whole tab (0xAA); past the die's last block the
  // grid still shows the 250 filler on yellow.
  {
    RdtReadout preset = SampleReadout();
    RdtEccTab& tab = preset.eccStat.tabs[0];
    // Unlike the sample, this tab has bytes behind the die's last block: block 100 holds 170. The
    // grid must go by the number of blocks shown, not by the length of the array.
    tab.blocks.assign(kRdtMaxBlocks, 0xAA);
    std::fill_n(tab.blocks.begin(), 100, uint8_t{0});
    form.close();
    PrepareRdtReadout(0, preset);
    ASSERT_TRUE(ShowAndRead(form));
    grid = form.EccGridModel(0);
    EXPECT_EQ(cell(grid, 7, 4, Qt::DisplayRole).toString(), "0") << "block 99, the die's last";
    EXPECT_EQ(cell(grid, 7, 5, Qt::DisplayRole).toString(), "250");
    EXPECT_EQ(cell(grid, 7, 5, Qt::BackgroundRole).value<QColor>(), ToQColor(RdtColour::Yellow));
    form.close();
    // The plain sample is loaded again for the checks that follow, and both model pointers are
    // fetched anew after the show.
    PrepareRdtReadout(0, SampleReadout());
    ASSERT_TRUE(ShowAndRead(form));
    grid = form.EccGridModel(0);
    histogram = form.HistogramModel(0);
  }
  // Bin 33 is empty, and empty bins are written in silver.
  EXPECT_EQ(cell(histogram, 3, 2, Qt::ForegroundRole).value<QColor>(), ToQColor(RdtColour::Silver));

  // The threshold: a text that is no number changes nothing.
  auto* threshold = Child<TLabeledEdit>(form, "ErrorBitTh_Edit1");
  EXPECT_EQ(threshold->text(), "100");
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectError("'x' is not a valid integer value");
    threshold->setText("x");
    Child<QPushButton>(form, "ECC_Reflash_btn1")->click();
    EXPECT_EQ(AP_RDT_Param.ErrorBit_TH, 100);
  }
  // The threshold is kept in one byte, so 356 is stored as 356 - 256 = 100.
  threshold->setText("356");
  Child<QPushButton>(form, "ECC_Reflash_btn1")->click();
  EXPECT_EQ(AP_RDT_Param.ErrorBit_TH, 100) << "356 modulo 256";
  threshold->setText("99");
  Child<QPushButton>(form, "ECC_Reflash_btn1")->click();
  // Block 4 holds 100, which was not over the threshold of 100 but is over 99. The button alone
  // recolours the grid, without a new read.
  EXPECT_EQ(cell(grid, 1, 5, Qt::BackgroundRole).value<QColor>(), ToQColor(RdtColour::Red));

  // Every tab's "Set(=)" and "Set(>)" count, tab 12's too.
  Child<TLabeledEdit>(form, "EB_equal_Edit1")->setText("32");
  Child<QPushButton>(form, "EB_equal_btn1")->click();
  EXPECT_EQ(Child<QPlainTextEdit>(form, "ECC_Memo1")->toPlainText(),
            "Equal to Error Bit(0x20) have 35 block, 1.00000%");
  // The sample fills the first tab only. Tab 12 has no blocks and must answer with zeros.
  Child<TLabeledEdit>(form, "EB_greater_Edit12")->setText("0");
  Child<QPushButton>(form, "EB_greater_btn12")->click();
  EXPECT_EQ(Child<QPlainTextEdit>(form, "ECC_Memo12")->toPlainText(),
            "Greater then Error Bit(0x00) have 0 block, 0.00000%");
  form.close();
}

// The grids are made at the window's first show. A refill sizes their
// columns at once, from the widest text each holds now: every cell fits
// before any event is handled (no deferred measuring of the cells), and the
// widths follow the refill both ways.
TEST_F(RDTDetailFormTest, EccGridColumnsFitTheirTextsAsSoonAsTheyAreFilled) {
  TRDTDetailForm form;
  EXPECT_EQ(form.findChild<QTableView*>("ECCGrid1"), nullptr) << "not before the first show";
  // Plain show() and no ShowAndRead: waiting would handle events, and the widths have to be right
  // without that.
  form.show();
  auto* histogram = Child<QTableView>(form, "TotalECC_Grid1");
  auto* blocks = Child<QTableView>(form, "ECCGrid1");
  ASSERT_TRUE(histogram && blocks);
  const int narrow = histogram->columnWidth(1);
  std::array<uint16_t, 256> bins{};
  // Bin 0 lies in row 1, column 1, and bin 17 in row 2, column 2, since 17 = 1 * 16 + 1. These are
  // the two cells measured below.
  bins[0] = 16384, bins[17] = 9;
  std::vector<uint8_t> bytes(kRdtEccScratchBytes, 0);
  bytes[0] = 255;
  form.ShowECCTotalData(bins.data(), 256, 0);
  form.ShowECCData(bytes.data(), 4000, 0);
  // Within the window: the walk's measure of a cell.
  auto fits = [](QTableView* view, int row, int column) {
    // The space the text needs besides its own width: the style's focus margin plus 1 on both
    // sides, and 1 for the grid line.
    const int margin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + 1;
    const QString text = view->model()->data(view->model()->index(row, column)).toString();
    return QFontMetrics(view->font()).horizontalAdvance(text) + margin <= view->columnWidth(column);
  };
  EXPECT_TRUE(fits(histogram, 1, 1)) << "16384";
  EXPECT_TRUE(fits(histogram, 2, 2)) << "9";
  EXPECT_TRUE(fits(blocks, 1, 1)) << "255";
  EXPECT_TRUE(fits(blocks, blocks->model()->rowCount() - 1, 0)) << "the last offset";
  EXPECT_GT(histogram->columnWidth(1), narrow);
  // A short number in place of the wide one: the column must shrink again and not just keep the
  // largest width it ever had.
  bins[0] = 3;
  form.ShowECCTotalData(bins.data(), 256, 0);
  EXPECT_EQ(histogram->columnWidth(1), narrow) << "back to the least width";
}

// The 16 channel tabs of the ECC page are made at the first show too, in
// front of the compare tab, which is there from the start (its files load
// before any show).
TEST_F(RDTDetailFormTest, EccChannelTabsAreMadeAtTheFirstShow) {
  TRDTDetailForm form;
  auto* tabs = Child<QTabWidget>(form, "PageControl1");
  ASSERT_NE(tabs, nullptr);
  // Before the show the page control holds only the compare tab. The 16 channel tabs are put in
  // front of it later, which moves it from index 0 to 16.
  EXPECT_EQ(tabs->count(), 1);
  EXPECT_EQ(form.findChild<QPlainTextEdit*>("ECC_Memo1"), nullptr);
  PrepareRdtReadout(0, SampleReadout());
  ASSERT_TRUE(ShowAndRead(form));
  ASSERT_EQ(tabs->count(), 17);
  for (int t = 0; t < 16; ++t) EXPECT_EQ(tabs->widget(t)->objectName(), QString("ECC_TabSheet%1").arg(t + 1));
  EXPECT_EQ(tabs->widget(16)->objectName(), "CompareTable");
  EXPECT_EQ(tabs->currentIndex(), 16) << "the filled tab 1 shown, the compare tab still current";
}

TEST_F(RDTDetailFormTest, CompareTablesFromRawFiles) {
  UseGeometry(2, 4, 1);
  // Set after UseGeometry, which would put 2048 back. The raw files below are 32 bytes long, one
  // byte per block.
  AP_Flash.wICBlock = 32;
  // Against the 10s of the first file, blocks 0 to 4 differ by 4 and blocks 5 to 31 by 3. One
  // difference is over the default of 3, the other equals it.
  const std::string a(32, '\x0A'), b = std::string(5, '\x0E') + std::string(27, '\x0D');
  WriteFile("a.raw", a);
  WriteFile("b.raw", b);
  TRDTDetailForm form;
  ScriptedDialogs dialogs;
  // The answers are given out in this order, one per button press. The third, an empty one, is a
  // cancelled choice.
  dialogs.ExpectOpenFile((folder_ / "a.raw").string()).ExpectOpenFile((folder_ / "b.raw").string());
  dialogs.ExpectOpenFile(std::nullopt);
  // The window is not shown in this test: the compare tab has to work before any show.
  Child<QPushButton>(form, "LoadTable1_btn")->click();
  Child<QPushButton>(form, "LoadTable2_btn")->click();
  Child<QPushButton>(form, "LoadTable2_btn")->click();  // cancelled: nothing changes
  EXPECT_EQ(Child<TLabeledEdit>(form, "filename2_LE")->text(), "b.raw");
  TEccGridModel* t0 = form.CompareModel(0);
  TEccGridModel* t1 = form.CompareModel(1);
  ASSERT_EQ(t0->rowCount(), 4);
  auto back = [](TEccGridModel* m, int r, int c) { return m->data(m->index(r, c), Qt::BackgroundRole).value<QColor>(); };
  EXPECT_EQ(back(t0, 1, 1), ToQColor(RdtColour::Red)) << "10 and 14";
  EXPECT_EQ(back(t1, 1, 1), ToQColor(RdtColour::Red));
  EXPECT_FALSE(back(t0, 1, 6).isValid()) << "10 and 13";
  // Rows 1 and 2 hold the 32 blocks, so row 3 starts at block 32, past the die.
  EXPECT_EQ(t0->data(t0->index(3, 1), Qt::DisplayRole).toString(), "0") << "past the die's blocks";
  Child<TLabeledEdit>(form, "DiffVR_LE")->setText("2");
  Child<QPushButton>(form, "ReflashTable_btn")->click();
  // Block 5 differs by 3, which is over the new limit of 2. The new limit is applied by the
  // button.
  EXPECT_EQ(back(t0, 1, 6), ToQColor(RdtColour::Red));
}

TEST_F(RDTDetailFormTest, FlashIdsAndUartLogFromTheDrive) {
  auto controller = PlugDrive(sim::Mode::Gdp, 4, 132);
  // Channel and CE are written into the ID itself, so the IDs of the eight dies all differ.
  for (uint8_t c = 0; c < 2; ++c)
    for (uint8_t ce = 0; ce < 4; ++ce) controller->SetFlashId(c, ce, {0x2C, 0xA4, c, ce, 0, 0, 0, 0});
  // The reads go through the channels of one CE before the next CE: CH0 and CH1 of CE0, then of
  // CE1, then CH0 of CE2.
  controller->FailFlashId(0, 2);  // the fifth read
  AP_Flash.bPageSectors = 16, AP_Flash.wBlockPages = 132, AP_Flash.wICBlock = 64;

  TRDTDetailForm form;
  RdtReadout r = SampleReadout();
  r.sReportDir = (folder_.path() / "rep" / "").string();
  PrepareRdtReadout(0, r);
  ASSERT_TRUE(ShowAndRead(form));
  const QString caption = form.windowTitle();
  // Turning to this page starts the reading of the IDs. It ends at the failed fifth read, so four
  // rows remain, the last of them for CH1 CE1.
  form.RDTResultPCtrl->setCurrentWidget(form.FlashID_TabSheet);
  EXPECT_EQ(form.FlashID_View->topLevelItemCount(), 4);
  EXPECT_EQ(form.FlashID_View->topLevelItem(3)->text(2), "1(0)");
  EXPECT_EQ(form.windowTitle(), caption);
  EXPECT_TRUE(form.RDTResultPCtrl->isTabVisible(form.RDTResultPCtrl->indexOf(form.RDTBad_Sheet)));
  EXPECT_FALSE(form.RDTResultPCtrl->isTabVisible(form.RDTResultPCtrl->indexOf(form.RDTDetail_TabSheet)));

  ScriptedDialogs dialogs;
  // The part has two channels, so 2 is the first number that must be refused, before anything is
  // read.
  dialogs.ExpectError("CH: 2 lies outside 0 to 1.");
  form.UartLog_CH->setText("2");
  Child<QPushButton>(form, "GetUartLog_btn")->click();
  form.UartLog_CH->setText("1");
  form.UartLog_BK->setText("3");
  form.UartLog_BLK->setText("7");
  // The log pages asked for are 128 to 131, the last four of a block of 132. The fault hits the
  // last one: the three before it are kept as files and no file is made for it.
  controller->SetPageFault(1, 3, 131, sim::ControllerModes::PageFault::StatusCommandFails);
  Child<QPushButton>(form, "GetUartLog_btn")->click();
  const auto folder = folder_.path() / "rep" / "SORTFWUartLog";
  for (int p : {128, 129, 130})
    EXPECT_TRUE(std::filesystem::exists(folder / ("Sorting_CH01_BK03_Lun00_UartLog_Page" + std::to_string(p) + ".raw")))
        << p;
  EXPECT_FALSE(std::filesystem::exists(folder / "Sorting_CH01_BK03_Lun00_UartLog_Page131.raw"));
  form.close();
}

// The reader the program installs, on a simulated drive under the sorting
// firmware: the window shows what it read and the report tree is left.
TEST_F(RDTDetailFormTest, ProgramReaderReadsTheDrive) {
  PlugSortedDrive();
  InstallSortingResultReader();
  TRDTDetailForm form;
  form.SetCurrentPort(1);
  // The titles are emptied first, so that finding them afterwards shows that the read set them.
  for (const char* group : {"RDTSetting_GB", "Error_Type_cnt_GB"}) Child<QGroupBox>(form, group)->setTitle("");
  ASSERT_TRUE(ShowAndRead(form));
  EXPECT_EQ(Child<TLabeledEdit>(form, "SN_View")->text(), " WINDOW1");
  EXPECT_EQ(Child<QGroupBox>(form, "RDTSetting_GB")->title(), "RDT Setting ");
  EXPECT_EQ(Child<QGroupBox>(form, "Error_Type_cnt_GB")->title(), "Fail Count ");
  EXPECT_EQ(Child<QLabel>(form, "SR_Die_Msg_Label_C1B0")->text(), "Err:P07");
  EXPECT_EQ(Child<QLabel>(form, "SR_Die_Msg_Label_C0B0")->text(), "Err: NA.") << "a passed die keeps its label";
  EXPECT_EQ(form.RDT_View->topLevelItemCount(), 2);
  EXPECT_EQ(form.ALLBB_View->topLevelItemCount(), 2);
  EXPECT_EQ(form.findChild<TShapeLight*>("SR_Total_Shape")->Brush(), RdtColour::Red);
  // CH1 BK0 has the total of 5 that PlugSortedDrive gave to its die.
  EXPECT_EQ(form.BB_infoView->topLevelItem(1)->text(1), "5");
  const auto drive = folder_.path() / "Sorting_Log";
  ASSERT_TRUE(std::filesystem::exists(drive));
  // The clock is not fixed in this test and the folder's name contains the time, so the folder is
  // found by listing and not by name.
  const auto folder = std::filesystem::directory_iterator(drive)->path();
  // The dies are filed one by one: CH1 failed and goes under Sorting_NG, CH0 passed and goes under
  // Sorting_OK.
  EXPECT_TRUE(std::filesystem::exists(folder / "Sorting_NG" / "SortingLog_NG" / "WINDOW1_S_BK0(0)CH1.ms1"));
  EXPECT_TRUE(std::filesystem::exists(folder / "Sorting_OK" / "SortingLog_OK" / "WINDOW1_S_BK0(0)CH0.ms1"));
  form.close();
}

// The program's reader on a full disk: the read-out ends with an "Error" box
// naming the drive's folder and the reason, and leaves no tree behind.
TEST_F(RDTDetailFormTest, ProgramReaderOnAFullDiskSaysSo) {
  ReadSortedDriveAtAFixedTime();
  const std::string drive = (folder_.path() / "Sorting_Log" / "1201_080005_Port01_WINDOW1").string() + "/";
  TRDTDetailForm form;
  form.SetCurrentPort(1);
  ScriptedDialogs dialogs;
  dialogs
      .ExpectError("The report in \"" + drive + "\" could not be written whole.\nCannot write \"" + drive +
                   "INCOMPLETE.txt\" (write: " + std::strerror(ENOSPC) + ")");
  {
    // Writes under Sorting_Log fail with ENOSPC while this object lives. The fault ends with the
    // block, before the checks on what was left.
    const platform::ScopedWriteFault full(ENOSPC, "Sorting_Log");
    EXPECT_FALSE(ShowAndRead(form));
  }
  platform::SetLocalTimeSource({});
  EXPECT_FALSE(std::filesystem::exists(drive));
  EXPECT_EQ(form.RDT_Result_View->text(), "This sorting result is not complete");
  form.close();
}

// Sorting_Log beside the program is another user's folder or link, or a
// file: the serial number was read, so the window says what Save All says,
// in one "Error" box: the drive's folder, why it cannot be written and the
// command that mends it; nothing lands where another user's name leads.
TEST_F(RDTDetailFormTest, AReportFolderThatCannotBeHadIsToldInOneBox) {
  namespace fs = std::filesystem;
  const fs::path log = folder_.path() / "Sorting_Log", elsewhere = folder_.path() / "elsewhere";
  const std::string drive = log.string() + "/1201_080005_Port01_WINDOW1/";
  const std::string quotedLog = "'" + log.string() + "'";
  struct Case {
    const char* what;
    bool otherUser;
    std::function<void()> plant;
    std::vector<std::string> told;  // pieces of the reason, in order
  };
  const Case cases[] = {
      {"a file in its place", false, [&] { std::ofstream(log) << "not a folder"; },
       {"Cannot create \"" + log.string() + "/\" (a file is in its place)"}},
      {"another user's folder", true,
       [&] {
         fs::create_directories(log);
         ASSERT_TRUE(other_user::GiveTree(log));
       },
       {"\"" + log.string() + "\" belongs to user 1234", "\nchown ", quotedLog + "\n"}},
      {"another user's link", true,
       [&] {
         fs::create_directories(elsewhere);
         fs::create_directory_symlink(elsewhere, log);
         // lchown changes the owner of the link itself; chown would follow it and change the
         // folder behind it.
         ASSERT_EQ(::lchown(log.c_str(), other_user::kUid, other_user::kUid), 0);
       },
       {"the link \"" + log.string() + "\" on its way belongs to user 1234", "\nchown -h ", quotedLog + "\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.otherUser && !other_user::Available()) {
      std::printf("skipped: %s: %s\n", c.what, other_user::kNeedsRoot);
      // Only this case is left out, as it takes root to give files to another user. The case with
      // a plain file runs for everyone.
      continue;
    }
    ReadSortedDriveAtAFixedTime();
    // Planted after the drive is ready and before the show, so the read itself is the first to
    // meet it.
    c.plant();
    TRDTDetailForm form;
    form.SetCurrentPort(1);
    {
      // This one records the boxes instead of matching them against a script, since only pieces of
      // the text are compared here.
      RecordingDialogs dialogs;
      EXPECT_FALSE(ShowAndRead(form));
      ASSERT_EQ(dialogs.messages.size(), 1u) << ::testing::PrintToString(dialogs.messages);
      EXPECT_EQ(dialogs.kinds[0], platform::MessageKind::Error);
      const std::string& text = dialogs.messages[0];
      const std::string head = "The report in \"" + drive + "\" could not be written whole.\n";
      EXPECT_EQ(text.rfind(head, 0), 0u) << text;
      size_t at = head.size();
      for (const std::string& piece : c.told) {
        // Each search starts where the piece before was found, so the pieces must come in the
        // listed order: first the owner, then the command, then the quoted path at the line's end.
        at = text.find(piece, at);
        ASSERT_NE(at, std::string::npos) << piece << "\nin\n" << text;
      }
    }
    EXPECT_EQ(Child<TLabeledEdit>(form, "SN_View")->text(), " WINDOW1");
    EXPECT_EQ(form.RDT_Result_View->text(), "This sorting result is not complete");
    EXPECT_EQ(Child<TShapeLight>(form, "SR_Total_Shape")->Brush(), RdtColour::Red);
    // With an error code these calls do not throw, even if the folder planted for another user
    // cannot be looked into.
    std::error_code ec;
    EXPECT_TRUE(!fs::is_directory(log, ec) || fs::is_empty(log, ec)) << "nothing made in it";
    EXPECT_TRUE(!fs::exists(elsewhere) || fs::is_empty(elsewhere)) << "nothing made where the link leads";
    form.close();
    platform::SetLocalTimeSource({});
    DetachPortDevice(0);
    sim::RemoveAllSimDrives();
    // For a link this removes the link and not the folder it leads to, so that folder is removed
    // separately. The next case needs the name free again.
    fs::remove_all(log);
    fs::remove_all(elsewhere);
  }
}

// No serial number because the drive could not answer the status of any
// die's whole-info page: the failure box says which pages.
TEST_F(RDTDetailFormTest, NoSerialNumberSaysWhatCouldNotBeRead) {
  PlugSortedDrive();
  for (uint8_t c = 0; c < 2; ++c)
    sortedDrive_->SetPageFault(c, 0, tables::SORTING_WHOLE_INFO_PAGE_NO,
                               sim::ControllerModes::PageFault::StatusCommandFails);
  InstallSortingResultReader();
  TRDTDetailForm form;
  form.SetCurrentPort(1);
  ScriptedDialogs dialogs;
  dialogs.ExpectMessage(platform::MessageKind::Plain, "",
                        "Get Result Fail!\nCH0 BK0 LUN 0: the status of page 15 of block 0x32 could not be read."
                        "\nCH1 BK0 LUN 0: the status of page 15 of block 0x32 could not be read.");
  EXPECT_FALSE(ShowAndRead(form));
  EXPECT_EQ(form.RDT_Result_View->text(), "Get Result Fail");
  // The report folder is named after the serial number, so without one none is made.
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "Sorting_Log"));
  form.close();
}

// A read-out that is not the drive's whole result shows what was read but
// never passes for whole: the result view, the total light and a box say so,
// with what is missing.
TEST_F(RDTDetailFormTest, AReadoutNotWholeSaysSo) {
  const std::string notComplete = "This sorting result is not complete: the window shows only what was read.\n";
  const struct {
    const char* name;
    std::function<void(sim::PreformatController&)> fault;
    // The boxes are expected in this order: first one raised on the way, if there is one, then the
    // summary at the end.
    std::vector<std::string> boxes;
  } cases[] = {
      {"a die passed over",
       [](sim::PreformatController& drive) {
         drive.SetPageFault(1, 0, tables::SORTING_MARK_PAGE_NO, sim::ControllerModes::PageFault::ReadCommandFails);
       },
       {"Sorting Page read: fail. Block:50  Page: 2",
        notComplete + "CH1 BK0 LUN 0: page 2 of block 0x32 could not be read."}},
      {"an error page whose status cannot be read",
       [](sim::PreformatController& drive) {
         drive.SetPageFault(0, 0, tables::SORTING_ERROR_PAGE_NO, sim::ControllerModes::PageFault::StatusCommandFails);
       },
       {notComplete + "CH0 BK0 LUN 0: the status of page 3 of block 0x32 could not be read."}},
      {"a die on a channel the part lacks",
       [](sim::PreformatController&) {
         // 0x0B is channel 3 with CE 2 shifted up by two bits, 3 + 8 = 11. It takes the place of
         // CH0 BK0, and the next line gives that die a result block so that the reader has a
         // reason to go there.
         AP_INIState.b_die_2_cech_GDP[0] = 0x0B;  // CH3 CE2 of a two-channel part
         AP_RDT_Param.wRsltBlk[0][3][2] = 50;
       },
       {notComplete +
        "The die map puts a die on CH3 (CE2, LUN 0), but the part has 2 channels. The sorting result is not read."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Plugging anew also refills the die map and the table of result blocks, so each case starts
    // without the changes of the one before.
    PlugSortedDrive();
    c.fault(*sortedDrive_);
    InstallSortingResultReader();
    TRDTDetailForm form;
    form.SetCurrentPort(1);
    ScriptedDialogs dialogs;
    for (const std::string& box : c.boxes) dialogs.ExpectMessage(platform::MessageKind::Plain, "", box);
    EXPECT_FALSE(ShowAndRead(form));
    EXPECT_EQ(form.RDT_Result_View->text(), "This sorting result is not complete");
    EXPECT_EQ(Child<TShapeLight>(form, "SR_Total_Shape")->Brush(), RdtColour::Red);
    form.close();
    DetachPortDevice(0);
    sim::RemoveAllSimDrives();
  }
}

TEST_F(RDTDetailFormTest, UartLogWithoutAReadoutIsRefused) {
  TRDTDetailForm form;
  ScriptedDialogs dialogs;
  dialogs.ExpectMessage(platform::MessageKind::Plain, "", "Get Result Fail!");
  // The failed read is the point here: it leaves the window open but without a report folder, and
  // the button must then refuse with a box.
  ShowAndRead(form);
  dialogs.ExpectError("No sorting result has been read: there is no report folder for the UART log.");
  Child<QPushButton>(form, "GetUartLog_btn")->click();
  form.close();
}

}  // namespace
