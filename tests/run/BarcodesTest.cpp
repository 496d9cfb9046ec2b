// The rescan's barcode questions and its pass over the active ports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QVLib/ports/PortScan.h"
#include "run/production/Barcodes.h"
#include "run/production/PanelArrays.h"
#include "run/production/RescanPortPass.h"
#include "settings/ApIniState.h"
#include "settings/Edition.h"

namespace {

// The code under test works on global tables, so they are zeroed before and after each test.
// Zeroing also gives the defaults the tests build on: empty texts, no active port and no device
// number handed out.
class BarcodesTest : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    std::memset(PortDevInfo, 0, sizeof PortDevInfo);
    std::memset(&gQVGlobal, 0, sizeof gQVGlobal);
    std::memset(tbl_PortSN, 0, sizeof tbl_PortSN);
    std::memset(tbl_PortWWN, 0, sizeof tbl_PortWWN);
    std::memset(tbl_PortPPID, 0, sizeof tbl_PortPPID);
    std::memset(tbl_PortPSID, 0, sizeof tbl_PortPSID);
    std::memset(AP_INIState.DevicePortNum, 0, sizeof AP_INIState.DevicePortNum);
  }
  // Enables all four codes; only the input mode varies.
  static BarcodeSettings All(uint8_t mode = 0) { return {true, true, true, true, mode}; }
};

TEST_F(BarcodesTest, QuestionsFollowSettingsModeAndEmptyTexts) {
  using K = BarcodeKind;
  EXPECT_EQ(BarcodeQuestions(2, All()), (std::vector<K>{K::SerialNumber, K::Wwn, K::Ppid, K::Psid}));
  EXPECT_EQ(BarcodeQuestions(2, All(1)), (std::vector<K>{K::Ppid, K::Psid})) << "other input modes ask PPID and PSID only";
  // A code already in the port's record is not asked for again, so with SN and PSID filled only
  // WWN and PPID are left, still in their usual order.
  std::strcpy(PortDevInfo[2].sSN, "S1");
  std::strcpy(PortDevInfo[2].sPSID, "P");
  EXPECT_EQ(BarcodeQuestions(2, All()), (std::vector<K>{K::Wwn, K::Ppid}));
  // Default settings enable no code, so nothing is asked even though two texts are empty.
  EXPECT_EQ(BarcodeQuestions(2, BarcodeSettings{}), std::vector<K>{});
  // MAX_PORT_NUM is one past the last port. It gives no questions instead of a read behind the
  // port array.
  EXPECT_EQ(BarcodeQuestions(MAX_PORT_NUM, All()), std::vector<K>{});
}

TEST_F(BarcodesTest, AnswersAreStoredBoundedAndCancelAsksAgain) {
  // Leftovers of an earlier device in the tables. They must be emptied before the question is
  // shown, or a cancelled question would leave the old code standing for the new device.
  std::strcpy(tbl_PortSN[1], "OLD");
  std::strcpy(tbl_PortPPID[1], "OLDPPID");
  std::vector<std::pair<BarcodeKind, bool>> shown;  // kind, open while shown
  // The callback stands in for the window and runs once for each question. It answers by calling
  // StoreBarcode, and returning without that call is a cancel.
  AskBarcodes(1, All(), [&](int port, BarcodeKind kind) {
    EXPECT_EQ(port, 1);
    EXPECT_EQ(nBarcodeInputType, kind);
    // The open state is saved while the question is showing, because AskBarcodes has closed it
    // again by the time it returns.
    shown.push_back({kind, BarcodeOpen(kind)});
    if (kind == BarcodeKind::SerialNumber) {
      EXPECT_STREQ(tbl_PortSN[1], "") << "emptied before asking";
      StoreBarcode(port, kind, "SN0123456789");
    }
    if (kind == BarcodeKind::Ppid) {
      EXPECT_STREQ(tbl_PortPPID[1], "");
    }
    if (kind == BarcodeKind::Wwn) {
      // The field of 18 holds 17 characters and the terminator, so A to Q are kept and R, S and T
      // are lost. False reports the cut, not that nothing was stored.
      EXPECT_FALSE(StoreBarcode(port, kind, "ABCDEFGHIJKLMNOPQRST")) << "20 into 18 is cut";
    }
    // PPID and PSID cancelled: nothing stored.
  });
  ASSERT_EQ(shown.size(), 4u);
  for (const auto& [kind, open] : shown) EXPECT_TRUE(open);
  // A question left open would keep the rescan waiting, so all of them must be closed, the
  // cancelled ones included.
  for (BarcodeKind kind : kBarcodeOrder) EXPECT_FALSE(BarcodeOpen(kind));
  EXPECT_STREQ(PortDevInfo[1].sSN, "SN0123456789");
  EXPECT_STREQ(tbl_PortSN[1], "SN0123456789");
  EXPECT_STREQ(PortDevInfo[1].sWWN, "ABCDEFGHIJKLMNOPQ");
  // The cut WWN counts as answered since its text is no longer empty. The two cancelled codes are
  // still empty and so are asked at the next pass.
  EXPECT_EQ(BarcodeQuestions(1, All()), (std::vector<BarcodeKind>{BarcodeKind::Ppid, BarcodeKind::Psid}));

  EXPECT_FALSE(StoreBarcode(1, BarcodeKind::Psid, std::string(40, 'X'))) << "longer than the window takes";
  // 32 of the 40 characters are kept, and the port's record and the table must hold the same cut
  // text.
  EXPECT_EQ(std::string(PortDevInfo[1].sPSID), std::string(32, 'X'));
  EXPECT_EQ(std::string(tbl_PortPSID[1]), std::string(32, 'X'));
  // 23 characters fit uncut, so the result is true.
  EXPECT_TRUE(StoreBarcode(1, BarcodeKind::Ppid, std::string(23, 'P')));
  EXPECT_EQ(std::string(tbl_PortPPID[1]), std::string(23, 'P'));
  // A negative port is refused before it can index the tables.
  EXPECT_FALSE(StoreBarcode(-1, BarcodeKind::Ppid, "P"));
}

