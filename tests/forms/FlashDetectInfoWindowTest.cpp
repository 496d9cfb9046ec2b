// The flash-part choice: candidate lines and the preselection, the plain
// scan of a selection, and the window on the real main window: a click
// moves the vendor only, closing applies the part with the most LUNs and
// keeps every chosen ID accepted; the two refusals change nothing.
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <cstring>

#include "MainFormFixture.h"
#include "forms/settings/FlashSettingPage.h"
#include "forms/settings/FlashDetectInfoWindow.h"
#include "forms/widgets/LabeledEdit.h"
#include "settings/FlashChoice.h"
#include "settings/FwSet.h"

namespace {

AP_FlashInfo_t Part(const char* full, uint8_t luns, uint8_t idByte) {
  AP_FlashInfo_t e{};
  std::snprintf(e.sUniName, sizeof e.sUniName, "U%u", idByte);
  std::snprintf(e.sFullName, sizeof e.sFullName, "%s", full);
  e.ucDiePerCE = luns;
  e.abFlashID[0] = idByte;
  return e;
}

TEST(FlashChoiceTest, LineAndPreselection) {
  AP_FlashInfo_t e = Part("TESTPART", 1, 0x98);
  std::snprintf(e.sUniName, sizeof e.sUniName, "P1");
  e.wCENum = 2, e.bPageLayout = 1, e.bNandType = 3, e.wPlanes = 2;
  const uint8_t id[6] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0x71};
  std::memcpy(e.abFlashID, id, 6);
  EXPECT_EQ(FlashCandidateLine(e), "P1  /  TESTPART (2CE) (1) (3) (2) (1) (0x98,0x3C,0x98,0xB3,0x76,0x71)");

  const AP_FlashInfo_t parts[] = {Part("ABC1", 1, 1), Part("XYZ9", 1, 2), Part("XYZ7", 1, 3), Part("", 1, 4),
                                  Part("Q", 1, 5)};
  struct Case {
    std::span<const AP_FlashInfo_t> candidates;
    const char* detected;
    int expected;
  };
  const Case cases[] = {
      {std::span(parts, 3), "XYZ0", 2},   // both XYZ match: the later one
      {std::span(parts, 3), "ABC", 0},    // the last character is not compared
      {std::span(parts, 3), "", 0},       // no part number: candidate 0
      {std::span(parts, 3), "XY", 0},     // shorter than the compared part
      {std::span(parts + 3, 1), "", 0},   // an empty full name matches none
      {std::span(parts + 3, 2), "R", 1},  // a one-character name matches anything
  };
  for (const Case& c : cases) EXPECT_EQ(PreselectedCandidate(c.candidates, c.detected), c.expected) << c.detected;
}

TEST(FlashChoiceTest, ScanTakesTheFirstWithTheMostLuns) {
  const AP_FlashInfo_t parts[] = {Part("A", 2, 1), Part("B", 4, 2), Part("C", 4, 3), Part("D", 0, 4),
                                  Part("E", 1, 5), Part("F", 1, 6)};
  FlashChoiceScan scan = ScanChosenCandidates(std::span(parts, 3), {true, true, true}, 0);
  EXPECT_FALSE(scan.overLimit);
  ASSERT_EQ(scan.ids.size(), 3u);
  EXPECT_EQ(scan.ids[2][0], 3);
  EXPECT_EQ(scan.primary, 1);

  scan = ScanChosenCandidates(std::span(parts + 3, 1), {true}, 7);  // no LUNs: the current line stays
  EXPECT_EQ(scan.primary, 7);
  EXPECT_EQ(scan.ids.size(), 1u);

  EXPECT_EQ(ScanChosenCandidates(parts, {true, true, true, true, true, false}, 0).ids.size(), 5u);
  EXPECT_TRUE(ScanChosenCandidates(parts, std::vector<bool>(6, true), 0).overLimit);
}

