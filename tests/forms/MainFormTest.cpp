// The main window's construction and shutdown, built offscreen.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QTest>

#include <sys/stat.h>

#include "CapturedLog.h"
#include "OtherUser.h"
#include "MainFormFixture.h"
#include "platform/LocalTime.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/main/MainFormSteps.h"
#include "QVLib/channel/Transport.h"
#include "platform/Clock.h"
#include "settings/ParaIni.h"
#include "sim/SimRegistry.h"
#include "sim/World.h"

namespace {

TEST_F(MainFormTest, CreatesWithItsObjectName) {
  // The fixture copies the other settings files but leaves out ZARODU.ini, so it must be written
  // before the form is built; without it the constructor reports the file in an error box, and no
  // box is scripted here.
  WriteSettings();
  TMainForm form;
  EXPECT_EQ(form.objectName(), "MainForm");
}

TEST_F(MainFormTest, BuildsEveryPortPanelWithItsNamedChildren) {
  WriteSettings();
  TMainForm form;
  ASSERT_FALSE(form.TerminateRequested());
  // The samples take both ends and the middle. Panels stack 26 pixels apart, so panel 127 has its
  // top at 3302, the figure the saved Style.cs is checked for further down.
  for (int n : {0, 1, 63, 127}) {
    SCOPED_TRACE(n);
    const QString s = QString::number(n);
    auto* panel = form.findChild<QLabel*>("PortPanel" + s);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel, form.PortPanel[n]);
    EXPECT_EQ(panel->geometry(), QRect(0, 26 * n, panel->width(), 26));
    // isHidden() tells whether the widget itself was hidden. isVisible() would be no use here, as
    // it is false for everything in a form that has not been shown.
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(panel->property("Tag").toInt(), n);
    // One expected child of a panel: the name without its port number, its place relative to the
    // panel, and whether it starts hidden.
    struct Child { QString name; QPoint at; bool hidden; };
    for (const Child& c : {Child{"PortLEdit", {415, 1}, false}, Child{"PortLEditWWN", {649, 1}, false},
                           Child{"PortBitBtn", {800, 2}, false}, Child{"PortCheckBox", {596, 4}, true},
                           Child{"PortCGuage", {885, 2}, false}, Child{"PortCGuageP", {850, 6}, true},
                           Child{"PortCycleCounterLabel", {810, 4}, false}, Child{"StyletPgTimeBtn", {762, 2}, true},
                           Child{"StyleCFTBtn", {838, 2}, true}, Child{"StyletSortResultBtn", {828, 2}, true},
                           Child{"Order_LabEdit", {960, 2}, true}}) {
      auto* w = panel->findChild<QWidget*>(c.name + s);
      ASSERT_NE(w, nullptr) << c.name.toStdString();
      EXPECT_EQ(w->pos(), c.at) << c.name.toStdString();
      EXPECT_EQ(w->isHidden(), c.hidden) << c.name.toStdString();
      // The children carry the same zero-based Tag as their panel, so a control can be traced back
      // to its port.
      EXPECT_EQ(w->property("Tag").toInt(), n) << c.name.toStdString();
    }
    // Labels count from 1 while names, tags and array places count from 0: panel 127 reads
    // "Port:128  SN".
    EXPECT_EQ(form.PortLEdit[n]->EditLabel()->text(), QString("Port:%1  SN").arg(n + 1));
    EXPECT_EQ(form.PortLEditWWN[n]->EditLabel()->text(), "WWN");
    EXPECT_EQ(form.PortOrderEdit[n]->EditLabel()->text(), "Seq.");
    EXPECT_EQ(form.PortBitBtn[n]->text(), "?");
    EXPECT_EQ(form.PortSortResultBtn[n]->text(), "Sorting");
  }
  // The pattern wants digits up to the end of the name, so a widget called plain "PortPanel", or
  // one with a further suffix, is not counted.
  EXPECT_EQ(form.findChildren<QLabel*>(QRegularExpression("^PortPanel\\d+$")).size(), MAX_PORT_NUM);
  // The scroll range covers the last panel.
  auto* contents = form.findChild<QScrollArea*>("StyleScrollBox")->widget();
  EXPECT_EQ(contents->height(), 26 * MAX_PORT_NUM);
}