TEST_F(BarcodesTest, RescanWaitsOnlyForAnOpenEnabledQuestionInModeZero) {
  // Waiting takes three things at once: input mode 0, a question that is open, and that question's
  // kind being enabled. The steps below take away one at a time.
  BarcodeSettings s;
  s.enSN = true;
  EXPECT_FALSE(RescanWaitsForBarcode(s));
  SetBarcodeOpen(BarcodeKind::SerialNumber, true);
  EXPECT_TRUE(RescanWaitsForBarcode(s));
  s.inputMode = 2;
  EXPECT_FALSE(RescanWaitsForBarcode(s));
  // This resets the settings only. The serial number question opened above is still open, which is
  // what the next check needs: open, but not enabled.
  s = {};
  s.enPPID = true;
  EXPECT_FALSE(RescanWaitsForBarcode(s)) << "the open question's kind is not enabled";
  SetBarcodeOpen(BarcodeKind::Ppid, true);
  EXPECT_TRUE(RescanWaitsForBarcode(s));
}

// Records the steps of a pass as text, so one comparison checks which steps ran, for which port
// and in what order. The callbacks hold a pointer to this object, so it must outlive the steps it
// hands out.
struct PassLog {
  std::vector<std::string> steps;
  RescanPortSteps Steps() {
    RescanPortSteps s;
    s.capturePortNumber = [this](int p) { steps.push_back("capture " + std::to_string(p)); };
    s.refreshSortStatus = [this](int p) { steps.push_back("status " + std::to_string(p)); };
    s.askBarcodes = [this](int p) { steps.push_back("barcodes " + std::to_string(p)); };
    // The first 7 characters are just enough for "Port(3)" and keep the wording of the notice out
    // of the comparison.
    s.notice = [this](const std::string& text) { steps.push_back("notice " + text.substr(0, 7)); };
    return s;
  }
};

TEST_F(BarcodesTest, PortPassInPortOrder) {
  PortDevInfo[3].bActive = PortDevInfo[1].bActive = 1;
  PortDevInfo[9].bActive = 1;  // beyond the ports of the walk
  PassLog log;
  // The walk covers ports 0 to 4, so active port 9 is left out. Each port finishes its steps
  // before the next one starts, and the port number is captured first.
  RunRescanPortPass(5, false, log.Steps());
  EXPECT_EQ(log.steps, (std::vector<std::string>{"capture 1", "status 1", "barcodes 1", "capture 3", "status 3",
                                                 "barcodes 3"}));
  for (uint8_t slot : AP_INIState.DevicePortNum) EXPECT_EQ(slot, 0) << "no device numbers in this order";
}

TEST_F(BarcodesTest, PortPassInDeviceNumberOrder) {
  PortDevInfo[4].bActive = PortDevInfo[2].bActive = 1;
  // A slot holds the port index plus 1, with 0 for a free slot. Port 4 therefore is device 1 and
  // comes before port 2, which has no number yet.
  AP_INIState.DevicePortNum[0] = 5;  // port index 4 is device 1 already
  PassLog log;
  RunRescanPortPass(6, true, log.Steps());
  EXPECT_EQ(log.steps, (std::vector<std::string>{"status 4", "barcodes 4", "status 2", "barcodes 2"}));
  // Port 2 got the first free slot, stored as 2 + 1 = 3.
  EXPECT_EQ(AP_INIState.DevicePortNum[1], 3);

  // A full table: the port without a number is told once and asked nothing.
  for (int d = 0; d < DEVICE_SLOT_COUNT; ++d) AP_INIState.DevicePortNum[d] = static_cast<uint8_t>(20 + d);
  // The table now holds numbers from 20 up, so ports 2 and 4 find neither their own number, 3 or
  // 5, nor a free slot.
  log.steps.clear();
  RunRescanPortPass(6, true, log.Steps());
  EXPECT_EQ(log.steps, (std::vector<std::string>{"notice Port(3)", "notice Port(5)"}));
}