// The fixture's flash list: Alpha holds B27A8T (1 LUN) and N18A4T (2
// LUNs), Beta BIC3T2 (1 LUN).
class FlashDetectInfoWindowTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    WriteSettings();
    main_ = std::make_unique<TMainForm>();
    main_->setObjectName("MainForm");
    form_ = std::make_unique<TFlashDetectInfoForm>();
    list_ = form_->findChild<QListWidget*>("FlashTypeListBox");
    SetCandidates({{0, 0}, {0, 1}, {1, 0}});
    std::snprintf(sFlashPartNumber, sizeof sFlashPartNumber, "%s", "N18A256GQLX");
    SetFlashVendorIndex(*main_, 1);
    AP_INIState.Channel = 4;
    AP_INIState.Bank = 2;
    savedFwSet_ = AP_FwSet;
  }
  void TearDown() override {
    AP_FwSet = savedFwSet_;
    SetFlashVendorIndex(*main_, 0);
    form_.reset();
    main_.reset();
    MainFormTest::TearDown();
  }
  void SetCandidates(std::vector<std::pair<int, int>> candidates) {
    tbl_FlashSelectedNum = static_cast<int32_t>(candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i) {
      tbl_FlashVendorIndex[i] = candidates[i].first;
      tbl_FlashCodeIndex[i] = candidates[i].second;
    }
  }
  // Shows the window, lets `act` work on it, closes it with "Close".
  void WhileShown(const std::function<void()>& act) {
    QTimer::singleShot(0, [&] {
      act();
      form_->findChild<QPushButton*>("CloseButton")->click();
    });
    ShowFlashDetectInfo();
  }
  void Select(std::initializer_list<int> rows, int current) {
    list_->clearSelection();
    for (int row : rows) list_->item(row)->setSelected(true);
    list_->setCurrentRow(current, QItemSelectionModel::NoUpdate);
  }
  QString Edit(const char* name) { return form_->findChild<TLabeledEdit*>(name)->text(); }
  std::string UniName() { return std::string(AP_INIState.FlashUniName, strnlen(AP_INIState.FlashUniName, 32)); }

  std::unique_ptr<TMainForm> main_;
  std::unique_ptr<TFlashDetectInfoForm> form_;
  QListWidget* list_ = nullptr;
  AP_FwSet_t savedFwSet_{};
};

TEST_F(FlashDetectInfoWindowTest, ShowsTheCandidatesAndClosesOnTheChosenParts) {
  QStringList lines;
  QString vendor, channelBank, partNumber, clickedVendor;
  int current = -1;
  bool preselected = false;
  WhileShown([&] {
    vendor = Edit("VendorLabeledEdit");
    channelBank = Edit("ChannelBankLabeledEdit");
    partNumber = form_->findChild<QLabel*>("FlashPartNumberLabel")->text();
    for (int i = 0; i < list_->count(); ++i) lines << list_->item(i)->text();
    current = list_->currentRow();
    preselected = list_->item(1)->isSelected();
    // A click on the Beta part moves only the vendor.
    list_->setCurrentRow(2, QItemSelectionModel::NoUpdate);
    form_->FlashTypeListBoxClick();
    clickedVendor = Edit("VendorLabeledEdit");
    // Lines 0 and 1 chosen, the current line (2) outside the selection.
    Select({0, 1}, 2);
  });
  EXPECT_EQ(vendor, "Beta");
  EXPECT_EQ(channelBank, "4 / 2");
  EXPECT_EQ(partNumber, "N18A256GQLX");
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], "B27A8T  /  B27A512GTLC (1CE) (0) (8) (4) (1) (0x2C,0xC3,0x08,0x32,0xE6,0x00)");
  EXPECT_EQ(current, 1);
  EXPECT_TRUE(preselected);
  EXPECT_EQ(clickedVendor, "Beta");
  // The part with two LUNs is applied, and both chosen IDs stay accepted.
  EXPECT_EQ(UniName(), "N18A4T");
  EXPECT_EQ(FlashVendorIndex(*main_), 0);
  ASSERT_EQ(AP_FwSet.bFlashIDNum, 2);
  EXPECT_EQ(AP_FwSet.FlashIDList[0][1], 0xC3);
  EXPECT_EQ(AP_FwSet.FlashIDList[1][1], 0xB4);
  EXPECT_EQ(list_->selectionMode(), QAbstractItemView::SingleSelection);
}

TEST_F(FlashDetectInfoWindowTest, RefusalsLeaveTheAcceptedListAndThePart) {
  const std::string part = UniName();
  AP_FwSet.bFlashIDNum = 1;
  AP_FwSet.FlashIDList[0][0] = 0x77;
  SetCandidates({{0, 0}, {0, 1}, {1, 0}, {0, 0}, {0, 1}, {1, 0}});
  ScriptedDialogs dialogs;
  dialogs.ExpectMessage(platform::MessageKind::Plain, "", "FlashSelectedNum over 5")
      .ExpectMessage(platform::MessageKind::Plain, "", "Please choose one flash type");
  WhileShown([&] { Select({0, 1, 2, 3, 4, 5}, 0); });
  WhileShown([&] { list_->setCurrentRow(-1); });
  EXPECT_EQ(AP_FwSet.bFlashIDNum, 1);
  EXPECT_EQ(AP_FwSet.FlashIDList[0][0], 0x77);
  EXPECT_EQ(UniName(), part);
}

}  // namespace