TEST_F(MainFormTest, SortingGroupsLunGridAndComboBoxes) {
  WriteSettings();
  TMainForm form;
  for (int g : {0, 15}) {
    // The built groups are numbered from 0 with three digits, the groups they are compared with
    // from 1 with two: for g = 15 that is Main_SR_GB_015 against Main_SR_GB_16.
    const QString ggg = QString::asprintf("%03d", g);
    auto* group = form.findChild<QGroupBox*>("Main_SR_GB_" + ggg);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), QString::asprintf("[Port:%02d]", g + 1));
    EXPECT_TRUE(group->isHidden());
    EXPECT_EQ(group->geometry(), form.findChild<QGroupBox*>(QString::asprintf("Main_SR_GB_%02d", g + 1))->geometry());
    for (const char* name : {"Main_SR_Shape_", "Main_SR_Lab_", "Main_SR_Btn_", "Main_SR_PF_", "Main_SR_TTB_",
                             "Main_SR_tPgoF_", "Main_SR_LLF_", "Main_SR_Memo_"}) {
      auto* w = group->findChild<QWidget*>(name + ggg);
      ASSERT_NE(w, nullptr) << name;
      // The children are not hidden themselves although their group is, so showing the group is
      // enough to bring them up.
      EXPECT_FALSE(w->isHidden()) << name;
      // Unlike the port panels, whose Tag is their index, these parts start with 255 whichever
      // group they belong to.
      EXPECT_EQ(w->property("Tag").toInt(), 255);
    }
    EXPECT_EQ(form.SortResultLab[g]->text(), QString::asprintf("Seq:%d", g + 1));
  }
  const QRect base = form.findChild<QGroupBox*>("LunGP_00")->geometry();
  auto* last = form.findChild<QGroupBox*>("Lun_GB_C3B7");
  ASSERT_NE(last, nullptr);
  // The C number picks the column, 123 pixels wide, and the B number the row, 22 pixels high, so
  // C3B7 lies 369 right of and 154 below LunGP_00.
  EXPECT_EQ(last->pos(), QPoint(base.left() + 3 * 123, base.top() + 7 * 22));
  auto* lun = last->findChild<QCheckBox*>("Lun_CB_C3B7L3");
  ASSERT_NE(lun, nullptr);
  // x() is measured inside each check box's own parent, so this compares places within the boxes:
  // L3 stands 3 * 16 = 48 pixels right of where Lun_CB_001 stands in its own.
  EXPECT_EQ(lun->x(), form.findChild<QCheckBox*>("Lun_CB_001")->x() + 3 * 16);
  // 4 * 8 * 4 gives 128 check boxes. The pattern requires the C, B and L digits, which keeps
  // Lun_CB_001 out of the count.
  EXPECT_EQ(form.findChildren<QCheckBox*>(QRegularExpression("^Lun_CB_C\\dB\\dL\\d$")).size(), 4 * 8 * 4);

  // Returns the item texts in index order, so comparing the list checks the order too, which
  // matters to code that goes by the selected index.
  auto items = [&form](const char* name) {
    QStringList list;
    auto* combo = form.findChild<QComboBox*>(name);
    for (int i = 0; i < combo->count(); ++i) list << combo->itemText(i);
    return list;
  };
  // The space at the end of "Max " belongs to the expected text.
  EXPECT_EQ(items("DrvCurrentComboBox"), QStringList({"Max ", "High", "Mid", "Low"}));
  EXPECT_EQ(items("FlashBankComboBox").size(), 8);
  EXPECT_EQ(items("FIComboBox").at(6), "Toggle 1.0");
}

