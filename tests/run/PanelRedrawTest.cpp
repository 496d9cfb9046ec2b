// The port panel redraw without widgets: states to colour and text, the
// yield booking, the device slots and the layouts.
#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "QVLib/procedures/GdpErrorLog.h"
#include "run/settings/BinColours.h"
#include "run/production/PanelArrays.h"
#include "run/production/PanelRedraw.h"
#include "settings/ApIniState.h"
#include "settings/Edition.h"
#include "settings/FlashPart.h"

namespace {

// A drive bench the test describes: modes, capacities and partition states
// per port, and a log of the capacity queries.
struct FakeDrives {
  std::map<int, int32_t> capacity;
  // A port without an entry reads as 0, which matches none of the three modes.
  std::map<int, char> mode;  // 'L' loader, 'G' GDP, 'R' sorting firmware
  std::map<int, int> partitions;  // 1 must remove, 2 initialized
  // Lets a test tell whether a caption came from the drive or from the capacity stored in the
  // record.
  int capacityQueries = 0;
  uint8_t bin = 3;

  // The callbacks keep a pointer to this object, so it must outlive them. In return they see
  // changes made to the maps and to bin after the call.
  DriveQueries Queries() {
    DriveQueries q;
    q.capacityMB = [this](int p) {
      ++capacityQueries;
      return capacity.count(p) ? capacity[p] : 0;
    };
    q.isLoader = [this](int p) { return mode[p] == 'L'; };
    q.isGdp = [this](int p) { return mode[p] == 'G'; };
    q.isRdt = [this](int p) { return mode[p] == 'R'; };
    q.mustRemovePartition = [this](int p) { return partitions[p] == 1; };
    q.isPartitioned = [this](int p) { return partitions[p] == 2; };
    q.freeBlocks = [](int) { return 28; };
    q.binClass = [this](int) { return bin; };
    q.socketBinText = [](int) { return std::string("Socket1's [Bin3] ,"); };
    q.summaryLine = [](int, bool passed) { return std::string(passed ? "     <pass summary>" : "     <fail summary>"); };
    q.testItem = [](int row) {
      // Row 47 has a code but no text, and row 9 is the preformat item that the summary rules look
      // for. Other rows answer with their own number, so a caption shows which row was asked for.
      if (row == 47) return TestItemText{"T00", ""};
      if (row == 9) return TestItemText{"C00", "Preformat"};
      return TestItemText{"X" + std::to_string(row), "Item" + std::to_string(row)};
    };
    // Each bin but 98 gets a colour that contains its number, so 0x103 proves that bin 3 was
    // looked up.
    q.binColour = [](uint8_t bin) { return bin == 98 ? clRed : TColor(0x100 + bin); };
    return q;
  }
};

class PanelRedrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drawing and booking read and write these global tables, so each test starts from zeroed
    // ones.
    std::memset(&AP_INIState, 0, sizeof AP_INIState);
    std::memset(PortDevInfo, 0, sizeof PortDevInfo);
    std::memset(tbl_PortSN, 0, sizeof tbl_PortSN);
    std::memset(tbl_PortWWN, 0, sizeof tbl_PortWWN);
    g_TotalPortCount = 0;
  }
  void Activate(int p, int32_t status = STATUS_NONE) {
    PortDevInfo[p].bActive = 1;
    PortDevInfo[p].bPresent = 1;
    PortDevInfo[p].nExecuteStatus = status;
    // The count is the highest active port plus one, not the number of active ports; gaps are left
    // to bActive.
    g_TotalPortCount = std::max(g_TotalPortCount, p + 1);
  }
  RedrawInputs Inputs(int height = 26) {
    RedrawInputs in;
    for (int p = 0; p < MAX_PORT_NUM; ++p) {
      // Panels start stacked in port order, 988 wide and one height apart. A test can thus tell a
      // panel that was moved from one that kept its place: port 5 starts at 130.
      in.place[p] = {0, height * p, 988, height};
      in.tag[p] = p;
      in.checked[p] = true;
    }
    in.windowWidth = 1000;
    return in;
  }
  FakeDrives drives_;
};

struct StateCase {
  const char* name;
  int32_t status;
  uint8_t toolMode;
  bool running;
  // Copied into nFailItem, nBadChCeCount and nBadChCeIndex: the failed row, how many CEs are bad
  // and the number of the one.
  int32_t failItem, failKind, failNumber;
  int32_t sortStatus, sortState;
  uint8_t runSortingMode, rdtStop;
  TColor colour;
  const char* text;
  Counted counted;
  // Drawing can change the status in the record it is given, so the status afterwards is checked
  // too.
  int32_t statusAfter;
};

