// The Device, Identify and SYS FW pages' rows without widgets: the rows no
// word fits, as tables, and the places of the pages' blocks in both lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "BindingRecordsFixture.h"
#include "FakeBindingView.h"
#include "run/settings/BindingPages.h"
#include "run/settings/BindingRows.h"
#include "run/settings/BindingWords.h"
#include "settings/ApIniState.h"
#include "settings/DevSet.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/RDTParam.h"

namespace {

TEST(BindingPages, SerialNumberAndUidSources) {
  // Three flags make eight combinations but only four items: 0 for neither auto increase nor
  // inherit, 1 for auto increase in decimal, 2 for auto increase without it, 3 for inherit. The
  // table includes combinations no item would store, such as decimal alone, which shows as item 0.
  struct Case {
    uint8_t autoInc, decimal, inherit;
    int item;
  };
  // Each item's flags come back as the item; both auto increase and inherit
  // show the auto item and store inherit clear.
  const Case sn[] = {{0, 0, 0, 0}, {1, 1, 0, 1}, {1, 0, 0, 2}, {0, 0, 1, 3}, {1, 0, 1, 2}, {0, 1, 0, 0}};
  for (const Case& c : sn) {
    Records r;
    r.settings->bSNAutoInc = c.autoInc;
    r.settings->bSNDecimal = c.decimal;
    r.settings->bSNInherit = c.inherit;
    const int item = SnInputItemOf(*r.settings);
    EXPECT_EQ(item, c.item);
    // The item is written back into the flags it came from. For auto increase with inherit this
    // changes the record: it reads as item 2, and storing item 2 clears inherit, yet the item
    // shown stays the same.
    SetSnInputFlags(*r.settings, item);
    EXPECT_EQ(SnInputItemOf(*r.settings), c.item);
    EXPECT_EQ(r.settings->bSNInherit, c.item == 3);
  }
  Records r;
  // -1 is the index of a combo box without a selection.
  SetSnInputFlags(*r.settings, -1);
  EXPECT_EQ(SnInputItemOf(*r.settings), 0) << "no selection stores item 0's flags";

  // Item 1 sets both auto increase and decimal, so the change to item 0 can show that only the
  // first is cleared.
  SetUidInputFlags(*r.settings, 1);
  SetUidInputFlags(*r.settings, 0);
  EXPECT_EQ(r.settings->bUIDAutoInc, 0);
  EXPECT_EQ(r.settings->bUIDDecimal, 1) << "item 0 keeps the decimal flag";
  EXPECT_EQ(UidInputItemOf(*r.settings), 0);
  SetUidInputFlags(*r.settings, 2);
  // The decimal flag left over from item 1 would make this read as item 1, so item 2 has to clear
  // it.
  EXPECT_EQ(UidInputItemOf(*r.settings), 2);
}

TEST(BindingPages, ChoiceListsByValue) {
  EXPECT_EQ(DriveCurrentItemOf(3), 3);
  // A stored value without an item falls back to the first one instead of leaving the box without
  // a selection.
  EXPECT_EQ(DriveCurrentItemOf(7), 0);
  // The fraction is dropped before the lookup: 240.9 counts as 240 and finds item 4, while 479.99
  // counts as 479 and is not rounded up to 480. A capacity that is not in the list gives the auto
  // item.
  const std::pair<float, int> idema[] = {{480.0f, 7}, {479.99f, kIdemaAutoItem}, {240.9f, 4}, {239.99f, kIdemaAutoItem},
                                         {1024.0f, 12}, {60.0f, 0}, {2048.5f, 15}, {-1.0f, kIdemaAutoItem}};
  for (const auto& [capacity, item] : idema) EXPECT_EQ(IdemaItemOf(capacity), item) << capacity;
  // The first two external chips take the codes 3 and 2.
  const int codes[] = {3, 2, 4, 5, 6, 7, 8};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(ExternalSensorCode(i), codes[i]);
  // Indexes on either side of the seven chips give -1 rather than the code of a neighbour.
  EXPECT_EQ(ExternalSensorCode(7), -1);
  EXPECT_EQ(ExternalSensorCode(-1), -1);
  EXPECT_STREQ(ThermalButtonOf(0), "Default_thermal_RB");
  EXPECT_STREQ(ThermalButtonOf(1), "Internal_thermal_RB");
  EXPECT_STREQ(ThermalButtonOf(8), "External_thermal_RB");
  // 8 is the last value with a button of its own; 9 is past it and falls back to the default
  // button, so one button is always found.
  EXPECT_STREQ(ThermalButtonOf(9), "Default_thermal_RB");
}

TEST(BindingPages, TestPatternsPackAndUnpack) {
  PatternControls c;
  c.enabled = c.random = true;
  c.chosen[0] = c.chosen[2] = true;
  const char* typed[] = {"1234", "FFFF", "0", "a5a5", "12345"};
  for (int k = 0; k < 5; ++k) c.values[k] = typed[k];
  AP_RDT_Param_t rdt{};
  PackTestPatterns(c, rdt);
  // The low bits count the chosen patterns, and the mode bits lie above them: 0x80 for enabled,
  // 0x20 for random and 2 patterns make 0xA2.
  EXPECT_EQ(rdt.Pattern_Feature, 0xA2);
  // One bit for each chosen pattern: patterns 0 and 2 give 1 + 4 = 5. The count alone could not
  // tell which boxes to check again.
  EXPECT_EQ(rdt.bPattern_Index4UI, 0x05);
  // All five values are stored, chosen or not. "12345" is 0x12345 and keeps its low 16 bits,
  // 0x2345.
  const uint16_t stored[] = {0x1234, 0xFFFF, 0, 0xA5A5, 0x2345};
  const uint16_t got[] = {rdt.Test_Pattern_Value1, rdt.Test_Pattern_Value2, rdt.Test_Pattern_Value3,
                          rdt.Test_Pattern_Value4, rdt.Test_Pattern_Value5};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(got[k], stored[k]) << k;
  const PatternControls back = UnpackTestPatterns(rdt);
  // Values come back as four upper-case hex digits, so "0" and "a5a5" look different from what was
  // typed but mean the same.
  const char* shown[] = {"1234", "FFFF", "0000", "A5A5", "2345"};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(back.values[k], shown[k]);
  EXPECT_TRUE(back.chosen[2] && !back.chosen[1] && back.enabled && back.random && !back.sequential);

  // A prefixed edit fails as "0x0x12"; the count already holds the checked
  // pattern, its index bit and the mode bits are not added.
  c.values[0] = "0x12";
  try {
    PackTestPatterns(c, rdt);
    // Reached only if nothing was thrown, so a conversion that succeeds fails the test.
    ADD_FAILURE() << "a prefixed pattern converted";
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "'0x0x12' is not a valid integer value");
  }
  // The record held 0xA2 and 0x05 from the first packing. The 1 and 0 here show that both fields
  // were cleared first, then the first pattern was counted, and the conversion failed before its
  // index bit was set. A caller that catches the error has a half-packed record.
  EXPECT_EQ(rdt.Pattern_Feature, 1);
  EXPECT_EQ(rdt.bPattern_Index4UI, 0);