TEST_F(MainFormTest, RecoveryModeMovesAndWidensTheSortingButton) {
  WriteSettings("", "[RDSetting]\r\nEnRecoveryMode=1\r\n");
  TMainForm form;
  // The width is read from the form's own button and not written as a number, so the check of 10
  // extra pixels holds whatever width that button has.
  const int templateWidth = form.findChild<QPushButton*>("StyletSortResultBtn")->width();
  for (int n : {0, 127}) {
    EXPECT_EQ(form.PortSortResultBtn[n]->text(), "Recovery");
    // With recovery mode off the same button sits at 828, as the panel test checks.
    EXPECT_EQ(form.PortSortResultBtn[n]->x(), 290);
    EXPECT_EQ(form.PortSortResultBtn[n]->width(), templateWidth + 10);
  }
}

TEST_F(MainFormTest, StartUpStateAndWhatTheShutdownSaves) {
  // The path is relative to the program folder and written with a backslash; the form must turn it
  // into logs/today beneath that folder.
  WriteSettings("EnWriteLogFileNameEnd=0\r\nLogPath=logs\\today\r\n");
  std::filesystem::create_directories(folder_ / "logs");
  WriteFile("logs/today/ORVSSD.log", "[TestRecord]\r\nTotalTestCount=12\r\nNumberOfPass=10\r\n");
  {
    // The inner block matters: the form's destructor does the saving, so the files can be compared
    // only after the block has ended.
    TMainForm form;
    // Joining with "" leaves a separator at the end of the path, and path comparison takes notice
    // of it, so the form's folder must end in one too.
    EXPECT_EQ(form.sLogFolder, folder_.path() / "logs" / "today" / "");
    EXPECT_EQ(AP_INIState.totalCount, 12u);
    EXPECT_EQ(AP_INIState.passCount, 10u);
    EXPECT_EQ(form.nLogSizeLimit, 83000);
    EXPECT_EQ(form.nLogIndex, 0);
    for (uint8_t slot : AP_INIState.PowerOnSeq_DevicePortNum) EXPECT_EQ(slot, 255);
    EXPECT_EQ(std::string(AP_INIState.ToolPath), (folder_.path() / "").string());
    EXPECT_TRUE(std::filesystem::exists(folder_ / "VOV.txt"));
    // These change the shared state behind the form's back. The destructor must pick them up from
    // there: the two counts go to ORVSSD.log and the flag to ZARODU.ini.
    AP_INIState.totalCount = 13;
    AP_INIState.passCount = 11;
    AP_INIState.EnAutoAlignmentByPortMapping = 1;
  }
  EXPECT_NE(ReadFile("logs/today/ORVSSD.log").find("TotalTestCount=13"), std::string::npos);
  EXPECT_NE(ReadFile("ZARODU.ini").find("EnAutoAlignmentByPortMapping=1"), std::string::npos);
  EXPECT_NE(ReadFile("Style.cs").find("PortPanel127=Left 0 Top 3302 Width"), std::string::npos);
}