TEST_F(PanelRedrawTest, EveryStateDrawsItsColourTextAndCount) {
  // Tool mode 0 is MP, whose pass shows the capacity, and 1 is SORT. A SORT pass with rdtStop 0
  // moves the record on to SORTING or SORTED and is still counted as passed that once; the later
  // states count as nothing. One bad CE shows its number in two digits, several show (- -), none
  // shows the item's text. An empty text leaves the caption as it is.
  const StateCase cases[] = {
      {"rir pass", STATUS_PASS, 0, false, 0, 0, 0, 0, 0, 0, 1, clLime, "Pass (512 MB)", Counted::Passed, STATUS_PASS},
      {"sort pass", STATUS_PASS, 1, false, 0, 0, 0, 0, 0, 0, 1, clLime, "Pass", Counted::Passed, STATUS_PASS},
      {"sort pass, firmware left running", STATUS_PASS, 1, false, 0, 0, 0, 0, 3, 1, 0, clYellow, "RDT-Running...",
       Counted::Passed, STATUS_SORTING},
      {"sort pass, link mode not running", STATUS_PASS, 1, false, 0, 0, 0, 0, 4, 3, 0, clRed,
       "RDT Link Mode Fail! Not Running ! ", Counted::Passed, STATUS_SORTED},
      {"sort pass, firmware stopped", STATUS_PASS, 1, false, 0, 0, 0, 0, 3, 3, 1, clLime, "Pass", Counted::Passed,
       STATUS_PASS},
      {"watchdog fail", STATUS_FAIL, 0, false, 47, 0, 0, 0, 0, 0, 1, clRed, "(T00)  Fail", Counted::Failed, STATUS_FAIL},
      {"one bad CE", STATUS_FAIL, 0, false, 9, 1, 5, 0, 0, 0, 1, clRed, "Fail (C00)(05)", Counted::Failed, STATUS_FAIL},
      {"several bad CEs", STATUS_FAIL, 1, false, 9, 2, 5, 0, 0, 0, 1, clRed, "Fail (C00)(- -)", Counted::Failed,
       STATUS_FAIL},
      {"no bad CE", STATUS_FAIL, 0, false, 9, 0, 0, 0, 0, 0, 1, clRed, "(C00) Preformat Fail", Counted::Failed,
       STATUS_FAIL},
      {"fail row from a drive past the table", STATUS_FAIL, 0, false, 5000, 0, 0, 0, 0, 0, 1, clRed, "(---)  Fail",
       Counted::Failed, STATUS_FAIL},
      {"negative fail row", STATUS_FAIL, 0, false, -3, 0, 0, 0, 0, 0, 1, clRed, "(---)  Fail", Counted::Failed,
       STATUS_FAIL},
      {"gpio", STATUS_GPIO_FAIL, 0, false, 0, 0, 0, 0, 0, 0, 1, clRed, "GPIO Fail!", Counted::Failed, STATUS_GPIO_FAIL},
      {"sata timeout", STATUS_SATA_TIMEOUT, 1, false, 0, 0, 0, 0, 0, 0, 1, clRed, "SATA Command TO Fail!",
       Counted::Failed, STATUS_SATA_TIMEOUT},
      {"sn", STATUS_SN_FAIL, 0, false, 0, 0, 0, 0, 0, 0, 1, clRed, "SN Fail!", Counted::Failed, STATUS_SN_FAIL},
      {"wwn", STATUS_WWN_FAIL, 0, false, 0, 0, 0, 0, 0, 0, 1, clRed, "WWN Fail!", Counted::Failed, STATUS_WWN_FAIL},
      {"none during a run", STATUS_NONE, 0, true, 0, 0, 0, 0, 0, 0, 1, clYellow, "Init Value", Counted::None,
       STATUS_NONE},
      {"sorting", STATUS_SORTING, 1, false, 0, 0, 0, 0, 0, 0, 1, clYellow, "RDT-Running...", Counted::None,
       STATUS_SORTING},
      {"sorted pass 4", STATUS_SORTED, 1, false, 0, 0, 0, 4, 0, 0, 1, clLime, "(RDT-Done-Pass)", Counted::None,
       STATUS_SORTED},
      {"sorted pass 8", STATUS_SORTED, 1, false, 0, 0, 0, 8, 0, 0, 1, clLime, "(RDT-Done-Pass)", Counted::None,
       STATUS_SORTED},
      {"sorted fail 2", STATUS_SORTED, 1, false, 0, 0, 0, 2, 0, 0, 1, clRed, "(RDT-Done-Fail)", Counted::None,
       STATUS_SORTED},
      {"sorted fail 7", STATUS_SORTED, 1, false, 0, 0, 0, 7, 0, 0, 1, clRed, "(RDT-Done-Fail)", Counted::None,
       STATUS_SORTED},
      {"sorted other", STATUS_SORTED, 1, false, 0, 0, 0, 1, 0, 0, 1, clYellow, "", Counted::None, STATUS_SORTED},
      {"running keeps the caption", STATUS_RUNNING, 0, true, 0, 0, 0, 0, 0, 0, 1, clYellow, "", Counted::None,
       STATUS_RUNNING},
      {"unknown state", 42, 0, false, 0, 0, 0, 0, 0, 0, 1, clYellow, "", Counted::None, 42},
      {"idle loader", STATUS_NONE, 0, false, 0, 0, 0, 0, 0, 0, 1, clYellow, "512 MB(Loader)", Counted::None,
       STATUS_NONE},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new record for each case, because a SORT pass may have changed the status in the last one.
    PortDevInfo_t rec{};
    rec.nExecuteStatus = c.status;
    rec.nFailItem = c.failItem;
    rec.nBadChCeCount = c.failKind;
    rec.nBadChCeIndex = c.failNumber;
    rec.nSortStatus = c.sortStatus;
    rec.nSortState = c.sortState;
    PanelSettings s;
    s.toolMode = c.toolMode;
    s.runSortingMode = c.runSortingMode;
    s.rdtStop = c.rdtStop;
    // Port 2 is a loader of 512 MB throughout, which is where "Pass (512 MB)" and "512 MB(Loader)"
    // come from.
    drives_.capacity[2] = 512;
    drives_.mode[2] = 'L';
    const PanelDraw d = DrawPortState(2, rec, s, c.running, drives_.Queries());
    EXPECT_EQ(d.colour, c.colour);
    // For row 5000 the fake would answer "X5000", so "(---)" shows that the row was checked
    // against the table before the item was asked for.
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.counted, c.counted);
    EXPECT_EQ(rec.nExecuteStatus, c.statusAfter);
  }
}