  // Both mode bits: the sequential button is set last and stays checked.
  FakeView view;
  // The two radio buttons share a group, so checking one clears the other in the fake view, as in
  // a real window. The check box is taken out of the group again, or a button would clear it.
  for (const char* n : {"Enable_Pattern_CBox", "RadioButton10", "RadioButton11"}) view.Add(n).group = 1;
  view.At("Enable_Pattern_CBox").group = -1;
  Records r;
  // 0x30 is random 0x20 and sequential 0x10 without the enabled bit 0x80. The trip through the
  // controls keeps only the button set last, so 0x10 comes back and the check box stays clear.
  r.rdt.Pattern_Feature = 0x30;
  bindsteps::TestPatternsToControl(view, r.View());
  bindsteps::TestPatternsToRecord(view, r.View());
  EXPECT_EQ(r.rdt.Pattern_Feature, 0x10);
  EXPECT_FALSE(view.At("Enable_Pattern_CBox").checked);
}

TEST(BindingPages, SmartValuesTakeEveryNumberTheyShow) {
  // The accepted range joins signed and unsigned 32-bit numbers, from -2147483648 to 4294967295.
  // Negative ones wrap, so -1 is stored as 0xFFFFFFFF.
  const std::pair<const char*, uint32_t> good[] = {
      {"4294967295", 0xFFFFFFFF}, {"2147483648", 0x80000000}, {"-1", 0xFFFFFFFF}, {"0", 0}, {"$FF", 0xFF}};
  for (const auto& [text, value] : good) EXPECT_EQ(SmartValueOfText(text), value) << text;
  // The first two lie one past either end of that range and must throw rather than wrap around; an
  // empty text is an error too, not 0.
  for (const char* bad : {"4294967296", "-2147483649", "", "12a"}) EXPECT_THROW(SmartValueOfText(bad), ConversionError) << bad;
}