// Counters the window cannot trust are told at start; one that was cut is
// kept before the shutdown writes over it, one that cannot be read is never
// written over.
TEST_F(MainFormTest, YieldCountersItCannotTrustAreToldAndKept) {
  WriteSettings();
  // The clock is fixed so that the name of the kept copy is known: 14 December 2026, 10:15:00
  // becomes 20261214-101500.
  platform::SetLocalTimeSource([] { return platform::LocalTime{2026, 12, 14, 10, 15, 0}; });
  const auto file = folder_ / "log" / "ORVSSD.log";
  std::filesystem::create_directories(file.parent_path());
  {
    const std::string cut = "[TestRecord]\r\nTotalTestCount=1000\r\n";
    WriteFile("log/ORVSSD.log", cut);
    // The script is declared before the form, so it is destroyed after it and is still in place
    // for a box shown while the form closes.
    ScriptedDialogs dialogs;
    dialogs.ExpectMessage(platform::MessageKind::Warning, "Warning",
                          "The counters in \"" + file.string() +
                              "\" are missing or not numbers from 0 to 4294967295: no [TestRecord] NumberOfPass.\n"
                              "They start again from 0; the file as it is now is kept as "
                              "ORVSSD.log.<date>-<time>.orig before it is next written.\n");
    TMainForm form;
    // The count that could be read is kept at 1000; just the absent one becomes 0.
    EXPECT_EQ(AP_INIState.totalCount, 1000u);
    EXPECT_EQ(AP_INIState.passCount, 0u);
  }
  // The copy holds the cut text as it was, while the log itself has gained NumberOfPass=0 from the
  // shutdown's save.
  EXPECT_EQ(ReadFile("log/ORVSSD.log.20261214-101500.orig"), "[TestRecord]\r\nTotalTestCount=1000\r\n");
  EXPECT_EQ(ReadFile("log/ORVSSD.log"), "[TestRecord]\r\nTotalTestCount=1000\r\nNumberOfPass=0\r\n");
  // The time source is shared by the whole process, so it is given back before the second half and
  // before later tests.
  platform::SetLocalTimeSource({});

  std::filesystem::remove(file);
  // mkfifo fails on a name already taken, hence the remove before it. A plain open for reading
  // would wait on a pipe until somebody writes, so the form has to look at the file's type first.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectMessage(platform::MessageKind::Warning, "Warning",
                          "The counters file cannot be read: \"" + file.string() +
                              "\" is not a regular file (a named pipe).\nThe counters start from 0 and are not saved "
                              "over that file while the program runs; mend or remove it and start the program again.\n");
    // The second box comes from the destructor: the failed read at start is remembered, and the
    // save is refused because of it.
    dialogs.ExpectError("ORVSSD.log could not be written: Cannot write \"" + file.string() +
                        "\": it could not be read at start, so the counters it holds are kept");
    TMainForm form;
    EXPECT_EQ(AP_INIState.totalCount, 0u);
  }
  std::error_code ec;
  // Had the shutdown written a new file in the pipe's place, the type would now be that of a
  // regular file.
  EXPECT_EQ(std::filesystem::status(file, ec).type(), std::filesystem::file_type::fifo);
}

// A folder put in the settings file's place while the program ran: the box
// of the close names it and says what it is.
TEST_F(MainFormTest, AFolderInTheSettingsFilesPlaceIsNamedAtTheClose) {
  WriteSettings();
  const auto settings = folder_ / "ZARODU.ini";
  {
    ScriptedDialogs dialogs;
    TMainForm form;
    // The swap comes after the form has loaded its settings, so construction succeeds and the
    // trouble first appears in the save at the close.
    std::filesystem::remove(settings);
    std::filesystem::create_directory(settings);
    // The save reads the file's counters first (a station may share it), so
    // that read is what names the folder.
    dialogs.ExpectError("The tool settings file could not be written: Save Ini refused: Cannot read the serial "
                        "counters from \"" + settings.string() + "\": \"" + settings.string() +
                        "\" is not a regular file (a folder); \"" + settings.string() + "\" was left as it was");
  }
  EXPECT_TRUE(std::filesystem::is_directory(settings));
}

// File > Exit, clicked in its menu while nothing runs, closes the window
// without holding the close as one asked for during a command.
TEST_F(MainFormTest, FileExitClosesWithoutHoldingTheClose) {
  WriteSettings();
  TMainForm form;
  // The clicks below need a menu bar that has been laid out, so the form is shown and its events
  // are handled first.
  form.show();
  QApplication::processEvents();
  // Capturing starts here, so what was logged while the form was built and shown does not enter
  // the count.
  CapturedLog log;
  QMenuBar* bar = form.menuBar();
  auto* file = bar->findChild<QMenu*>("File");
  auto* exit = form.findChild<QAction*>("Exit1");
  ASSERT_TRUE(file && exit);
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file->menuAction()).center());
  // This stops the test at once, since a click at a place in a menu that is not open would prove
  // nothing about Exit.
  ASSERT_TRUE(file->isVisible()) << "the File menu did not open";
  QTest::mouseClick(file, Qt::LeftButton, {}, file->actionGeometry(exit).center());
  QApplication::processEvents();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(log.Count("close asked for during a"), 0u) << log.Text();
}

