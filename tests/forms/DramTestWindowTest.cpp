// The DRAM pattern window: the slot model and "Done" as data, and the
// window over a folder of pattern files: stored names ticked in file-list
// order, the slot limit, the mode's greying, and Cancel.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cstring>
#include <fstream>

#include "MainFormFixture.h"
#include "forms/engineering/DramPatterns.h"
#include "forms/engineering/DramTestWindow.h"

namespace {

// The first tests check the slot model, the stored names, "Done" and the file listing as plain
// functions on data, with no window. The later ones run the real window over a folder of three
// pattern files and read the outcome from its widgets and from AP_INIState, the record that the
// window loads from and "Done" writes to. Put fills the record's fixed character fields: it clears
// the field and copies at most N - 1 characters, so the text stays zero-terminated and a longer
// one is cut.
template <size_t N>
void Put(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// The temporary stream closes at once, so the file exists with its one character when the call
// returns.
void Touch(const std::filesystem::path& path) { std::ofstream(path) << "p"; }

TEST(DramPatternsTest, SlotsFillTheFirstFreeAndFreeTheFirstMatch) {
  // The slots go from A, B, empty to empty, B, empty when A is removed. C then takes the freed
  // first slot and D the third, which leaves no room for E.
  DramPatternSlots selection{{"", "", ""}, 0};
  EXPECT_TRUE(PlacePattern(selection, "A.pat"));
  EXPECT_TRUE(PlacePattern(selection, "B.pat"));
  RemovePattern(selection, "A.pat");
  EXPECT_TRUE(PlacePattern(selection, "C.pat"));
  EXPECT_EQ(selection.names, (std::vector<std::string>{"C.pat", "B.pat", ""}));
  EXPECT_TRUE(PlacePattern(selection, "D.pat"));
  EXPECT_FALSE(PlacePattern(selection, "E.pat")) << "all three taken";
  RemovePattern(selection, "E.pat");  // the refused box's untick changes nothing
  EXPECT_EQ(selection.selected, 3);
  DramPatternSlots none{{}, 0};
  EXPECT_FALSE(PlacePattern(none, "A.pat")) << "a limit of 0 takes nothing";
  EXPECT_EQ(SelectedFilesText(3), "Selected File:(3)");
  EXPECT_EQ(TooManyPatternsText(0), "Selected .pat Files over 0!!");
}

TEST(DramPatternsTest, StoredNamesTickExactNamesBelowTheLimit) {
  AP_INIState_t record{};
  record.ucMaxDRAMPatinFiles = 2;
  Put(record.ucDRAMPatin00, "B.pat");
  Put(record.ucDRAMPatin01, "a.pat");
  Put(record.ucDRAMPatin02, "C.pat");  // past the limit
  // The limit of 2 lets B.pat and a.pat count and leaves out C.pat in the third field. A.pat stays
  // unticked because names are compared with their case.
  EXPECT_EQ(StoredTicks({"A.pat", "B.pat", "C.pat", "a.pat"}, record), (std::vector<bool>{false, true, false, true}));
}

TEST(DramPatternsTest, DoneStoresOnlyAWholeChoice) {
  const std::string longName(30, 'n');
  const struct {
    const char* what;
    DramMode mode;
    std::vector<std::string> names;
    std::string folder, minutes, loops;
    bool stored;
    // A null message means the wording is not compared; the refusal must still give some text.
    const char* message;
  } cases[] = {
      {"minutes", DramMode::Minute, {"", "B.pat", "A.pat"}, "/p", "15", "3", true, ""},
      {"normal, no pattern", DramMode::Normal, {"", "", ""}, "/p", "1", "1", true, ""},
      {"circle, no pattern", DramMode::Circle, {"", "", ""}, "/p", "1", "1", false, "Please Select .pat File(s)"},
      {"no mode", DramMode::None, {"A.pat"}, "/p", "1", "1", false, "Please Select A Mode."},
      {"loops past a byte", DramMode::Circle, {"A.pat"}, "/p", "1", "300", false, "300 does not fit 0 to 255."},
      {"minutes no number", DramMode::Minute, {"A.pat"}, "/p", "", "1", false, "'' is not a valid integer value"},
      {"name too long", DramMode::Minute, {longName}, "/p", "1", "1", false, nullptr},
      {"folder too long", DramMode::Normal, {}, "/" + std::string(199, 'f'), "1", "1", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AP_INIState_t record{};
    // The record starts with old values, so that a refused "Done" can be seen to leave them alone.
    Put(record.ucDRAMPatin00, "Old.pat");
    Put(record.ucDRAMPatinRoot, "/old");
    Put(record.ucDRAMTestMode, "Circle");
    record.ucDRAMCircleVal = 7;
    const DramDoneResult r = DramTestDone({c.folder, c.names, c.mode, c.minutes, c.loops}, record);
    EXPECT_EQ(r.stored, c.stored);
    EXPECT_EQ(r.message.empty(), c.stored);
    if (c.message) {
      EXPECT_EQ(r.message, c.message);
    }
    if (!c.stored) {
      EXPECT_STREQ(record.ucDRAMPatin00, "Old.pat") << "the stored list stays";
      EXPECT_STREQ(record.ucDRAMPatinRoot, "/old");
      EXPECT_EQ(record.ucDRAMCircleVal, 7);
      // A missing mode is the exception: that refusal still sets the stored mode to Normal, while
      // the others leave Circle.
      EXPECT_STREQ(record.ucDRAMTestMode, c.mode == DramMode::None ? "Normal" : "Circle");
    }
  }
  AP_INIState_t record{};
  // Names are stored slot by slot, so an empty first slot stays empty and B.pat is not moved up.
  // 255 is the largest loop count that fits the byte.
  ASSERT_TRUE(DramTestDone({"/p", {"", "B.pat", "A.pat"}, DramMode::Minute, "15", "255"}, record).stored);
  EXPECT_STREQ(record.ucDRAMPatinRoot, "/p");
  EXPECT_STREQ(record.ucDRAMPatin00, "");
  EXPECT_STREQ(record.ucDRAMPatin01, "B.pat");
  EXPECT_STREQ(record.ucDRAMPatin02, "A.pat");
  EXPECT_STREQ(record.ucDRAMTestMode, "Minute");
  EXPECT_EQ(uint32_t{record.ulDRAMMinuteVal}, 15u);
  EXPECT_EQ(record.ucDRAMCircleVal, 255);
}

TEST(DramPatternsTest, ListsPatternFilesSortedAndAtMostAThousand) {
  TempFolder folder;
  for (const char* name : {"b.pat", "A.PAT", "c.bin", "a2.pat"}) Touch(folder / name);
  // A folder with a matching name must not be listed as a pattern file.
  std::filesystem::create_directory(folder / "d.pat");
  EXPECT_EQ(ListPatternFiles(folder.path()).files, (std::vector<std::string>{"A.PAT", "a2.pat", "b.pat"}));
  // With the three pattern files already there this makes three more than the limit, so the
  // listing has to be cut.
  for (int i = 0; i < kMaxPatternFiles; ++i) Touch(folder / ("x" + std::to_string(i) + ".pat"));
  const PatternListing many = ListPatternFiles(folder.path());
  EXPECT_TRUE(many.truncated);
  EXPECT_EQ(many.files.size(), static_cast<size_t>(kMaxPatternFiles));
}

// The whole settings record is zeroed and then filled with a small valid setup: three files on
// disk, a limit of 5 and no stored names. A test changes the record before it builds the window,
// since the constructor already reads it.
class DramTestWindowTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    std::memset(&AP_INIState, 0, sizeof AP_INIState);
    std::filesystem::create_directory(patterns_);
    for (const char* name : {"A.pat", "B.pat", "C.pat"}) Touch(patterns_ / name);
    Put(AP_INIState.ucDRAMPatinRoot, patterns_.string());
    AP_INIState.ucMaxDRAMPatinFiles = 5;
    AP_INIState.ulDRAMMinuteVal = 3;
    AP_INIState.ucDRAMCircleVal = 1;
  }
  // Gives null when the box does not exist, which is how the Cancel check sees that the boxes are
  // gone.
  static QCheckBox* Box(TDRAMTestForm& w, int i) { return w.findChild<QCheckBox*>(QString::asprintf("TCBX%d_PatFiles", i)); }
  static QString Slot(TDRAMTestForm& w, int j) {
    auto* label = w.findChild<QLabel*>(QString::asprintf("TLBL%d_SelectPatFiles", j));
    return label ? label->text() : "<none>";
  }
  // Built from the base fixture's folder_, which is constructed before this member.
  std::filesystem::path patterns_ = folder_.path() / "patterns";
};

TEST_F(DramTestWindowTest, StoredSlotsComeBackInFileListOrder) {
  Put(AP_INIState.ucDRAMPatin00, "B.pat");
  Put(AP_INIState.ucDRAMPatin01, "A.pat");
  // This name has no file in the folder, so it gets no box and no slot, and the count below is 2.
  Put(AP_INIState.ucDRAMPatin02, "gone.pat");
  Put(AP_INIState.ucDRAMTestMode, "Minute");
  TDRAMTestForm window;
  window.FormShow();
  EXPECT_EQ(window.pos(), QPoint(0, 0));
  EXPECT_TRUE(window.SetMinBtn->isChecked());
  EXPECT_EQ(window.SetMinEdit->text(), "3");
  ASSERT_NE(Box(window, 2), nullptr);
  EXPECT_EQ(Box(window, 1)->x(), window.Sample_CkB_1->x()) << "odd positions in the right column";
  // Two boxes stand in a row, so index 2 opens the second row, 40 pixels below the first.
  EXPECT_EQ(Box(window, 2)->y(), window.Sample_CkB_0->y() + 40);
  EXPECT_TRUE(Box(window, 0)->isChecked() && Box(window, 1)->isChecked());
  // The stored order was B, A. Ticks are set again in file-list order, so A.pat now takes slot 0,
  // and "Done" stores the new order.
  EXPECT_EQ(Slot(window, 0), "A.pat");
  EXPECT_EQ(Slot(window, 1), "B.pat");
  EXPECT_EQ(window.Lab01->text(), "Selected File:(2)");
  Box(window, 2)->setChecked(true);
  window.DreamTestDonebtn->click();
  EXPECT_STREQ(AP_INIState.ucDRAMPatin00, "A.pat");
  EXPECT_STREQ(AP_INIState.ucDRAMPatin01, "B.pat");
  EXPECT_STREQ(AP_INIState.ucDRAMPatin02, "C.pat");
  EXPECT_STREQ(AP_INIState.ucDRAMTestMode, "Minute");

  // Cancel clears the ticks; the next show brings the stored list back.
  window.DreamTestCancelbtn->click();
  // Cancel removes the boxes themselves, while the slot labels stay and turn empty.
  EXPECT_FALSE(Box(window, 0));
  EXPECT_EQ(Slot(window, 0), "");
  window.FormShow();
  EXPECT_EQ(Slot(window, 2), "C.pat");
}

TEST_F(DramTestWindowTest, LimitAndModeRules) {
  AP_INIState.ucMaxDRAMPatinFiles = 1;
  Put(AP_INIState.ucDRAMTestMode, "Circle");
  TDRAMTestForm window;
  window.FormShow();
  Box(window, 0)->setChecked(true);
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectMessage(platform::MessageKind::Plain, "", "Selected .pat Files over 1!!");
    Box(window, 1)->setChecked(true);
  }
  EXPECT_FALSE(Box(window, 1)->isChecked());
  // Unticking the refused box must not free the slot that A.pat holds.
  EXPECT_EQ(window.Slots().selected, 1);