// A failed item's kept error log decoded into the port record as the run
// does it, and the caption drawn from what the decode left there.
TEST_F(PanelRedrawTest, FailedCaptionFromTheDecodedErrorLog) {
  // The decoder reads the channel and bank counts from this global record, so it is saved here and
  // put back at the end.
  const AP_Flash_t savedFlash = AP_Flash;
  std::memset(&AP_Flash, 0, sizeof AP_Flash);
  AP_Flash.bMPChannel = 4;
  AP_Flash.bMPBank = 2;
  AP_Flash.ucDiePerCE = 1;
  struct LogCase { std::vector<std::pair<uint8_t, uint8_t>> dies; const char* text; };
  const LogCase cases[] = {
      {{{1, 1}}, "Fail (X54)(05)"},
      {{{1, 0}, {2, 1}}, "Fail (X54)(- -)"},
      {{}, "(X54) Item54 Fail"},
  };
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.text);
    // A slot is one count byte followed by records of 32 bytes. There is room for one record even
    // when no die is listed, since the case without dies still needs an error entry.
    std::vector<uint8_t> slot(1 + 32 * std::max<size_t>(c.dies.size(), 1), 0);
    slot[0] = 1;
    slot[1] = 0x04;  // SLC not enough: a row, no die listed
    if (!c.dies.empty()) slot[0] = static_cast<uint8_t>(c.dies.size());
    // Record i starts at 1 + 32 * i, so the second one begins at byte 33. Its first byte is the
    // error kind, followed by the two numbers of the die.
    for (size_t i = 0; i < c.dies.size(); ++i) {
      slot[1 + 32 * i] = 0x03;
      slot[2 + 32 * i] = c.dies[i].first;
      slot[3 + 32 * i] = c.dies[i].second;
      slot[5 + 32 * i] = 9;
    }
    PortDevInfo_t rec{};
    rec.nExecuteStatus = STATUS_FAIL;
    std::string text;
    // The decoder fills in the same three fields that the caption is drawn from. Both error kinds
    // used here end in row 54, which the fake names X54 and Item54.
    ParseGDPErrorLogSlot(slot.data(), slot.size(), 2, text, &rec.nFailItem, &rec.nBadChCeCount, &rec.nBadChCeIndex);
    EXPECT_EQ(DrawPortState(2, rec, PanelSettings{}, false, drives_.Queries()).text, c.text);
  }
  AP_Flash = savedFlash;
}