TEST_F(MainFormTest, MissingSettingsFileLoadsDefaultsAfterTellingTheOperator) {
  ScriptedDialogs dialogs;
  dialogs.ExpectError("The \"" + (folder_.path() / "ZARODU.ini").string() +
                      "\" file cann't be found, and the application will create the default file!\n");
  TMainForm form;
  EXPECT_FALSE(form.TerminateRequested());
  // No settings file was written here, so the 1 is the program's own default and not the value
  // WriteSettings puts in.
  EXPECT_EQ(AP_INIState.EnCheckToolOnRemoteDisk, 1);
  EXPECT_TRUE(std::filesystem::is_directory(folder_ / "log"));
}

TEST_F(MainFormTest, FailedLoadEndsTheProgramAndIsNeverSavedBack) {
  const std::string tooLong = "[Setting]\r\n" + std::string(20000, ';') + "\r\n";
  WriteFile("ZARODU.ini", tooLong);
  // The expected words are taken from ReadIni itself, so the test checks that the form passes the
  // reason on, whatever its wording.
  const std::string message = ReadIni((folder_ / "ZARODU.ini").string()).message;
  ASSERT_FALSE(message.empty());
  // The load state is cleared again after the direct read, so the form starts from the same point
  // as after SetUp.
  ForgetSettingsLoad();
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectError(message + "\n");
    TMainForm form;
    EXPECT_TRUE(form.TerminateRequested());
    EXPECT_FALSE(form.SettingsLoaded());
  }
  // Comparing the whole text shows that neither the load nor the shutdown wrote defaults over the
  // file the operator has to mend.
  EXPECT_EQ(ReadFile("ZARODU.ini"), tooLong);
}

// An empty TMC.ini is named at start, and the program ends, as for a
// missing one (not later as a missing command bin of the default clock).
TEST_F(MainFormTest, EmptyTimingFileIsNamedAtStartAndEndsTheProgram) {
  WriteSettings();
  WriteFile("TMC.ini", "");
  ScriptedDialogs dialogs;
  dialogs.ExpectError("\"" + (folder_ / "TMC.ini").string() +
                      "\" is empty or holds no [section]; it is not used, and the settings are not loaded.\n");
  TMainForm form;
  EXPECT_TRUE(form.TerminateRequested());
}

// A Dram.ini, DAT/mem.ini or named PARA file that is there but cannot be
// used is named at start; its keys take their defaults, and the program
// stays open with the named PARA file in use (no Para_NULL.ini in its
// place), so the operator can load another file or detect the part.
TEST_F(MainFormTest, UnusableCompanionFilesAreNamedAndTheProgramStaysOpen) {
  const std::string otherPara = " Load another PARA file, or detect the flash part.";
  for (const std::string file : {"Dram.ini", "DAT/mem.ini", "PARA/Para.ini"}) {
    SCOPED_TRACE(file);
    // ReadFile gives an empty string for a file that does not exist, so an empty result here leads
    // to removal at the end of the round and not to an empty file left behind.
    const std::string kept = ReadFile(file);
    // The settings are written afresh each round because the form of the round before saved
    // ZARODU.ini when it closed.
    WriteSettings();
    WriteFile(file, "");
    {
      ScriptedDialogs dialogs;
      dialogs.ExpectError("\"" + (folder_ / file).string() + "\" is empty or holds no [section]; it is not used, and its keys "
                          "take their defaults." + (file == "PARA/Para.ini" ? otherPara : "") + "\n");
      TMainForm form;
      EXPECT_FALSE(form.TerminateRequested());
      EXPECT_TRUE(form.SettingsLoaded());
      EXPECT_EQ(ParaIniPath, folder_ / (file == "PARA/Para.ini" ? "PARA/Para.ini" : "PARA/Para_NULL.ini"));
    }
    if (kept.empty()) std::filesystem::remove(folder_ / file);
    else WriteFile(file, kept);
    // SetUp runs once for the whole test, so the load state has to be cleared by hand between
    // rounds.
    ForgetSettingsLoad();
  }
}

