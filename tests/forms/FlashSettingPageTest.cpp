// The Flash Setting page on the real window: the part selection from the
// records, the operator's picks (vendor, part) and the change sequence
// they start, picks by code that start nothing, and the refusals.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>

#include "CapturedLog.h"
#include "MainFormFixture.h"
#include "RecordingDialogs.h"
#include "forms/main/MainFormRun.h"
#include "forms/settings/FlashSettingPage.h"
#include "run/production/TestItems.h"
#include "settings/FwSet.h"
#include "settings/LoadPath.h"

namespace {

std::string FixtureZarodu() {
  std::ifstream in(PELTRIX_TEST_DATA "/flashlist/ZARODU.ini", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The fixture's flash list: Alpha holds B27A8T and N18A4T, Beta BIC3T2 and
// BIC4S, Gamma nothing.
class FlashSettingPageTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    WriteFile("ZARODU.ini", FixtureZarodu());
    log_ = std::make_unique<CapturedLog>();
  }
  void TearDown() override {
    log_.reset();
    bUIReady = 0;
    PendingFlashTypeIndex = 0;
    MainFormTest::TearDown();
  }
  size_t Sequences() { return log_->Count("######### - FlashInfoChange\n"); }
  bool Logged(const std::string& line) { return log_->Count(line) > 0; }
  QComboBox* Combo(TMainForm& form, const char* name) {
    auto* combo = form.findChild<QComboBox*>(name);
    EXPECT_NE(combo, nullptr) << name;
    return combo;
  }
  // The operator picks an item: the combo's activation, as a click gives it.
  void Pick(TMainForm& form, const char* name, int index) {
    QComboBox* combo = Combo(form, name);
    combo->setCurrentIndex(index);
    emit combo->activated(index);
  }
  std::string UniName() { return std::string(AP_INIState.FlashUniName, strnlen(AP_INIState.FlashUniName, 10)); }
  QString Status(TMainForm& form) { return form.findChild<QLabel*>("StatusBarPanel0")->text(); }

  std::unique_ptr<CapturedLog> log_;
};

TEST_F(FlashSettingPageTest, RecordsSelectVendorAndPartWithoutTheSequence) {
  TMainForm form;
  std::strcpy(AP_INIState.FlashUniName, "N18A4T");
  const size_t before = Sequences();
  form.UpdateStruct2UI();
  EXPECT_EQ(Sequences(), before) << "the refresh starts no change sequence";
  EXPECT_EQ(Combo(form, "FlashVendorComboBox")->count(), 3);
  EXPECT_EQ(Combo(form, "FlashVendorComboBox")->currentText(), "Alpha");
  ASSERT_EQ(Combo(form, "FlashTypeComboBox")->count(), 2);
  EXPECT_EQ(Combo(form, "FlashTypeComboBox")->currentIndex(), 1);
  EXPECT_EQ(Combo(form, "FlashTypeComboBox")->itemText(0), QString("B27A8T  /  B27A512GTLC (1CE)"));

  // The choice window's way: vendor and pending position by code, the list
  // rebuilt without a sender; nothing runs until it calls the sequence.
  SetFlashVendorIndex(form, 1);
  PendingFlashTypeIndex = 1;
  UpdateFlashList(form);
  EXPECT_EQ(Sequences(), before);
  EXPECT_EQ(Combo(form, "FlashTypeComboBox")->currentText().left(5), "BIC4S");
  PendingFlashTypeIndex = 5;  // past the list: no part
  UpdateFlashList(form);
  EXPECT_EQ(Combo(form, "FlashTypeComboBox")->currentIndex(), -1);
}

TEST_F(FlashSettingPageTest, OperatorPicksRunTheSequenceOnce) {
  TMainForm form;
  bUIReady = 1;
  const size_t before = Sequences();
  Pick(form, "FlashVendorComboBox", 1);
  EXPECT_EQ(Sequences(), before + 1);
  EXPECT_EQ(UniName(), "BIC3T2") << "the vendor's first part";
  EXPECT_EQ(Combo(form, "FlashTypeComboBox")->currentIndex(), 0);
  EXPECT_TRUE(Status(form).startsWith(QString("[%1]Flash: BIC3FULL, Channel: ").arg(AP_INIState.bChiprevision)))
      << Status(form).toStdString();
  EXPECT_EQ(form.findChild<QLabel*>("Flashinfo_Label1")->text(), "Type: TLC, Die/CE: 1, TotalBlock: 3916");
  EXPECT_EQ(form.findChild<QPlainTextEdit*>("FlashDetailMemo")->toPlainText().count('\n'), 2);

  Pick(form, "FlashTypeComboBox", 1);
  EXPECT_EQ(Sequences(), before + 2);
  EXPECT_EQ(UniName(), "BIC4S");
  EXPECT_EQ(std::string(AP_Flash.sFullName, strnlen(AP_Flash.sFullName, 32)), "BIC4SLC");
}

TEST_F(FlashSettingPageTest, NoPartOrAnUnknownNameKeepsThePartInUse) {
  TMainForm form;
  bUIReady = 1;
  Pick(form, "FlashVendorComboBox", 0);
  ASSERT_EQ(UniName(), "B27A8T");
  QComboBox* type = Combo(form, "FlashTypeComboBox");
  type->setEditText("typed");  // names no part
  {
    RecordingDialogs dialogs;
    FlashInfoChange(form);
    EXPECT_EQ(dialogs.Count("Please select a valid Flash Type!"), 1u);
  }
  EXPECT_EQ(UniName(), "B27A8T");

  std::strcpy(AP_INIState.FlashUniName, "GONE1");
  const std::string unknown = "The flash part \"GONE1\" is not in the flash list; the part in use stays.";
  {
    RecordingDialogs dialogs;
    ChangeGlobalParameter(form);
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{unknown});
  }
  EXPECT_EQ(std::string(AP_Flash.sFullName, strnlen(AP_Flash.sFullName, 32)), "B27A512GTLC");
  form.UpdateStruct2UI();
  EXPECT_EQ(type->currentIndex(), -1) << "no part shown, so the next copy keeps the name";
  form.UpdateUI2Struct();
  EXPECT_EQ(UniName(), "GONE1");
  {
    // The whole change: one box, not one more at each firmware check.
    RecordingDialogs dialogs;
    FlashInfoChange(form);
    EXPECT_EQ(dialogs.Count(unknown), 1u);
    EXPECT_EQ(dialogs.Count("Please select a valid Flash Type!"), 0u);
  }
  EXPECT_EQ(UniName(), "GONE1");
}