TEST_F(PanelRedrawTest, PassedPortCaptionCarriesFreeBlocksCapacityAndBin) {
  PortDevInfo_t rec{};
  rec.nExecuteStatus = STATUS_PASS;
  std::strcpy(rec.sSN, "SN123");
  std::strcpy(rec.sWWN, "ABCDEF123");
  PanelSettings s;
  s.showFreeBlk = true;
  drives_.capacity[0] = 512;
  EXPECT_EQ(DrawPortState(0, rec, s, false, drives_.Queries()).text, "Pass(28) (512 MB)");
  // The capacity read for the caption is also kept in the record, where a later idle caption can
  // use it without asking the drive.
  EXPECT_EQ(rec.nCapacityMB, 512);

  struct BinCase { uint8_t bin; TColor colour; const char* text; };
  // The bin follows a tab in the caption, and its colour replaces the lime of a pass. Bin 98
  // therefore turns a passed panel red.
  for (const BinCase& b : {BinCase{3, 0x103, "Pass (512 MB)\tB3"}, BinCase{98, clRed, "Pass (512 MB)\tB98"}}) {
    s.showFreeBlk = false;
    s.rdtBin = true;
    drives_.bin = b.bin;
    const PanelDraw d = DrawPortState(0, rec, s, false, drives_.Queries());
    EXPECT_EQ(d.text, b.text);
    EXPECT_EQ(d.colour, b.colour);
  }

  // The WWN edit: the tool's own WWN, the scanned one, or left alone.
  struct WwnCase { bool enWWN, barcode; std::optional<std::string> edit; };
  // The tool's own WWN is the stored nine characters behind the prefix 5000000, 16 in all. A
  // scanned one is shown as stored, and no value means that the edit is not touched.
  for (const WwnCase& w : {WwnCase{true, false, "5000000ABCDEF123"}, WwnCase{true, true, "ABCDEF123"},
                           WwnCase{false, false, std::nullopt}}) {
    s.enWWN = w.enWWN;
    s.enWWNBarCode = w.barcode;
    const PanelDraw d = DrawPortState(0, rec, s, false, drives_.Queries());
    EXPECT_EQ(d.wwnEdit, w.edit);
    EXPECT_EQ(d.snEdit, std::optional<std::string>("SN123"));
  }
}

TEST_F(PanelRedrawTest, PerDeviceBoxesFollowThePreformatSummary) {
  PanelSettings s;
  s.vnui = true;
  PortDevInfo_t pass{};
  pass.nExecuteStatus = STATUS_PASS;
  PanelDraw d = DrawPortState(0, pass, s, false, drives_.Queries());
  // No capacity is set, hence 0 MB. With preformat not enabled there is no summary to show, so the
  // line for a missing RDT result takes its place.
  EXPECT_EQ(d.text, std::string("Pass (0 MB)") + kRdtNotAvailableLine);
  EXPECT_EQ(d.slot.memoLine, "[RDT] N/A");
  EXPECT_TRUE(d.hideEdits);
  EXPECT_FALSE(d.slot.fillResultBox);

  // With preformat enabled the same passed record gets the summary, and the result box is filled
  // in the panel's colour.
  s.preformatEnabled = true;
  d = DrawPortState(0, pass, s, false, drives_.Queries());
  EXPECT_EQ(d.text, "Pass (0 MB)     <pass summary>");
  EXPECT_TRUE(d.slot.fillResultBox);
  EXPECT_EQ(d.slot.colour, clLime);

  PortDevInfo_t fail{};
  fail.nExecuteStatus = STATUS_FAIL;
  fail.nFailItem = 9;
  // The failed row and the item's own status both name preformat, which is what brings in the fail
  // summary.
  fail.anItemStatus[9] = -1;
  d = DrawPortState(0, fail, s, false, drives_.Queries());
  EXPECT_EQ(d.text, "(C00) Preformat Fail     <fail summary>");
  EXPECT_TRUE(d.slot.resultBoxRedAfterFill);

  // anItemStatus[9] is still -1 here, so the failed row alone is enough to rule the summary out.
  fail.nFailItem = 12;  // another item failed: no summary
  d = DrawPortState(0, fail, s, false, drives_.Queries());
  EXPECT_EQ(d.slot.memoLine, "[RDT] N/A");
  EXPECT_FALSE(d.slot.fillResultBox);

  s.toolMode = 1;  // SORT failures draw no box
  EXPECT_FALSE(DrawPortState(0, fail, s, false, drives_.Queries()).slot.drawn);
}