  // A later load raises the limit: the next show makes its labels.
  AP_INIState.ucMaxDRAMPatinFiles = 3;
  window.FormShow();
  EXPECT_EQ(Slot(window, 2), "");
  Box(window, 1)->setChecked(true);
  // B.pat lands in slot 1 because A.pat still holds slot 0: its tick outlived the second show
  // although "Done" never stored it.
  EXPECT_EQ(Slot(window, 1), "B.pat");

  // Normal greys the boxes but keeps them ticked.
  window.NormalBtn->setChecked(true);
  EXPECT_FALSE(Box(window, 0)->isEnabled());
  EXPECT_TRUE(Box(window, 0)->isChecked());
  EXPECT_TRUE(window.SetMinEdit->isEnabled());
  window.SetCirdeBtn->setChecked(true);
  EXPECT_TRUE(Box(window, 0)->isEnabled());
}

TEST_F(DramTestWindowTest, FolderChooserAndAMissingStoredFolder) {
  Put(AP_INIState.ucDRAMPatinRoot, (folder_.path() / "missing").string());
  Put(AP_INIState.ucDRAMTestMode, "Minute");
  TDRAMTestForm window;
  // Checked before any show: the constructor itself falls back to Normal when the stored folder
  // does not exist.
  EXPECT_STREQ(AP_INIState.ucDRAMTestMode, "Normal");
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectFolder(patterns_.string());
    window.DirectoryButton->click();
  }
  EXPECT_EQ(window.FileListBox1->count(), 3);
  EXPECT_EQ(window.DirectoryEdit->text().toStdString(), patterns_.string());
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectFolder(std::nullopt);  // cancelled: the list stays
    window.DirectoryButton->click();
  }
  EXPECT_EQ(window.Directory(), patterns_);
}

// "Assign Pattern" on the main window's page "Identify Setting" opens it.
TEST_F(DramTestWindowTest, AssignPatternOpensTheWindow) {
  WriteSettings();
  TMainForm form;
  TDRAMTestForm window;
  bool shown = false;
  // Queued before the click, which returns only after the window closes; the timer looks at the
  // window and cancels it from inside that wait.
  QTimer::singleShot(0, [&] {
    shown = window.isVisible();
    window.DreamTestCancelbtn->click();
  });
  auto* assign = form.findChild<QPushButton*>("RDTDramTestBn");
  ASSERT_NE(assign, nullptr);
  EXPECT_EQ(assign->parentWidget()->objectName(), "TabSheet6");
  assign->click();
  EXPECT_TRUE(shown);
}

}  // namespace