// The editions' differences in the rescan, each row run in both: the
// earlier edition asks device-number order port by port, and with input
// mode 1 takes codes scanned ahead into the port's table without a window.
TEST_F(BarcodesTest, EditionsDifferInPassOrderAndPrescannedCodes) {
  using Steps = std::vector<std::string>;
  // Both editions run on the same starting state, so a row shows their difference as two expected
  // step lists. With a full table the lists are equal.
  struct OrderRow {
    const char* name;
    bool fullTable;
    Steps current, earlier;
  };
  const OrderRow orders[] = {
      {"device 1 on port 5", false, {"status 4", "barcodes 4", "status 2", "barcodes 2"},
       {"status 2", "barcodes 2", "status 4", "barcodes 4"}},
      {"full table: told once per port", true, {"notice Port(3)", "notice Port(5)"}, {"notice Port(3)", "notice Port(5)"}},
  };
  using K = BarcodeKind;
  // The two texts are what the port's record holds afterwards in the earlier edition. In mode 0
  // they are empty: the table is cleared before asking and the callback gives no answer.
  struct CodeRow {
    const char* name;
    uint8_t mode;
    std::vector<K> currentShown, earlierShown;
    const char *earlierSN, *earlierPPID;
  };
  const CodeRow codes[] = {
      {"mode 0 asks every code", 0, {K::SerialNumber, K::Wwn, K::Ppid, K::Psid}, {K::SerialNumber, K::Wwn, K::Ppid, K::Psid}, "", ""},
      // The PSID was not scanned ahead: nothing stored, no window.
      {"mode 1 takes codes scanned ahead", 1, {K::Ppid, K::Psid}, {}, "PRE-SN", "PRE-PPID"},
  };
  for (const settings::Edition edition : {settings::Edition::Current, settings::Edition::Earlier}) {
    // The edition is global and has to be set before the settings are read from the records below.
    settings::SetEdition(edition);
    const bool earlier = edition == settings::Edition::Earlier;
    const char* label = earlier ? " (earlier)" : " (current)";
    for (const OrderRow& row : orders) {
      // Each row starts from cleared tables, because a pass hands out device numbers and the next
      // row would find them.
      Clear();
      PortDevInfo[4].bActive = PortDevInfo[2].bActive = 1;
      if (row.fullTable)
        for (int d = 0; d < DEVICE_SLOT_COUNT; ++d) AP_INIState.DevicePortNum[d] = static_cast<uint8_t>(20 + d);
      else
        AP_INIState.DevicePortNum[0] = 5;
      PassLog log;
      RunEditionRescanPortPass(6, true, log.Steps());
      EXPECT_EQ(log.steps, earlier ? row.earlier : row.current) << row.name << label;
    }
    for (const CodeRow& row : codes) {
      Clear();
      // Only SN and PPID are scanned ahead. WWN and PSID stay empty, so a row also shows what
      // happens to a code that is missing.
      std::strcpy(tbl_PortSN[1], "PRE-SN");
      std::strcpy(tbl_PortPPID[1], "PRE-PPID");
      BarcodeSettings s = All(row.mode);
      // The enabled codes and the mode come from the row; the edition flag alone is taken from the
      // records, so this path follows the edition chosen above.
      s.earlier = BarcodeSettings::FromRecords().earlier;
      std::vector<K> shown;
      AskBarcodes(1, s, [&](int, K kind) { shown.push_back(kind); });
      EXPECT_EQ(shown, earlier ? row.earlierShown : row.currentShown) << row.name << label;
      if (earlier) {
        EXPECT_STREQ(PortDevInfo[1].sSN, row.earlierSN) << row.name;
        EXPECT_STREQ(PortDevInfo[1].sPPID, row.earlierPPID) << row.name;
      }
      // The PSID was neither scanned nor answered, so it has to stay empty in both editions and
      // both modes.
      EXPECT_STREQ(PortDevInfo[1].sPSID, "") << row.name << label;
    }
  }
  // Puts the global edition back for the tests that follow. The checks above are all EXPECT, which
  // do not leave the test, so a failed row still gets here.
  settings::SetEdition(settings::Edition::Current);
}

}  // namespace