TEST_F(PanelRedrawTest, IdleDriveShowsCapacityModeAndPartitions) {
  struct IdleCase {
    const char* name;
    const char* sn;
    char mode;
    bool rdtBin;
    int partitions;
    TColor colour;
    const char* text;
    // How often the drive may be asked for its capacity: once without a serial, not at all with
    // one.
    int queries;
  };
  // With a serial the stored 77 MB is used and the socket text is left off even with bins on. Mode
  // 'S' is none of the three known ones, so it shows the bare capacity. A partition message
  // replaces the capacity text and turns the panel silver, although the capacity is still read.
  const IdleCase cases[] = {
      {"unreadable loader", "", 'L', false, 0, clYellow, "0 MB(Loader)", 1},
      {"gdp", "", 'G', false, 0, clYellow, "(GDP)", 1},
      {"gdp with bins", "", 'G', true, 0, clYellow, "(GDP) - Socket1's [Bin3] ,", 1},
      {"sorting firmware", "", 'R', false, 0, clYellow, "(SORT)", 1},
      {"system firmware", "", 'S', false, 0, clYellow, "0 MB", 1},
      {"serial known: stored capacity", "SN9", 'L', false, 0, clYellow, "77 MB(Loader)", 0},
      {"serial known, gdp", "SN9", 'G', true, 0, clYellow, "(GDP)", 0},
      {"ntfs", "", 'S', false, 1, clSilver, "Find NTFS partition!", 1},
      {"initialized", "", 'S', false, 2, clSilver, "Disk Initialized!", 1},
  };
  for (const IdleCase& c : cases) {
    SCOPED_TRACE(c.name);
    PortDevInfo_t rec{};
    rec.nCapacityMB = 77;
    std::strcpy(rec.sSN, c.sn);
    // Clears the query counter along with the maps, so that each case counts from 0.
    drives_ = {};
    drives_.mode[1] = c.mode;
    drives_.partitions[1] = c.partitions;
    PanelSettings s;
    s.rdtBin = c.rdtBin;
    const PanelDraw d = DrawPortState(1, rec, s, false, drives_.Queries());
    EXPECT_EQ(d.colour, c.colour);
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(drives_.capacityQueries, c.queries);
    EXPECT_TRUE(d.gaugeZero);
    // Drawing an idle port also copies its serial into the port table, an empty one included.
    EXPECT_STREQ(tbl_PortSN[1], c.sn);
  }
}

TEST_F(PanelRedrawTest, LongSerialIsCutIntoThePortTable) {
  PortDevInfo_t rec{};
  // With no terminator in the source, the copy has to stop at the end of the record's field by
  // itself.
  std::memset(rec.sSN, 'S', sizeof rec.sSN);  // 50 characters, no terminator
  std::memset(rec.sWWN, 'W', sizeof rec.sWWN);
  DrawPortState(4, rec, PanelSettings{}, false, drives_.Queries());
  // The table's entry is shorter, so the text is cut to leave one byte for the terminator.
  EXPECT_EQ(std::string(tbl_PortSN[4]), std::string(PORT_SN_SIZE - 1, 'S'));
  EXPECT_EQ(std::string(tbl_PortWWN[4]), std::string(PORT_WWN_SIZE - 1, 'W'));
}

TEST_F(PanelRedrawTest, EachRunIsBookedOnceOverRedraws) {
  Activate(0, STATUS_PASS);
  Activate(1, STATUS_FAIL);
  Activate(2);
  PortDevInfo[0].nResult = 1;
  PortDevInfo[1].nResult = -1;
  PanelSettings s;
  const DriveQueries q = drives_.Queries();
  // The port 2 result to set before the redraw, 0 for none, then the counters and the booked flag
  // expected after it.
  struct Step { int32_t resultPort2; uint32_t total, pass; bool booked; };
  // Three redraws, then port 2 finishes a passed run, then one more.
  const Step steps[] = {{0, 2, 1, true}, {0, 2, 1, false}, {0, 2, 1, false}, {1, 3, 2, true}, {0, 3, 2, false}};
  for (const Step& step : steps) {
    if (step.resultPort2) PortDevInfo[2].nResult = step.resultPort2;
    const RedrawResult r = RedrawPanels(Inputs(), s, false, q);
    EXPECT_EQ(AP_INIState.totalCount, step.total);
    EXPECT_EQ(AP_INIState.passCount, step.pass);
    EXPECT_EQ(r.booked, step.booked);
  }
  // An inactive port's result waits for the port to be drawn.
  PortDevInfo[5].nResult = 1;
  RedrawPanels(Inputs(), s, false, q);
  // Port 5 has a result but is not active, so the total stays at 3.
  EXPECT_EQ(AP_INIState.totalCount, 3u);
}