TEST_F(MainFormTest, LogFolderThatCannotBeCreatedStopsTheConstruction) {
  // A regular file stands where the log folder's parent should be, so making a folder under it
  // fails with "Not a directory", even for root.
  WriteFile("blocker", "a file where the log folder's parent should be");
  WriteSettings("LogPath=blocker\\log\r\n");
  try {
    // When the constructor throws, the form's destructor does not run, so no shutdown save
    // follows.
    TMainForm form;
    ADD_FAILURE() << "constructed";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot create log directory. \"" + (folder_ / "blocker" / "log" / "").string() + "\": Not a directory");
  }
}

// Another user's link at the log folder's name, in a share all may write,
// leading to a folder only root may enter: the window is not built, the
// reason names the link, and nothing is made where it leads.
TEST_F(MainFormTest, LogFolderAnotherUserCouldChooseStopsTheConstruction) {
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot;
  const std::filesystem::path share = folder_ / "share", closed = folder_ / "closed";
  other_user::MakeShared(share);
  std::filesystem::create_directories(closed);
  ::chmod(closed.c_str(), 0700);
  // The link sits at share/log, the very name LogPath gives below, and leads to the closed folder.
  ASSERT_TRUE(other_user::PlantLink(closed, share / "log"));
  WriteSettings("LogPath=share\\log\r\n");
  try {
    TMainForm form;
    ADD_FAILURE() << "constructed";
  } catch (const std::runtime_error& error) {
    // find() must give 0, so the message has to begin with this text; whatever follows the user
    // number is left open.
    EXPECT_EQ(std::string(error.what()).find("Cannot create log directory. \"" + (share / "log" / "").string() +
                                             "\" is not written into: another local user could choose the folder it "
                                             "leads to, as the link \"" + (share / "log").string() +
                                             "\" on its way belongs to user 1234"),
              0u)
        << error.what();
  }
  EXPECT_TRUE(std::filesystem::is_empty(closed));
}

TEST_F(MainFormTest, StyleFilePlacesOnlyTheNamedPanels) {
  WriteSettings();
  // One panel has a full place, one says NULL and one has a word where a number belongs. The last
  // two must stay where they were built, at tops 156 and 182.
  WriteFile("Style.cs",
            "[Main]\r\nWidth=900\r\nHeight=650\r\n[Style]\r\nPortPanel5=Left 20 Top 4000 Width 300 Height 30\r\n"
            "PortPanel6=NULL\r\nPortPanel7=Left x\r\n");
  TMainForm form;
  EXPECT_EQ(form.PortPanel[5]->geometry(), QRect(20, 4000, 300, 30));
  EXPECT_EQ(form.PortPanel[6]->geometry().topLeft(), QPoint(0, 26 * 6));
  EXPECT_EQ(form.PortPanel[7]->geometry().topLeft(), QPoint(0, 26 * 7));
  // The scrolled area grows to the lowest panel's bottom edge: 4000 + 30 = 4030.
  EXPECT_EQ(form.findChild<QScrollArea*>("StyleScrollBox")->widget()->height(), 4030);
  EXPECT_EQ(form.size(), QSize(900, 650));
}