TEST(BindingPages, FlashIdBoxesWriteTheWholeMask) {
  FakeView view;
  for (int i = 1; i <= 6; ++i) view.Add("FlashID" + std::to_string(i) + "CheckBox");
  Records r;
  // The two upper bits have no box, so they show what storing the boxes does to bits the page
  // cannot display.
  r.settings->CheckFlashMask = 0xFF;
  const BindingRecords records = r.View();
  // Only the rows of these boxes are run, since the fake view holds no other controls of the page.
  for (const BindingStep& s : RecordToControlsSteps())
    if (s.row && s.name.starts_with("FlashID")) RowToControl(view, *s.row, records);
  for (const BindingStep& s : ControlsToRecordSteps())
    if (s.row && s.name.starts_with("FlashID")) RowToRecord(view, *s.row, records);
  // The six checked boxes give 0x3F. The bits 0x40 and 0x80 are gone, so the mask is built from
  // the boxes alone and not merged into the old value.
  EXPECT_EQ(r.settings->CheckFlashMask, 0x3F);
  for (int i = 1; i <= 6; ++i) view.At("FlashID" + std::to_string(i) + "CheckBox").checked = i == 2 || i == 5;
  for (const BindingStep& s : ControlsToRecordSteps())
    if (s.row && s.name.starts_with("FlashID")) RowToRecord(view, *s.row, records);
  // Box n stands for bit n - 1: boxes 2 and 5 give 0x02 + 0x10 = 0x12, and the clear boxes have
  // reset their bits.
  EXPECT_EQ(r.settings->CheckFlashMask, 0x12);
}

// The hidden bad-block boxes store their fixed values; the OUI reaches the
// IDENTIFY texts; the drive current reaches the firmware set.
TEST(BindingPages, RowsThatStoreTwice) {
  FakeView view;
  view.Add("TestFactoryBBCheckBox");
  view.Add("SkipTestBBCheckBox").checked = true;
  view.Add("OUILabeledEdit").text = "12AB";
  view.Add("DrvCurrentComboBox").index = 2;
  Records r;
  // Nonzero starting values, so the zeros expected below prove that the step wrote them and did
  // not just leave the fields alone.
  r.rdt.bTestFactoryBB = 1;
  r.rdt.wTestBBParam = 0x55;
  // This is a view onto r, so what the steps store can be read back from r directly.
  const BindingRecords records = r.View();
  bindsteps::HiddenBadBlockBoxesToRecord(view, records);
  bindsteps::OuiToRecord(view, records);
  bindsteps::DriveCurrentToRecord(view, records);
  EXPECT_EQ(r.rdt.bTestFactoryBB, 0);
  EXPECT_EQ(r.rdt.bSkipTestBB, 1);
  EXPECT_EQ(r.rdt.wTestBBParam, 0);
  // The settings and the IDENTIFY set each hold their own OUI. One step writes both, so they
  // cannot drift apart; the drive current is doubled in the same way.
  EXPECT_STREQ(r.settings->OUI, "12AB");
  EXPECT_STREQ(r.devSet.OUI, "12AB");
  EXPECT_EQ(r.settings->DrvCurrent, 2);
  EXPECT_EQ(r.fwSet.bDrvCurrent, 2);
}