// At the top of their range the counters stay there: no wrap to 0.
TEST_F(PanelRedrawTest, CountersStopAtTheirTop) {
  // One below the top of 32 bits: the first result reaches it, and the next ones must leave it
  // there.
  AP_INIState.totalCount = 4294967294u;
  AP_INIState.passCount = 4294967294u;
  for (int32_t result : {1, -1, 1}) {
    PortDevInfo_t rec{};
    rec.nResult = result;
    // A result counts as booked even when the counter is full, as it is used up all the same.
    EXPECT_TRUE(BookResult(rec));
  }
  EXPECT_EQ(AP_INIState.totalCount, 4294967295u);
  EXPECT_EQ(AP_INIState.passCount, 4294967295u);
}

TEST_F(PanelRedrawTest, SummaryCountsAndToolbarCaption) {
  Activate(0, STATUS_PASS);
  Activate(3, STATUS_FAIL);
  Activate(5, STATUS_WWN_FAIL);
  Activate(6, STATUS_RUNNING);
  PanelSettings s;
  RedrawResult r = RedrawPanels(Inputs(), s, true, drives_.Queries());
  // Four ports are active. The WWN failure counts as a failure beside the plain one, and the
  // running port adds to the 4 but to neither result.
  EXPECT_EQ(r.toolbarCaption, std::optional<std::string>("MP  Pass(1/4),Fail(2/4) "));
  EXPECT_EQ(ToolbarSummary(1, 0, 1, 4, 2), std::optional<std::string>("SORT  Pass(1/4),Fail(2/4) "));
  // With the second argument set there is no caption at all, which differs from an empty one.
  EXPECT_EQ(ToolbarSummary(1, 1, 1, 4, 2), std::nullopt);
}