TEST_F(FlashSettingPageTest, ShortFormWhileTheWindowIsNotReady) {
  TMainForm form;
  // TMC_Type of the PARA file in use is 5; its re-read happens only in the
  // long form.
  for (const uint8_t ready : {0, 1}) {
    SCOPED_TRACE(int{ready});
    bUIReady = ready;
    // Type 9 in the record and on the page: the sequence copies the page
    // into the records first.
    AP_FwSet.bSet_Timingmode = 9;
    {
      const QSignalBlocker quiet(Combo(form, "SelectTMCType_CB"));
      Combo(form, "SelectTMCType_CB")->setCurrentIndex(9);
    }
    Pick(form, "FlashTypeComboBox", 0);
    EXPECT_EQ(AP_FwSet.bSet_Timingmode, ready ? 5 : 9);
    EXPECT_EQ(Combo(form, "SelectTMCType_CB")->currentIndex(), ready ? 5 : 9);
  }
}

TEST_F(FlashSettingPageTest, InterfaceAndPlaneOutsideTheirLists) {
  TMainForm form;
  bUIReady = 0;
  Pick(form, "FlashTypeComboBox", 0);
  AP_Flash.bNandType = 2;
  AP_Flash.ucPlanes = 8;
  AP_FwSet.bSet_Timingmode = 100;
  form.UpdateStruct2UI();
  EXPECT_EQ(Combo(form, "FIComboBox")->currentText(), "Legacy");
  EXPECT_EQ(AP_Flash.bNandType, 0);
  EXPECT_EQ(Combo(form, "PlaneComboBox")->currentText(), "1");
  EXPECT_EQ(Combo(form, "SelectTMCType_CB")->currentIndex(), -1);
  form.UpdateUI2Struct();
  EXPECT_EQ(AP_Flash.ucPlanes, 1);
  EXPECT_EQ(AP_FwSet.bSet_Timingmode, 255) << "a timing type of 100 or more goes back as 255";
  // The copy takes the shown type itself, not only through the box's handler.
  {
    const QSignalBlocker quiet(Combo(form, "SelectTMCType_CB"));
    Combo(form, "SelectTMCType_CB")->setCurrentIndex(7);
  }
  form.UpdateUI2Struct();
  EXPECT_EQ(AP_FwSet.bSet_Timingmode, 7);
}

// Every firmware check of the window applies the part the records name
// again: the silent check before a run too, when it checks the download's
// firmware file.
TEST_F(FlashSettingPageTest, TheCheckBeforeARunAppliesTheNamedPartAgain) {
  TMainForm form;
  bUIReady = 0;
  Pick(form, "FlashTypeComboBox", 0);
  const uint16_t pages = AP_Flash.wPagesNum;
  ASSERT_NE(pages, 0);
  WriteFile("SORT/SORT.bin", std::string(4096, '\x5A'));
  AP_INIState.bToolMode = 1;
  AP_INIState.enTestItemIndex[ROW_DOWNLOAD] = 1;
  AP_Flash.wPagesNum = 0;
  WindowCheckBeforeExecute(form, false);
  const uint16_t again = AP_Flash.wPagesNum;
  EXPECT_EQ(again, pages);
}

// The hidden test button: the pending position of the selected vendor, the
// short change (no full sequence) and the capacity on both bases.
TEST_F(FlashSettingPageTest, TestButtonAppliesThePendingPartAndShowsTheCapacity) {
  TMainForm form;
  bUIReady = 1;
  form.UpdateStruct2UI();
  SetFlashVendorIndex(form, 1);
  PendingFlashTypeIndex = 1;
  AP_INIState.fIDEMACapacity = 240.0f;
  auto* test = form.findChild<QPushButton*>("Button1");
  ASSERT_NE(test, nullptr);
  EXPECT_TRUE(test->isHidden());
  const size_t before = Sequences();
  {
    RecordingDialogs dialogs;  // the restore's own boxes
    test->click();
  }
  EXPECT_EQ(Sequences(), before) << "no full change sequence";
  EXPECT_TRUE(Logged("Auto GetFlashClick\n"));
  EXPECT_EQ(Combo(form, "FlashTypeComboBox")->currentIndex(), 1);
  EXPECT_EQ(UniName(), "BIC4S");
  EXPECT_TRUE(Status(form).contains("Flash: BIC4SLC, Channel: ")) << Status(form).toStdString();
  EXPECT_TRUE(Logged("1024 CapacityGB=  240.00 \n"));
  EXPECT_TRUE(Logged("1000 CapacityGB=  257.70 \n"));
}

}  // namespace