// The pages' blocks among the other pages' rows, in both lists.
TEST(BindingPages, OrderBlocks) {
  // The lists are run from front to back, so their order is part of the behaviour: where two steps
  // touch the same control or field, the later one wins.
  const auto& in = ControlsToRecordSteps();
  EXPECT_EQ(in.front().name, "FlashID1CheckBox");
  EXPECT_EQ(in.back().name, "KWString_LabE");
  // Landmarks of the list, not its full content. Rows between two landmarks may be added freely as
  // long as the landmarks keep their order.
  const char* const toRecord[] = {"FlashID6CheckBox",   "FirmwareVersionLabeledEdit", "TurboMode_CB",
                                  "ModelNumLabeledEdit", "UIDInputComboBox",           "CHMAP0_CB",
                                  "CheckPower_Read_labE", "DrvCurrentComboBox",        "DefectBlockRatioLabeledEdit",
                                  "throttle_high_LabE",  "ExtendBlockCheckBox",        "PFormatRadioGroup",
                                  "None_CPP_RB",         "TestFactoryBBCheckBox",      "AssignLDPCTH_LE",
                                  "DeviceConut_LabE",    "PartitionCountLabeledEdit",  "CheckFP_CB",
                                  "Select_M26N28_RG",    "Intel_NandType_RG",          "External_type_CB",
                                  "Default_thermal_RB",  "Intel_B0KB_CB",              "PureTLC_CB",
                                  "PureMLC_CB",          "En_VD_CB",                   "DramOnBoard_CB",
                                  "KeepSMARTInfo_CB",    "MPT_CB_Threshold_LabEdit",   "En_EndSN_CB",
                                  "FW_BLK_Qnty_LabEd",   "wHSPDCFixRation",            "ConnectorType_RG",
                                  "SATA_Para_CB",        "Read_disturb_LE",            "Smart_0C_edit",
                                  "SW_THR_Auto_CB",      "Enable_Pattern_CBox",        "Adv_TP2_LabE"};
  for (size_t i = 1; i < std::size(toRecord); ++i)
    EXPECT_LT(At(in, toRecord[i - 1]), At(in, toRecord[i])) << toRecord[i - 1] << " before " << toRecord[i];

  const auto& out = RecordToControlsSteps();
  EXPECT_EQ(out.back().name, "KWString_LabE");
  // These two must be direct neighbours; the comparisons below would let other steps slip in
  // between.
  EXPECT_EQ(At(out, "OBJ_CheckPPGGBox"), At(out, "ProdModalPanel") + 1);
  // The way back has an order of its own: TurboMode_CB comes before the flash ID boxes here but
  // after them in the other list. PureSLC_CB.Enabled is a separate step from PureSLC_CB and runs
  // much later.
  const char* const toControl[] = {"TurboMode_CB",         "FunCheckListBox",     "FlashID1CheckBox",
                                   "FirmwareVersionLabeledEdit", "ModelNumLabeledEdit", "Mount_Time_LE",
                                   "SNInputComboBox",      "SNLengthSpinEdit",    "UIDInputComboBox",
                                   "DrvCurrentComboBox",   "DefectBlockRatioLabeledEdit", "IDEMALabeledEdit",
                                   "Sort_FullCapacity_DieFail_LE", "DisableC2_CheckBox", "MinThermal_LabEdit",
                                   "DisableDIPM_CB",       "Internal_thermal_Scale_edit", "External_type_CB",
                                   "Default_thermal_RB",   "PureSLC_CB",          "Unbalance_CB",
                                   "DieRemap_CB",          "Del_Partition_CB",    "QDP_CB",
                                   "EnCustomSMART",        "Read_disturb_LE",     "ConnectorType_RG",
                                   "EQ_Step_LE",           "BackGroundPanel",     "CurrentSetting_FW",
                                   "Reset_smart_CB",       "Smart_0C_edit",       "SW_THR_Auto_CB",
                                   "PureSLC_CB.Enabled",   "Enable_Pattern_CBox", "Pattern_GroupBox"};
  // Comparing neighbours is enough, since each landmark lying before the next puts the whole chain
  // in order.
  for (size_t i = 1; i < std::size(toControl); ++i)
    EXPECT_LT(At(out, toControl[i - 1]), At(out, toControl[i])) << toControl[i - 1] << " before " << toControl[i];
}

// Every row of the pages runs in each direction it has: as a step of its
// own, or read by the named step of its group.
TEST(BindingPages, EveryPageRowIsInBothLists) {
  // Controls whose rows a group's step stores on their behalf, so they need no step of their own
  // on the way to the record. A row moved into such a step has to be added here.
  const std::set<std::string_view> readBySteps = {
      "MaxThermal_LabEdit",          "CurThermal_LabEdit",          "MinThermal_LabEdit",
      "Internal_thermal_value_edit", "Internal_thermal_Maxvalue_edit", "Internal_thermal_Minvalue_edit",
      "Internal_thermal_Scale_edit", "OUILabeledEdit",              "TestFactoryBBCheckBox",
      "SATA_Para_CB",                "G1_Emphasis_LabE",            "G1_Amplitude_LabE",
      "G2_Emphasis_LabE",            "G2_Amplitude_LabE",           "G3_Emphasis_LabE",
      "G3_Amplitude_LabE",           "EQ_Step_LE"};
  // Collects the controls that have a row step. Steps without a row are skipped, as they name no
  // single control.
  auto names = [](const std::vector<BindingStep>& steps) {
    std::set<std::string_view> n;
    for (const BindingStep& s : steps)
      if (s.row) n.insert(s.row->control);
    return n;
  };
  const auto in = names(ControlsToRecordSteps()), out = names(RecordToControlsSteps());
  for (const BindingRow& r : PageBindingRows()) {
    // None means the row has no such direction, so its absence from that list is right.
    if (r.toRecord != BindWord::None) {
      EXPECT_TRUE(in.count(r.control) || readBySteps.count(r.control)) << r.control;
    }
    if (r.toControl != BindWord::None) {
      // No exception here: the set above excuses a row only on the way to the record, so each row
      // shown in a control needs its own step in this list.
      EXPECT_TRUE(out.count(r.control)) << r.control;
    }
  }
}

}  // namespace