TEST_F(PanelRedrawTest, SlotRebuildTakesTickedActivePortsAndStopsAtSixteen) {
  std::array<bool, MAX_PORT_NUM> checked{};
  for (int p = 0; p < 20; ++p) {
    Activate(p);
    checked[p] = p != 1;
  }
  PortDevInfo[2].bActive = 0;
  RebuildDeviceSlots(g_TotalPortCount, checked, AP_INIState.DevicePortNum);
  // Slots hold port numbers from 1, with 0 left for an empty slot. Port 1 is not ticked and port 2
  // not active, so number 1 is followed by 4. That leaves 18 ports for 16 slots, and numbers 19
  // and 20 are dropped.
  const uint8_t expected[16] = {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  EXPECT_EQ(0, std::memcmp(AP_INIState.DevicePortNum, expected, 16));
}

TEST_F(PanelRedrawTest, AlignmentPlacesActivePanelsInOrder) {
  for (int p : {1, 4, 9}) Activate(p);
  PanelSettings s;
  struct GridCase { bool listStyle; int windowWidth; std::vector<std::pair<int, int>> leftTop; };
  // Columns are the window width over the panel width of 988: 2000 gives 2, so the third panel
  // starts a new row at 26. 500 gives 0 and is raised to 1. The list style keeps one column
  // however wide the window is.
  const GridCase cases[] = {
      {true, 3000, {{0, 0}, {0, 26}, {0, 52}}},
      {false, 500, {{0, 0}, {0, 26}, {0, 52}}},  // narrower than one panel: one column
      {false, 2000, {{0, 0}, {988, 0}, {0, 26}}},
  };
  for (const GridCase& c : cases) {
    s.listStyle = c.listStyle;
    RedrawInputs in = Inputs();
    in.windowWidth = c.windowWidth;
    const RedrawResult r = RedrawPanels(in, s, false, drives_.Queries());
    int k = 0;
    for (int p : {1, 4, 9}) {
      EXPECT_EQ(r.ports[p].place.left, c.leftTop[k].first) << p;
      EXPECT_EQ(r.ports[p].place.top, c.leftTop[k].second) << p;
      // The tag is the place among the active panels and no longer the port: port 9 gets 2.
      EXPECT_EQ(r.ports[p].tag, k);
      EXPECT_FALSE(r.ports[p].seqVisible);
      ++k;
    }
    EXPECT_FALSE(r.ports[2].active);
  }
}

TEST_F(PanelRedrawTest, PortMappingGivesAFreeRowToAPortWithoutOne) {
  PanelSettings s;
  s.portMapping = true;
  for (int p : {0, 1, 2, 5}) Activate(p);
  // Slots 0-2 hold ports 0, 1 and 2, so port 5 has none and takes the first free one, slot 3.
  const uint8_t slots[16] = {1, 2, 3};
  std::memcpy(AP_INIState.DevicePortNum, slots, 16);
  const RedrawResult r = RedrawPanels(Inputs(), s, false, drives_.Queries());
  // Row 3 lies at 3 * 26 = 78. The sequence text counts from 1 and so shows 4, and the slot stores
  // port 5 as 6.
  EXPECT_EQ(r.ports[5].place, (PanelGeometry{0, 78, 988, 26}));
  EXPECT_EQ(r.ports[5].tag, 3);
  EXPECT_EQ(r.ports[5].seqText, "4");
  EXPECT_TRUE(r.ports[5].seqVisible);
  EXPECT_EQ(AP_INIState.DevicePortNum[3], 6);
  EXPECT_EQ(r.ports[1].place.top, 26);
  EXPECT_TRUE(r.showSeqButtons);

  // All sixteen taken: a port without a slot stays where it is.
  std::memset(AP_INIState.DevicePortNum, 0, 16);
  // Numbers 20 to 35 belong to none of the active ports, so each of them looks for a free slot and
  // finds none.
  for (int m = 0; m < 16; ++m) AP_INIState.DevicePortNum[m] = static_cast<uint8_t>(20 + m);
  const RedrawInputs in = Inputs();
  const RedrawResult full = RedrawPanels(in, s, false, drives_.Queries());
  // Without a slot the panel keeps the place it came with and gets no sequence text.
  EXPECT_EQ(full.ports[5].place, in.place[5]);
  EXPECT_EQ(full.ports[5].seqText, "");
}

TEST_F(PanelRedrawTest, DeviceBarcodesReachThePortAndAreCutToItsFields) {
  PanelSettings s;
  s.portMapping = true;
  s.barCodeInputMode = 2;
  s.enBarCode = s.enWWNBarCode = true;
  Activate(3);
  // Slot 0 points at port 3, stored as 4, so the first device's barcodes must end up in that
  // port's record.
  AP_INIState.DevicePortNum[0] = 4;
  std::strcpy(AP_INIState.sDeviceSerialNum[0], "BARCODE-SN");
  std::memset(AP_INIState.sDeviceWWN[0], '7', sizeof AP_INIState.sDeviceWWN[0]);  // 20 characters
  RedrawPanels(Inputs(), s, false, drives_.Queries());
  EXPECT_STREQ(PortDevInfo[3].sSN, "BARCODE-SN");
  // The 20 scanned characters have no terminator and are cut to the 17 that the port's field holds
  // beside its own.
  EXPECT_EQ(std::string(PortDevInfo[3].sWWN), std::string(17, '7'));
  // The port table has the barcode after the same redraw, so the copy into the record comes before
  // the port is drawn.
  EXPECT_STREQ(tbl_PortSN[3], "BARCODE-SN");
  EXPECT_EQ(std::string(tbl_PortWWN[3]), std::string(17, '7'));
}

TEST_F(PanelRedrawTest, WithoutALayoutPlacesTagsAndSeqEditsStay) {
  PanelSettings s;
  // With neither alignment nor port mapping, the redraw must hand back what it was given. The
  // values set below differ from those a layout would choose, so any change would show.
  s.alignment = false;
  Activate(2);
  RedrawInputs in = Inputs();
  in.place[2] = {30, 400, 988, 26};
  in.tag[2] = 9;
  in.seqText[2] = "7";
  in.seqVisible[2] = true;
  const RedrawResult r = RedrawPanels(in, s, false, drives_.Queries());
  EXPECT_EQ(r.ports[2].place, in.place[2]);
  EXPECT_EQ(r.ports[2].tag, 9);
  EXPECT_EQ(r.ports[2].seqText, "7");
  EXPECT_TRUE(r.ports[2].seqVisible);
  EXPECT_FALSE(r.showSeqButtons);
}

TEST_F(PanelRedrawTest, InactivePortWithADeviceIsNotTz) {
  // Present but not active is what sets notTz; port 8, with no device at all, stays without it.
  PortDevInfo[7].bPresent = 1;
  const RedrawResult r = RedrawPanels(Inputs(), PanelSettings{}, false, drives_.Queries());
  EXPECT_TRUE(r.ports[7].notTz);
  EXPECT_FALSE(r.ports[7].active);
  EXPECT_FALSE(r.ports[8].notTz);
}

// The editions' differences in one table: the earlier edition draws no bin
// class and no socket text, has no WWN failure state, and writes the
// summary into the slot's memo rather than the result box.
TEST_F(PanelRedrawTest, EditionsDifferInBinsSocketTextWwnFailureAndSummaryPlace) {
  struct Row {
    const char* name;
    int32_t status;
    char mode;  // idle drive's mode
    bool rdtBin, vnui;
    // What one edition should draw. Each row carries it twice, so the two editions are compared on
    // the same input.
    struct Drawn {
      const char* text;
      TColor colour;
      Counted counted;
      bool resultBox, memo;
    } current, earlier;
  };
  const Row rows[] = {
      {"passed with bins", STATUS_PASS, 0, true, false,
       {"Pass (512 MB)\tB3", TColor(0x103), Counted::Passed, false, false},
       {"Pass (512 MB)", clLime, Counted::Passed, false, false}},
      {"idle GDP drive with bins", STATUS_NONE, 'G', true, false,
       {"(GDP) - Socket1's [Bin3] ,", clYellow, Counted::None, false, false},
       {"(GDP)", clYellow, Counted::None, false, false}},
      {"idle sorting drive with bins", STATUS_NONE, 'R', true, false,
       {"(SORT) - Socket1's [Bin3] ,", clYellow, Counted::None, false, false},
       {"(SORT)", clYellow, Counted::None, false, false}},
      {"WWN failure", STATUS_WWN_FAIL, 0, false, false,
       {"WWN Fail!", clRed, Counted::Failed, false, false},
       {"", clYellow, Counted::None, false, false}},
      {"passed with the summary", STATUS_PASS, 0, false, true,
       {"Pass (512 MB)     <pass summary>", clLime, Counted::Passed, true, false},
       {"Pass (512 MB)     <pass summary>", clLime, Counted::Passed, false, true}},
  };
  for (const settings::Edition edition : {settings::Edition::Current, settings::Edition::Earlier}) {
    // The edition is global state, so the last line of the test has to set the current one again
    // for the tests that follow.
    settings::SetEdition(edition);
    const bool earlier = edition == settings::Edition::Earlier;
    for (const Row& row : rows) {
      AP_INIState.bUIVarnok = row.vnui;
      AP_INIState.enTestItemIndex[9] = 1;  // preformat enabled
      // FromRecords takes the per-device boxes and the preformat switch from AP_INIState, so both
      // are set before the call. The bin switch is set afterwards by hand, which overrides what
      // the records say.
      PanelSettings s = PanelSettings::FromRecords();
      s.rdtBin = row.rdtBin;
      PortDevInfo_t rec{};
      rec.nExecuteStatus = row.status;
      drives_.capacity[0] = 512;
      drives_.mode[0] = row.mode;
      const PanelDraw d = DrawPortState(0, rec, s, false, drives_.Queries());
      const Row::Drawn& want = earlier ? row.earlier : row.current;
      const std::string label = std::string(row.name) + (earlier ? " (earlier)" : " (current)");
      EXPECT_EQ(d.text, want.text) << label;
      EXPECT_EQ(d.colour, want.colour) << label;
      EXPECT_EQ(d.counted, want.counted) << label;
      EXPECT_EQ(d.slot.fillResultBox, want.resultBox) << label;
      // The summary text is the same in both editions; these two flags tell which of the two
      // controls receives it.
      EXPECT_EQ(d.slot.fillMemo, want.memo) << label;
    }
  }
  settings::SetEdition(settings::Edition::Current);
}

}  // namespace