// Extremes a damaged Style.cs may hold: a panel whose place is out of range
// keeps the place and size it is built with, so the scanned ports show and
// the shutdown saves that place back; the window stays within the screen.
TEST_F(MainFormTest, StyleFileExtremesLeaveTheScannedPortsVisible) {
  WriteSettings();
  // Holds the process-wide state this test changes. Being an object, it restores that state even
  // when an ASSERT leaves the test early, and it outlives the form, which lives in an inner block.
  struct Bench {
    Bench() { platform::SetClockSpeedup(1000); }
    ~Bench() {
      // Ports are detached while the tables still describe them; the tables are zeroed after that,
      // and the simulated drives go last.
      for (int p = 0; p < MAX_PORT_NUM; ++p) DetachPortDevice(p);
      std::memset(ScanPortDevInfo, 0, sizeof ScanPortDevInfo);
      std::memset(PortDevInfo, 0, sizeof PortDevInfo);
      g_TotalPortCount = 0;
      sim::RemoveAllSimDrives();
      platform::SetDiscoverySource({});
      platform::SetClockSpeedup(1);
    }
  } bench;
  auto parsed = sim::ParseWorld("roothub 1 0000:00:14.0 2.00 4\ndrive 1-1 bridge\ndrive 1-2 bridge\ndrive 1-3 bridge\n"
                                "drive 1-4 bridge\n");
  ASSERT_TRUE(parsed.world) << parsed.error;
  auto built = sim::BuildWorld(*parsed.world, folder_ / "sys");
  ASSERT_TRUE(built.ok) << built.error;
  platform::SetDiscoverySource(built.source);
  std::string style = "[Main]\r\nLeft=2147483647\r\nTop=-2147483648\r\nWidth=100000\r\nHeight=100000\r\n[Style]\r\n";
  // Each entry breaks a different bound: a far-off corner, too great a width, a far place with a
  // sensible size, and a width of 0. Entries 1 and 3 have their normal tops, 26 and 78, so the
  // width alone must get them refused.
  const char* extremes[] = {"Left 2147483647 Top -2147483648 Width 99999 Height 100000",
                            "Left 0 Top 26 Width 100000 Height 26", "Left 2147483600 Top 2147483600 Width 10 Height 10",
                            "Left 0 Top 78 Width 0 Height 26"};
  for (int n = 0; n < 4; ++n) style += "PortPanel" + std::to_string(n) + "=" + extremes[n] + "\r\n";
  WriteFile("Style.cs", style);
  // Declared outside the block because the saved file is compared with it after the form is gone.
  int builtWidth = 0;
  {
    TMainForm form;
    builtWidth = form.findChild<QWidget*>("BackGroundPanel")->width();
    ASSERT_GT(builtWidth, 0);
    g_InitDome = 1;  // as after the window's show
    form.RefreshButtonClick();
    g_InitDome = 0;
    ASSERT_EQ(g_TotalPortCount, 4);
    const QWidget* area = form.findChild<QScrollArea*>("StyleScrollBox")->widget();
    for (int n = 0; n < 4; ++n) {
      SCOPED_TRACE(n);
      EXPECT_FALSE(form.PortPanel[n]->isHidden());
      EXPECT_EQ(form.PortPanel[n]->geometry(), QRect(0, 26 * n, builtWidth, 26));
      // The scrolled area must enclose each panel as well, or a port could be placed rightly and
      // still be out of reach.
      EXPECT_TRUE(area->rect().contains(form.PortPanel[n]->geometry()));
    }
    const QRect screen = QGuiApplication::primaryScreen()->availableVirtualGeometry();
    // On a screen narrower than 1000 pixels the window may still be up to 1000 wide; the height
    // has the same allowance at 700.
    EXPECT_LE(form.width(), std::max(screen.width(), 1000));
    EXPECT_LE(form.height(), std::max(screen.height(), 700));
  }
  const std::string saved = ReadFile("Style.cs");
  for (int n = 0; n < 4; ++n)
    EXPECT_NE(saved.find("PortPanel" + std::to_string(n) + "=Left 0 Top " + std::to_string(26 * n) + " Width " +
                         std::to_string(builtWidth) + " Height 26\r\n"),
              std::string::npos)
        << saved;
  // The huge numbers in the file, with or without a minus sign, share the digits 2147483, so one
  // search shows that none was saved back.
  EXPECT_EQ(saved.find("2147483"), std::string::npos) << saved;
}

