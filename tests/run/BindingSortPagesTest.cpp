// The SORT and RD pages' rows without widgets: the rows no word fits, as
// tables; the places of the pages' blocks in both lists; a round trip of
// every row with the rows that lose by design.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "BindingRecordsFixture.h"
#include "FakeBindingView.h"
#include "run/settings/BindingPages.h"
#include "run/settings/BindingRows.h"
#include "run/settings/BindingSortPages.h"
#include "run/settings/BindingWords.h"
#include "settings/ApIniState.h"
#include "settings/DevSet.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/RDTParam.h"

namespace {

// The two pages' controls, the LED and filter buttons in their groups.
FakeView PagesView() {
  // The rows' controls start with default contents, so a test that copies the whole form fills it
  // from records first or sets the texts it needs.
  FakeView view;
  for (const BindingRow& row : SortPageBindingRows()) view.Add(std::string(row.control));
  // These controls belong to special steps and have no row, so the loop above does not add them.
  for (const char* edit : kLedTimeEdits) view.Add(edit);
  for (int state = 0; state < 3; ++state)
    for (const char* button : kLedButtons[state]) view.Add(button).group = state;
  for (const char* name : {"Enable_LED_CBox", "LED_GroupBox", "TLCLoop_LabE", "SLCLoop_LabE", "Download_OBJ_NANDTestLoopTEdit"})
    view.Add(name);
  // Group 3 keeps this pair apart from the LED states, which use groups 0 to 2.
  view.Add("RDT_RB").group = 3;
  view.Add("Tool_RB").group = 3;
  return view;
}

TEST(BindingSortPages, LedTimesTruncateInExtendedPrecision) {
  struct Case {
    const char* text;
    uint16_t units;
    const char* shown;
  };
  // A double-precision product would store 28 for 0.29 and 53 for 0.53.
  const Case cases[] = {{"0.29", 29, "0.29"}, {"1.15", 115, "1.15"}, {"0.53", 52, "0.52"},  {"0.59", 58, "0.58"},
                        {"1.05", 104, "1.04"}, {"0.255", 25, "0.25"}, {"", 0, "0"},         {"1", 100, "1"},
                        {"700", 4464, "44.64"}, {"-0.01", 65535, "655.35"}, {" 2.5 ", 250, "2.5"}, {"1e2", 10000, "100"},
                        {"1e30", 0, "0"}};
  // The text is made from the stored units and not from what was typed, so a truncated time shows
  // its loss at once: 0.53 is stored as 52 and reads 0.52.
  for (const Case& c : cases) {
    EXPECT_EQ(LedTimeUnits(c.text), c.units) << c.text;
    EXPECT_EQ(LedTimeText(c.units), c.shown) << c.text;
  }
  // No number, or none the format holds: the copy's conversion error.
  for (const char* bad : {"abc", "1,5", "0x1", "inf", "nan", "1e5000", "-", "."})
    EXPECT_THROW(LedTimeUnits(bad), ConversionError) << bad;
}

TEST(BindingSortPages, LedFeatureByte) {
  // The modes take two bits each, running lowest, then pass, then fail, and the enable flag is bit
  // 7: 128 + 3 * 16 + 1 * 4 + 2 = 182. 183 differs only in running, which becomes 3.
  EXPECT_EQ(PackLedFeature({2, 1, 3, true}), 182);
  const LedModes shown = UnpackLedFeature(183);
  EXPECT_EQ(shown.running, 3);
  EXPECT_EQ(shown.pass, 1);
  EXPECT_EQ(shown.fail, 3);
  EXPECT_TRUE(shown.enabled);

  // Through the buttons: a group whose bits are 0 keeps its choice, and
  // stores 0 only while none of its buttons is checked.
  FakeView view = PagesView();
  Records r;
  // The choice is made before the fill, whose pass bits are 0, so it shows whether the fill leaves
  // such a group alone.
  view.SetChecked("RadioButton5", true);  // pass "Dark"
  r.rdt.LED_Feature = 0x80 | 3;           // running "Blinking", pass none
  bindsteps::LedFeatureToControl(view, r.View());
  EXPECT_TRUE(view.Checked("RadioButton3"));
  EXPECT_TRUE(view.Checked("RadioButton5"));
  EXPECT_FALSE(view.Checked("RadioButton7") || view.Checked("RadioButton8") || view.Checked("RadioButton9"));
  EXPECT_TRUE(view.Checked("Enable_LED_CBox"));
  bindsteps::LedFeatureToRecord(view, r.View());
  // The pass choice that the fill kept is now stored as well: 128 + 3 + 2 * 4 = 139. The record
  // therefore gains bits it did not have when it was loaded.
  EXPECT_EQ(r.rdt.LED_Feature, 0x80 | 3 | 2 << 2);
  bindsteps::LedGroupToControl(view, r.View());
  EXPECT_TRUE(view.At("LED_GroupBox").enabled);
  // The group box follows the check box and not the record, whose enable bit is still set here. So
  // this step has to run after the one that fills the check box.
  view.SetChecked("Enable_LED_CBox", false);
  bindsteps::LedGroupToControl(view, r.View());
  EXPECT_FALSE(view.At("LED_GroupBox").enabled);
}

TEST(BindingSortPages, NandLoopsKeepTotalAndSlcPart) {
  FakeView view = PagesView();
  Records r;
  view.SetText("SLCLoop_LabE", "3");
  view.SetText("TLCLoop_LabE", "2");
  // The record holds the total and the SLC part; TLC has no field here. 3 SLC and 2 TLC loops are
  // stored as 5 and 3.
  bindsteps::NandLoopsToRecord(view, r.View());
  EXPECT_EQ(r.rdt.NANDTestLoops, 5);
  EXPECT_EQ(r.rdt.NANDSLCTestLoops, 3);

  // TLC is shown as total minus SLC, 2 - 3 = -1, and is not held at 0.
  r.rdt.NANDTestLoops = 2;
  bindsteps::NandLoopsToControl(view, r.View());
  EXPECT_EQ(view.Text("TLCLoop_LabE"), "-1") << "more SLC loops than loops in all";
  EXPECT_EQ(view.Text("SLCLoop_LabE"), "3");
  EXPECT_EQ(view.Text("Download_OBJ_NANDTestLoopTEdit"), "2");
  // Both fields are cleared so that the values must come from the edits: -1 + 3 gives the total of
  // 2 again, so even the odd pair survives the round trip.
  r.rdt.NANDTestLoops = r.rdt.NANDSLCTestLoops = 0;
  bindsteps::NandLoopsToRecord(view, r.View());
  EXPECT_EQ(r.rdt.NANDTestLoops, 2);
  EXPECT_EQ(r.rdt.NANDSLCTestLoops, 3);

  view.SetText("SLCLoop_LabE", "");
  EXPECT_THROW(bindsteps::NandLoopsToRecord(view, r.View()), ConversionError);
  // 65535 + 2 = 65537, which leaves 1 in 16 bits.
  EXPECT_EQ(NandLoopsOfTexts("65535", "2").total, 1) << "the sum keeps its low 16 bits";
}

TEST(BindingSortPages, SpecialTestCase) {
  struct Case {
    uint8_t entProgTh, enPagetProgTh;
    uint16_t current, stored;
  };
  // The first flag counts 1 and the second 2, so both together give case 3. With a flag of 2 the
  // current case is kept, as the last two entries show.
  const Case cases[] = {{0, 0, 7, 0}, {1, 0, 7, 1}, {0, 1, 7, 2}, {1, 1, 7, 3}, {0, 2, 0, 0}, {2, 1, 5, 5}};
  for (const Case& c : cases)
    EXPECT_EQ(SpecialTestCaseOf(c.entProgTh, c.enPagetProgTh, c.current), c.stored)
        << int(c.entProgTh) << "," << int(c.enPagetProgTh);

  // A file's 2 keeps its case on the fill; the next copy stores 1 and case 2.
  FakeView view = PagesView();
  Records r;
  r.rdt.EnPagetProgTh = 2;
  r.rdt.wSpecialTestCase = 0;
  // The fill shows the 2 as a checked box. The copy can store only 0 or 1 for a box, and with 1 in
  // the field the case is worked out anew.
  RecordsToControls(view, r.View());
  EXPECT_TRUE(view.Checked("EnPagetProgTh_CB"));
  EXPECT_EQ(r.rdt.wSpecialTestCase, 0);
  ControlsToRecords(view, r.View());
  EXPECT_EQ(r.rdt.EnPagetProgTh, 1);
  EXPECT_EQ(r.rdt.wSpecialTestCase, 2);
}

// Rows whose texts need care, each from a view of the two pages holding
// the round trip's texts.
TEST(BindingSortPages, RowsOfNote) {
  // field reads the stored value through a function because the rows lie in different records and
  // have different widths.
  struct Case {
    const char* control;
    const char* text;
    uint32_t stored;
    uint32_t (*field)(Records&);
  };
  // Read_disturb_pc_LE is read as hex, so 600 means 0x600. The 16-bit fields keep the low bits:
  // 65536 leaves 0, 999999 - 15 * 65536 = 16959, and -1 leaves 65535. The emptied Advance_PG_TH
  // stores 0, where other edits would refuse.
  const Case cases[] = {
      {"Read_disturb_pc_LE", "600", 0x600, [](Records& r) { return r.settings->dwRead_Disturb_pc; }},
      {"StartPagetProg_labE", "10", 10, [](Records& r) { return uint32_t{r.rdt.TLCtProgPageStart}; }},
      {"LDPC_RETH_1_Lbed", "65536", 0, [](Records& r) { return uint32_t{r.fwSet.wLDPCReadEmptyThreshold[0]}; }},
      {"Bin1_LbEdit", "999999", 16959, [](Records& r) { return uint32_t{r.rdt.Level1_Value}; }},
      {"Bin2C_LbEdit", "44", 44, [](Records& r) { return uint32_t{r.rdt.Level4_Value}; }},
      {"BadDieLabE", "-1", 65535, [](Records& r) { return uint32_t{r.rdt.wRdtMaxBadBlockPerDie}; }},
      {"Advance_PG_TH", "", 0, [](Records& r) { return uint32_t{r.rdt.Advance_PF}; }},
      {"Advance_Threm_TH", "70", 70, [](Records& r) { return uint32_t{r.rdt.Advance_Thremal}; }},
  };
  for (const Case& c : cases) {
    Records r;
    FakeView view = PagesView();
    // The fill gives the numeric edits texts that convert, so the copy cannot fail on an edit the
    // case is not about.
    RecordsToControls(view, r.View());
    view.SetText(c.control, c.text);
    ControlsToRecords(view, r.View());
    EXPECT_EQ(c.field(r), c.stored) << c.control;
  }
  Records r;
  // 1536 is 0x600, and the edit shows it in hex without a prefix. Typing the prefix is an error,
  // as the loop below checks.
  r.settings->dwRead_Disturb_pc = 1536;
  FakeView view = PagesView();
  RecordsToControls(view, r.View());
  EXPECT_EQ(view.Text("Read_disturb_pc_LE"), "600");
  EXPECT_EQ(view.Text("Advance_PG_TH"), "0") << "an emptied easy-result edit comes back as 0";
  for (const char* control : {"Read_disturb_pc_LE", "BadPlaneLabE"}) {
    FakeView bad = PagesView();
    RecordsToControls(bad, r.View());
    // Each edit gets the text it refuses: an empty one for the decimal edit, and a 0x prefix for
    // the hex edit.
    bad.SetText(control, std::string(control) == "BadPlaneLabE" ? "" : "0x600");
    r.rdt.wRdtMaxReadFailBlock = 9;
    EXPECT_THROW(ControlsToRecords(bad, r.View()), ConversionError) << control;
  }
}

TEST(BindingSortPages, MapCountsAndResultFilter) {
  FakeView view = PagesView();
  view.SetChecked("RDT_RB", true);  // as the form starts
  Records r;
  r.rdt.ResultFilter = 2;
  RecordsToControls(view, r.View());
  EXPECT_TRUE(view.Checked("RDT_RB")) << "a filter of 2 changes neither button";
  // Boxes 0 and 2 are checked with a gap between them, so the expected 2 is the number of checked
  // boxes and not the highest place.
  for (const char* box : {"CHMAP0_CB", "CHMAP2_CB"}) view.SetChecked(box, true);
  for (const char* box : {"CEMAP0_CB", "CEMAP1_CB", "CEMAP2_CB", "CEMAP3_CB"}) view.SetChecked(box, true);
  ControlsToRecords(view, r.View());
  EXPECT_EQ(r.settings->MPChannel, 2);
  EXPECT_EQ(r.settings->MPBank, 4);
  // Besides the count, each box keeps its own byte, so the record still tells which channels were
  // chosen.
  EXPECT_EQ(r.settings->bCHMP_CB[2], 1);
  EXPECT_EQ(r.rdt.ResultFilter, 0);
  // RDT_RB stores 0 and Tool_RB stores 1. The loaded 2 was replaced at the first copy, because
  // RDT_RB was already checked.
  view.SetChecked("Tool_RB", true);
  ControlsToRecords(view, r.View());
  EXPECT_EQ(r.rdt.ResultFilter, 1);
}

// Every row of both pages, with a value of its own, through the controls
// and back; the rows that lose by design are named.
TEST(BindingSortPages, RoundTripKeepsAllButTheLossyRows) {
  Records loaded;
  uint16_t next = 1;
  for (const BindingRow& row : SortPageBindingRows()) {
    uint8_t* p = loaded.View().Field(row.field);
    // Boxes get 1 and lists get item 2. Other rows count up from 101, so two swapped rows would
    // show; a one-byte field takes the low byte.
    const uint32_t value = row.toControl == BindWord::Check ? 1u : row.toControl == BindWord::Index ? 2u : 100u + next++;
    std::memcpy(p, &value, row.field.bytes);
  }
  // The fields of the special steps are set after the loop, since EntProgTh and EnPagetProgTh are
  // rows too and the loop has just stored 1 in both.
  loaded.rdt.LED_Feature = 182;
  loaded.rdt.RunLightOn_10MilliSec = 29;
  loaded.rdt.PassLightOn_10MilliSec = 53;  // lossy: shown 0.53, stored 52
  loaded.rdt.NANDTestLoops = 9;
  loaded.rdt.NANDSLCTestLoops = 4;
  loaded.rdt.ResultFilter = 1;
  loaded.rdt.EnPagetProgTh = 1;
  loaded.rdt.EntProgTh = 0;

  FakeView view = PagesView();
  RecordsToControls(view, loaded.View());
  Records back;
  // The target starts as a copy of the source, so fields outside the two pages already hold the
  // same values.
  std::memcpy(back.settings.get(), loaded.settings.get(), sizeof *back.settings);
  back.rdt = loaded.rdt;
  back.fwSet = loaded.fwSet;
  // The rows' own fields are wiped again, which means a match at the end can only have come
  // through the controls.
  for (const BindingRow& row : SortPageBindingRows()) std::memset(back.View().Field(row.field), 0, row.field.bytes);
  back.rdt.LED_Feature = 0;
  back.rdt.RunLightOn_10MilliSec = back.rdt.PassLightOn_10MilliSec = 0;
  back.rdt.NANDTestLoops = back.rdt.NANDSLCTestLoops = 0;
  // 7 and 9 are stale values that the copy has to replace. Zeros would not tell a step that ran
  // from one that did not.
  back.rdt.ResultFilter = 7;
  back.rdt.wSpecialTestCase = 9;
  ControlsToRecords(view, back.View());

  for (const BindingRow& row : SortPageBindingRows())
    EXPECT_EQ(std::memcmp(back.View().Field(row.field), loaded.View().Field(row.field), row.field.bytes), 0) << row.control;
  EXPECT_EQ(back.rdt.LED_Feature, 182);
  EXPECT_EQ(back.rdt.RunLightOn_10MilliSec, 29);
  EXPECT_EQ(back.rdt.NANDTestLoops, 9);
  EXPECT_EQ(back.rdt.NANDSLCTestLoops, 4);
  EXPECT_EQ(back.rdt.ResultFilter, 1);
  // Lossy by design: the LED time truncated, the derived case and counts.
  EXPECT_EQ(back.rdt.PassLightOn_10MilliSec, 52);
  // Only the second flag was set, which gives case 2. All boxes of both maps were checked by the
  // loop, so the counts become 4 channels and 8 banks.
  EXPECT_EQ(back.rdt.wSpecialTestCase, 2);
  EXPECT_EQ(back.settings->MPChannel, 4);
  EXPECT_EQ(back.settings->MPBank, 8);
}

// Compares each name with the one before it, which orders the whole chain. Other steps may stand
// between them, so adding a step does not break the check, but moving a named one past its
// neighbour does.
void ExpectInOrder(const std::vector<BindingStep>& steps, std::initializer_list<const char*> names, const char* list) {
  const char* before = nullptr;
  for (const char* name : names) {
    if (before) {
      EXPECT_LT(At(steps, before), At(steps, name)) << list << ": " << before << " before " << name;
    }
    before = name;
  }
}

// The four SORT blocks and six RD blocks with the other pages' rows that
// run among them.
TEST(BindingSortPages, BlocksInBothLists) {
  const auto& in = ControlsToRecordSteps();
  // The boxes come before MPChannel, a derived step.
  ExpectInOrder(in, {"UIDInputComboBox", "CHMAP0_CB", "CEMAP7_CB", "MPChannel", "LabE_tprogThreshold"}, "maps");
  ExpectInOrder(in, {"DefectBlockRatioLabeledEdit", "LDPC_RETH_1_Lbed", "ECNT_TH_3_Lbed", "throttle_dies_LabE",
                     "throttle_high_LabE", "throttle_mid_LabE", "throttle_hyst_LabE", "RemapCheckBox"},
                "thresholds");
  // wSpecialTestCase must follow the two boxes it depends on. If it ran earlier, it would work
  // from the flags of the previous copy.
  ExpectInOrder(in, {"TestFactoryBBCheckBox", "Download_ScanFactoryBadCB", "Download_EraseAlCB", "Download_cbSetRunTime",
                     "Download_ePatternRunTime", "Download_OBJ_NANDTestLoopCBox", "Bad_Block_Threshold_CB", "TLCLoop_LabE",
                     "RDT_Read_Loop_LabE", "EntProgTh_CB", "EnPagetProgTh_CB", "EndPagetProg_labE", "wSpecialTestCase",
                     "OBJ_ChannelCBox", "OBJ_BankCBox", "Download_OBJ_FastSortCBox", "SkipPro_CB", "RefineLDPC_TH_CB"},
                "SORT first block");
  ExpectInOrder(in, {"DramTypeComboBox", "Block_RW_RG", "Enable_LED_CBox", "LabeledEdit1", "Enable_Pattern_CBox"},
                "SORT second block");
  // The block starts with the name that ended the one before, which ties the two chains together
  // in one order.
  ExpectInOrder(in, {"Enable_Pattern_CBox", "RDTLDPC1LabE", "FullBU_E_LE", "PECycle_CB", "ChangeID_CB", "SuperDie_CB",
                     "EnFastBLKCheck_CB", "FastBLKCSBits_LE", "FullincludeEasy_CB", "Advance_PG_TH", "Adv_LB1_LabE",
                     "Adv_TP2_LabE", "AdjustBBThreshold_CB", "RDT_RB"},
                "SORT third block");
  ExpectInOrder(in, {"Smart_0C_edit", "Bin1_CB", "Bin5_CB", "SW_THR_Auto_CB", "VN_FBBThershold_LabE", "RDT_Bin_CB",
                     "Bin10_LbEdit", "ClassType10_CB", "EraseAllCheckBad_CB", "EnSaveDiskResult_CB"},
                "SORT fourth block");
  // This chain mixes edits, boxes and a derived step, wHSPDCFixRation, which appears only in the
  // copy to the record.
  ExpectInOrder(in, {"ProductionID_LabEd", "RefreshFreq_LabEd", "limit_SATA_Speed", "def_percentage_LabEd",
                     "HeaderBlockRefreshThreshold_LabEd", "HSPDCapacity_LabEd", "FW_BLK_Qnty_LabEd", "wHSPDCFixRation",
                     "GoodSuperBlocknum_LabEd", "RmpPartialTHR_LabE", "FW_SWL_LabEd", "FW_SWECThreshold_LabEd",
                     "LPS_LabEd", "ConnectorType_RG", "SATA_Para_CB", "Read_disturb_pc_LE", "Read_disturb_LE",
                     "NormalFactor_LE", "EnSSC_CB"},
                "FW DPD");

  // The fill has an order of its own, so its chains are written out again and not taken from the
  // copy. TLCLoop_LabE, for example, comes before RDT_Read_Loop_LabE in the copy and after it
  // here.
  const auto& out = RecordToControlsSteps();
  ExpectInOrder(out, {"Mount_Time_LE", "CHMAP0_CB", "CEMAP7_CB", "SNInputComboBox"}, "maps");
  ExpectInOrder(out, {"Sort_FullCapacity_DieFail_LE", "LDPC_RETH_1_Lbed", "throttle_dies_LabE", "throttle_high_LabE",
                      "throttle_mid_LabE", "throttle_hyst_LabE", "RemapCheckBox"},
                "thresholds");
  ExpectInOrder(out, {"CheckPower_Read_labE", "Block_RW_RG", "Enable_LED_CBox", "LabeledEdit1", "Enable_Pattern_CBox"},
                "SORT second block");
  ExpectInOrder(out, {"Download_ScanFactoryBadCB", "Download_EraseAlCB", "Download_cbSetRunTime",
                      "Download_OBJ_NANDTestLoopCBox", "Bad_Block_Threshold_CB", "RDT_Read_Loop_LabE", "EntProgTh_CB",
                      "EnPagetProgTh_CB", "wSpecialTestCase", "RefineLDPC_TH_CB", "AssignLDPCTH_LE", "DeviceConut_LabE",
                      "TLCLoop_LabE", "Download_OBJ_FastSortCBox", "SkipPro_CB"},
                 "SORT first block");
  // LED_GroupBox and Pattern_GroupBox come at the end, after the boxes of the second block have
  // been filled.
  ExpectInOrder(out, {"Enable_Pattern_CBox", "RDTLDPC1LabE", "ReadPlaneMaxLabE", "BadPlaneLabE", "PgPlaneMaxLabE",
                      "ErPlaneMaxLabE", "BadDieLabE", "BadDriveLabE", "PgDriveMaxLabE", "ErDriveMaxLabE", "FBadDieLabE",
                      "Retry_CB", "FullBU_E_LE", "PECycle_CB", "ChangeID_CB", "SuperDie_CB", "FullincludeEasy_CB",
                      "EnFastBLKCheck_CB", "RunningDelay_LE", "Advance_Threm_TH", "Adv_TP2_LabE", "AdjustBBThreshold_CB",
                      "RDT_RB", "LED_GroupBox", "Pattern_GroupBox"},
                "SORT third block");
  // PureSLC_CB.Enabled is the name of a step and not of a control, so a step list can hold names
  // that no view has.
  ExpectInOrder(out, {"Smart_0C_edit", "Bin1_CB", "SW_THR_Auto_CB", "PureSLC_CB.Enabled", "VN_FBBThershold_LabE",
                      "RDT_Bin_CB", "EraseAllCheckBad_CB", "EnSaveDiskResult_CB"},
                "SORT fourth block");
  // ConnectorType_RG ends this chain, while in the copy it stands before SATA_Para_CB.
  ExpectInOrder(out, {"ProductionID_LabEd", "RefreshFreq_LabEd", "limit_SATA_Speed", "def_percentage_LabEd",
                      "HeaderBlockRefreshThreshold_LabEd", "HSPDCapacity_LabEd", "FW_BLK_Qnty_LabEd",
                      "GoodSuperBlocknum_LabEd", "RmpPartialTHR_LabE", "FW_SWL_LabEd", "FW_SWECThreshold_LabEd",
                      "FW_Cuttype_LabEd", "Read_disturb_pc_LE", "Read_disturb_LE", "NormalFactor_LE", "EnSSC_CB",
                      "ConnectorType_RG"},
                "FW DPD");

  // Every row of the pages runs once in each direction it has.
  for (const BindingRow& row : SortPageBindingRows()) {
    int toRecord = 0, toControl = 0;
    // Steps are matched by the address of their row and not by name, so a step that has the right
    // name but another row is not counted.
    for (const BindingStep& s : in) toRecord += s.row == &row;
    for (const BindingStep& s : out) toControl += s.row == &row;
    // A row whose toRecord is None must not appear in the copy at all, but each row has to be
    // shown.
    EXPECT_EQ(toRecord, row.toRecord != BindWord::None) << row.control;
    EXPECT_EQ(toControl, 1) << row.control;
  }
}

TEST(BindingSortPages, FirmwareParamView) {
  const auto& controls = FirmwareParamControls();
  ASSERT_EQ(controls.size(), 39u);
  Records r;
  // The values bring out the formats: plain hex gives 600, padded hex gives 000FF000, and a signed
  // decimal turns 0x80000000 into -2147483648. A 3 in bEnSSC still shows as a checked box.
  r.settings->dwRead_Disturb_pc = 0x600;
  r.settings->dwG1_Emphasis = 0xFF000;
  r.settings->dwRead_Disturb = 0x80000000u;
  r.settings->bLimitSATASpeed = 5;
  r.settings->bEnSSC = 3;
  FakeView view;
  // Each control starts with a marker, so one that the call forgets is found by the loop at the
  // end.
  for (std::string_view c : controls) view.Add(std::string(c)).text = "old";
  view.Add("SATA_Para_CB");
  // This edit is not among the listed controls, and its text must stay: the call fills part of the
  // form and not the whole of it.
  view.Add("LDPC_RETH_1_Lbed").text = "kept";
  view.At("limit_SATA_Speed").index = 1;
  FirmwareParamsToControls(view, r.View());
  EXPECT_EQ(view.Text("Read_disturb_pc_LE"), "600");
  EXPECT_EQ(view.Text("G1_Emphasis_LabE"), "000FF000");
  EXPECT_EQ(view.Text("Read_disturb_LE"), "-2147483648");
  EXPECT_EQ(view.Text("ManufactureID_LabEd"), "0000");
  EXPECT_EQ(view.ItemIndex("limit_SATA_Speed"), 5) << "the combo box itself shows no item for 5";
  EXPECT_TRUE(view.Checked("EnSSC_CB"));
  EXPECT_EQ(view.Text("LDPC_RETH_1_Lbed"), "kept");
  for (std::string_view c : controls)
    if (c != "limit_SATA_Speed" && c != "EnSSC_CB") {
      // The two controls left out show an item and a check mark and not a text, so their marker
      // may remain; they are checked on their own above.
      EXPECT_NE(view.Text(c), "old") << c;
    }
}

}  // namespace