TEST(PanelBinColourTest, EveryBinHasAColour) {
  EXPECT_EQ(GetPanelValue(98), clRed);
  EXPECT_EQ(GetPanelValue(0), clYellow);
  // Bins 10 and 11 share one swatch, so a change to it must show in both.
  EXPECT_EQ(GetPanelValue(10), GetPanelValue(11));
  // A bin number without an entry falls back to yellow.
  EXPECT_EQ(GetPanelValue(200), clYellow);
  EXPECT_EQ(GetPanelValue(1), clLime);
  EXPECT_EQ(GetPanelValue(3), clRed);
  EXPECT_EQ(GetPanelValue(7), TColor{0xC0DCC0});
  // A swatch the operator changed colours its bin until the next start.
  SetBinSwatchColour(10, clWhite);
  SetBinSwatchColour(11, clBlack);
  // Bin 11 follows swatch 10 and turns white. The black given to swatch 11 has no effect, and
  // asking for that swatch gives the yellow fallback.
  EXPECT_EQ(GetPanelValue(11), clWhite);
  EXPECT_EQ(BinSwatchColour(11), clYellow);
  // The changed colours are kept for the whole process, so they are put back before other tests
  // look at them.
  ResetBinSwatchColours();
  EXPECT_NE(GetPanelValue(10), clWhite);
}