TEST(DailyLog, IndexIsTheEndOfTheGaplessRunMovedOnWhenFull) {
  struct Case { const char* name; std::vector<std::pair<int, size_t>> files; int index; };
  // Only the last file of the unbroken run counts. Sizes 83000 and 10 give 1, as file 1 has room;
  // 10 and 83000 give 2, so a file of exactly 83000 is full. With files 0 and 2 the run ends at 0,
  // and file 2 is ignored.
  for (const Case& c : {Case{"none", {}, 0}, Case{"two, last small", {{0, 83000}, {1, 10}}, 1},
                        Case{"two, last full", {{0, 10}, {1, 83000}}, 2}, Case{"gap", {{0, 10}, {2, 10}}, 0},
                        Case{"first full", {{0, 90000}}, 1}}) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps one case's files from lengthening the next one's run.
    TempFolder folder;
    const std::string base = (folder.path() / "").string() + "20240315";
    for (auto [index, size] : c.files)
      std::ofstream(base + QString::asprintf("_%03d.txt", index).toStdString()) << std::string(size, 'x');
    platform::LocalTime day;
    day.year = 2024, day.month = 3, day.day = 15;
    const DailyLogChoice choice = ChooseDailyLog(folder.path() / "", day);
    EXPECT_EQ(choice.index, c.index);
    EXPECT_EQ(choice.path.filename().string(), QString::asprintf("20240315_%03d.txt", c.index).toStdString());
  }
}

TEST(FirmwareLists, TickedBanksFirstAndPastThePartsCountFree) {
  // One part and its ticks, with the four channel slots expected afterwards.
  struct Case { const char* name; uint8_t channels; std::array<uint8_t, 4> ticked; std::array<uint8_t, 4> after; };
  // Ticks on 0 and 2 put 0 and 2 in the first slots. With four channels the other slots keep their
  // 7; with two, the slots from the third on become 255; with none, the list is left alone.
  for (const Case& c : {Case{"four-channel part", 4, {1, 0, 1, 0}, {0, 2, 7, 7}},
                        Case{"two-channel part", 2, {1, 0, 1, 0}, {0, 2, 255, 255}},
                        Case{"no part chosen", 0, {1, 0, 1, 0}, {7, 7, 7, 7}}}) {
    SCOPED_TRACE(c.name);
    std::memset(&AP_INIState, 0, sizeof AP_INIState);
    std::memset(&AP_Flash, 0, sizeof AP_Flash);
    AP_Flash.bMPChannel = c.channels;
    AP_Flash.bMPBank = c.channels ? 8 : 0;
    // The 7 is a marker that no tick here could produce, so a slot still holding it was not
    // written.
    std::memset(AP_INIState.MPFwChannelSet, 7, 4);
    std::memcpy(AP_INIState.bCHMP_CB, c.ticked.data(), 4);
    RebuildFirmwareBankLists();
    EXPECT_EQ(std::vector<uint8_t>(AP_INIState.MPFwChannelSet, AP_INIState.MPFwChannelSet + 4),
              std::vector<uint8_t>(c.after.begin(), c.after.end()));
  }
  // AP_Flash is shared with the other tests, so the made-up part is cleared away.
  std::memset(&AP_Flash, 0, sizeof AP_Flash);
}

TEST(FirmwareLists, MapFlagsFromTheFirstEntriesOnly) {
  std::memset(&AP_INIState, 0, sizeof AP_INIState);
  // With a count of 2 just the entries 0 and 3 are used; the 5 in the third place must not set a
  // flag.
  AP_INIState.MPBank = 2;
  const uint8_t banks[8] = {0, 3, 5, 255, 255, 255, 255, 255};
  std::memcpy(AP_INIState.MPFwBankSet, banks, 8);
  // A flag left over from before, which the rebuild has to clear.
  AP_INIState.bCEMP_CB[6] = 1;
  AP_INIState.MPChannel = 4;
  const uint8_t channels[4] = {9, 1, 255, 0};  // out-of-range entries are skipped
  std::memcpy(AP_INIState.MPFwChannelSet, channels, 4);
  SetMapFlagsFromFirmwareLists();
  EXPECT_EQ(std::vector<uint8_t>(AP_INIState.bCEMP_CB, AP_INIState.bCEMP_CB + 8),
            (std::vector<uint8_t>{1, 0, 0, 1, 0, 0, 0, 0}));
  // Of 9, 1, 255 and 0, the entries 1 and 0 are in range, so the first two flags are set; skipping
  // an entry does not end the scan.
  EXPECT_EQ(std::vector<uint8_t>(AP_INIState.bCHMP_CB, AP_INIState.bCHMP_CB + 4), (std::vector<uint8_t>{1, 1, 0, 0}));
}

}  // namespace
