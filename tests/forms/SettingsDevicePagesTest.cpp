// The Device, SYS FW and Identify pages on the real window: their controls,
// the round trip of their rows with the rows that lose by design, the
// handlers the fill runs before and after the window is ready, fills that
// must arrive whole, and the edits that keep what a record gives them.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <cstring>
#include <memory>
#include <set>

#include "PackedValue.h"
#include "SettingsPageFixture.h"
#include "forms/settings/SettingsDevicePages.h"
#include "forms/widgets/SettingsView.h"
#include "settings/ApIniStateFields.h"
#include "settings/DevSet.h"
#include "settings/FwSet.h"
#include "settings/LoadPath.h"
#include "settings/RDTParam.h"

namespace {

// Drives the settings pages through global records: AP_INIState, AP_RDT_Param and AP_FwSet are set
// by hand, UpdateStruct2UI fills the controls from them and UpdateUI2Struct reads the controls
// back. The tests then compare records, control texts and enabled states. Snapshot holds a copy of
// the three records, so a test can name what a fill or a read altered. The global bUIReady decides
// whether most click handlers act, so tests that depend on it set it after building the form and
// before the fill or click they check.
class SettingsDevicePagesTest : public SettingsPageTest {
 protected:
  void SetUp() override {
    SettingsPageTest::SetUp();
    // Has to be on disk before a test builds its TMainForm, since the form has already loaded its
    // settings when the constructor returns.
    WritePageSettings("[DeviceSetting]\r\nSerialString=YJ####\r\nSerialNum=0001\r\nSNLength=12\r\n");
  }
  void TearDown() override {
    // The round trip also puts values such as the OUI into this global, so it is cleared to keep
    // them out of the next test.
    AP_DevSet = {};
    SettingsPageTest::TearDown();
  }
  // The member initializers copy the global records at the moment of construction, so where a
  // Snapshot is declared decides what counts as a change.
  struct Snapshot {
    std::unique_ptr<AP_INIState_t> settings = std::make_unique<AP_INIState_t>(AP_INIState);
    AP_RDT_Param_t rdt = AP_RDT_Param;
    AP_FwSet_t fwSet = AP_FwSet;
    // The fields that changed since the snapshot ("" when none did).
    std::string Changes() const {
      std::string changes;
      const auto* was = reinterpret_cast<const uint8_t*>(settings.get());
      const auto* now = reinterpret_cast<const uint8_t*>(&AP_INIState);
      // Comparing by the field table lets a failure name the field. Entries without an offset are
      // skipped, and a byte that no entry covers can change unnoticed.
      for (const ApIniField& f : kApIniStateFields)
        if (f.offset != kNoOffset && std::memcmp(was + f.offset, now + f.offset, f.bytes) != 0)
          changes += std::string(f.name) + " ";
      // Returns the offset of the first differing byte, or n when the blocks are equal, which is
      // why the callers test against sizeof.
      const auto bytesDiffer = [](const void* a, const void* b, size_t n) -> size_t {
        for (size_t i = 0; i < n; ++i)
          if (static_cast<const uint8_t*>(a)[i] != static_cast<const uint8_t*>(b)[i]) return i;
        return n;
      };
      // These two records are compared as raw bytes and only the first difference is told: if
      // bytes 12 and 40 differ, the result is "rdt@12 ".
      if (size_t at = bytesDiffer(&rdt, &AP_RDT_Param, sizeof rdt); at != sizeof rdt) changes += "rdt@" + std::to_string(at) + " ";
      if (size_t at = bytesDiffer(&fwSet, &AP_FwSet, sizeof fwSet); at != sizeof fwSet) changes += "fwSet@" + std::to_string(at) + " ";
      return changes;
    }
  };
  // The order matters: reading the controls first would overwrite the values a test has just put
  // into the records with what the controls showed before.
  static void RoundTrip(TMainForm& form) {
    form.UpdateStruct2UI();
    form.UpdateUI2Struct();
  }
};

TEST_F(SettingsDevicePagesTest, ThePagesCarryTheirControls) {
  TMainForm form;
  ExpectPlaced(form, {
      {"TabSheet3", "ModelNumLabeledEdit"}, {"TabSheet3", "SNLengthSpinEdit"},  {"TabSheet3", "IDEMAComboBox"},
      {"TabSheet4", "PureSLC_CB"},          {"TabSheet4", "ConnectorType_RG"},  {"TabSheet4", "Smart_05_edit"},
      {"TabSheet4", "KWString_LabE"},       {"OP_FlashModule", "FlashID6CheckBox"}, {"TabSheet6", "DrvCurrentComboBox"},
      {"TabSheet6", "Rand_CPP_RB"},         {"TabSheet6", "LabeledEdit11"},     {"TabSheet6", "Adv_TP2_LabE"}});
  EXPECT_EQ(Find<QComboBox>(form, "IDEMAComboBox")->count(), 17);
  EXPECT_EQ(Find<QComboBox>(form, "DrvCurrentComboBox")->itemText(0), "Max ");
}

// Records -> controls -> records keeps every field but those the rows lose
// by design.
TEST_F(SettingsDevicePagesTest, RoundTripKeepsAllButTheLossyRows) {
  TMainForm form;
  ASSERT_TRUE(form.SettingsLoaded());
  // Values that the controls force on the records settle here, so the later comparison shows only
  // what happens to the values set below.
  RoundTrip(form);  // the form's fixed boxes once stored
  AP_INIState_t& s = AP_INIState;
  // strncpy stops at the field's size and fills the rest with zeros, so no tail of an earlier,
  // longer text stays behind. A text that fills the field completely gets no terminator.
  std::strncpy(s.ModelNum, std::string(41, 'M').c_str(), sizeof s.ModelNum);  // longer than typing allows
  std::strncpy(s.OUI, "12AB", sizeof s.OUI);
  std::strncpy(s.UID, "123456789", sizeof s.UID);
  std::strncpy(s.KW_String, "ABCDEFGHIJKLMNOPQRST", sizeof s.KW_String);
  s.iSNLength = 25;  // outside the spin range
  // 0x2D is 101101 in binary: a mix of set and clear bits, all within the six that survive. Bits 6
  // and 7 are covered by the first lossy row.
  s.CheckFlashMask = 0x2D;
  s.bSNAutoInc = 1;
  s.bUIDAutoInc = 1;
  s.bUIDDecimal = 1;
  s.DrvCurrent = 2;
  // Reading the controls writes the drive current to both records, so the two must agree here or
  // the snapshot would report a change.
  AP_FwSet.bDrvCurrent = 2;
  s.DefRatio = 104;
  s.bthrottle_lv_high = 91;
  s.bDisableSmartC2 = 1;
  AP_FwSet.bExThermalSensorType = 3;
  AP_FwSet.bThermalSensorType = 5;
  s.bMaxThermal = 70;
  s.bInternalScale = 99;
  s.bEnIntelB0KB = 1;
  // Set together with the zero ratio below, because a fixed ratio is not kept once Pure TLC is
  // off, as the last lossy row shows.
  s.bEnPureTLC = 1;
  s.wHSPDCFixRation = 0;
  s.EnCustom_SMART = 1;
  s.EnSmartC3Enable = 1;
  s.wManufactureID = 0x1A2B;
  s.bLimitSATASpeed = 3;
  s.wHSPDC_BLKQnty = 40;
  s.bConnectorType = 1;
  // The PHY words are read back only while this is set. With 0 they would stay unchanged without
  // passing through their edits, and the check would prove nothing.
  s.bSATAPara_Customer = 1;
  s.dwG2_Amplitude = 0xDEADBEEF;
  s.bEQ_Step = 9;
  s.dwRead_Disturb = 0x80000000u;
  // Bits 0 to 9, the ten that survive the round trip; bit 10 is dropped.
  s.dwSmartbitmap = 0x3FF;
  s.dwSmart_0C_Value = 0x80000001u;  // above 2^31
  s.dwSmart_05_Value = 0xFFFFFFFFu;
  AP_RDT_Param.CheckPPTmode = 2;
  AP_RDT_Param.EnRDTSetRunTime = 1;
  AP_RDT_Param.NANDTestTime = 1234;
  AP_RDT_Param.Pattern_Feature = 0xA5;
  AP_RDT_Param.bPattern_Index4UI = 0x1F;
  AP_RDT_Param.Test_Pattern_Value4 = 0xA5A5;
  AP_RDT_Param.wAdvPerDieTh[4] = 65535;
  s.fIDEMACapacity = 1024.0f;
  // Taken after the last assignment and before the round trip, so an empty result means that the
  // fill and the read together altered nothing compared.
  const Snapshot before;
  RoundTrip(form);
  EXPECT_EQ(before.Changes(), "");
  EXPECT_EQ(Find(form, "Smart_0C_edit")->text(), "2147483649");
  // This edit shows the 32 bits as a signed number, so 0x80000000 appears negative, while the
  // SMART edit above shows 0x80000001 unsigned. Both texts must still read back to the same bits.
  EXPECT_EQ(Find(form, "Read_disturb_LE")->text(), "-2147483648");
  EXPECT_EQ(Find(form, "ManufactureID_LabEd")->text(), "1A2B");
  EXPECT_EQ(Find(form, "IDEMALabeledEdit")->text(), "1024.0") << "the whole text though typing stops at five";
  EXPECT_EQ(Find<QComboBox>(form, "IDEMAComboBox")->currentText(), "1024GB");
  EXPECT_EQ(Find<QSpinBox>(form, "SNLengthSpinEdit")->text(), "25");
  EXPECT_STREQ(AP_DevSet.OUI, "12AB");

  // The lambdas capture nothing, so they convert to plain function pointers; they reach the
  // records as globals.
  struct Lossy {
    const char* what;
    void (*set)();
    bool (*after)();
  };
  // The rows run in order on one form and nothing is reset between them, so each starts from the
  // records and controls the previous row left. A new row can therefore affect the ones after it.
  const Lossy lossy[] = {
      {"flash mask bits 6-7", [] { AP_INIState.CheckFlashMask = 0xFF; }, [] { return AP_INIState.CheckFlashMask == 0x3F; }},
      {"auto increase and inherit", [] { AP_INIState.bSNInherit = 1; }, [] { return AP_INIState.bSNInherit == 0; }},
      {"unknown drive current", [] { AP_INIState.DrvCurrent = 7; },
       [] { return AP_INIState.DrvCurrent == 0 && AP_FwSet.bDrvCurrent == 0; }},
      {"unknown pair-page mode", [] { AP_RDT_Param.CheckPPTmode = 7; }, [] { return AP_RDT_Param.CheckPPTmode == 2; }},
      {"unknown thermal type", [] { AP_FwSet.bThermalSensorType = 9; }, [] { return AP_FwSet.bThermalSensorType == 0; }},
      {"external chip past the list", [] { AP_FwSet.bExThermalSensorType = 7; },
       [] { return AP_FwSet.bExThermalSensorType == 255; }},
      {"speed limit past the list", [] { AP_INIState.bLimitSATASpeed = 4; }, [] { return AP_INIState.bLimitSATASpeed == 255; }},
      {"connector past the list", [] { AP_INIState.bConnectorType = 5; }, [] { return AP_INIState.bConnectorType == 2; }},
      {"SMART map bit 10", [] { AP_INIState.dwSmartbitmap = 0x400; }, [] { return AP_INIState.dwSmartbitmap == 0; }},
      {"hidden bad-block boxes", [] {
         // The values 1, 0, 5 come back as 0, 1, 0 whatever the record held, because the hidden
         // boxes decide them.
         AP_RDT_Param.bTestFactoryBB = 1;
         AP_RDT_Param.bSkipTestBB = 0;
         AP_RDT_Param.wTestBBParam = 5;
       },
       [] { return AP_RDT_Param.bTestFactoryBB == 0 && AP_RDT_Param.bSkipTestBB == 1 && AP_RDT_Param.wTestBBParam == 0; }},
      {"both pattern orders", [] { AP_RDT_Param.Pattern_Feature = 0x30; },
       [] { return AP_RDT_Param.Pattern_Feature == 0x15; }},
      {"fixed SLC without Pure TLC", [] {
         AP_INIState.bEnPureTLC = 0;
         AP_INIState.wHSPDCFixRation = 1;
       },
       [] { return AP_INIState.wHSPDCFixRation == 40; }},
  };
  for (const Lossy& l : lossy) {
    l.set();
    RoundTrip(form);
    EXPECT_TRUE(l.after()) << l.what;
  }
  // None of the lossy round trips may disturb the capacity text, although each of them refilled
  // the whole form.
  EXPECT_EQ(Find(form, "IDEMALabeledEdit")->text(), "1024.0");
}

// With the box cleared the PHY edits never reach the record.
TEST_F(SettingsDevicePagesTest, PhyWordsOnlyWhileCustomized) {
  TMainForm form;
  AP_INIState.bSATAPara_Customer = 0;
  AP_INIState.dwG1_Emphasis = 0x1234;
  form.UpdateStruct2UI();
  // The typed texts stay in the edits while the box is cleared. That is why ticking it later, with
  // no new fill or typing, is enough for FFFF and 3 to reach the record.
  Find(form, "G1_Emphasis_LabE")->setText("FFFF");
  Find(form, "EQ_Step_LE")->setText("3");
  form.UpdateUI2Struct();
  EXPECT_EQ(Val(AP_INIState.dwG1_Emphasis), 0x1234u);
  Find<QCheckBox>(form, "SATA_Para_CB")->setChecked(true);
  form.UpdateUI2Struct();
  EXPECT_EQ(Val(AP_INIState.dwG1_Emphasis), 0xFFFFu);
  EXPECT_EQ(Val(AP_INIState.bEQ_Step), 3);
}

// A fill that changes every box runs the handlers of the page's table; before
// the window is ready only two of them act.
TEST_F(SettingsDevicePagesTest, TheFillRunsTheTablesHandlers) {
  const std::set<QString> table = {
      "DisableC2_CheckBoxClick", "Default_thermal_RBClick", "PureSLC_CBClick",        "PureTLC_CBClick",
      "TurboMode_CBClick",       "EnvieRaid_CBClick",       "EnableTCG_ChBClick",     "Enable_DS_ChBClick",
      "EnCustomSMARTClick",      "ConnectorType_RGClick",   "SATA_Para_CBClick",      "SW_THR_Auto_CBClick",
      "EnablePLD_ChBClick",      "EnablePLP_ChBClick",      "EnablePLDLockCPU_ChBClick", "DisableHIPM_CBClick",
      "DisableDIPM_CBClick",     "EnableWP_ChBClick",       "EnableQE_ChBClick",      "EnableAES_ChBClick",
      "KeepEraseCount_CBClick",  "KeepSMARTInfo_CBClick",   "EnSMART05ChkboxClick",   "EnSMARTC4ChkboxClick",
      "EnSMARTC7ChkboxClick",    "SMART05C4C7ChkboxClick",  "EnSMARTA9ChkboxClick"};
  const std::set<QString> actBeforeReady = {"DisableC2_CheckBoxClick", "Default_thermal_RBClick"};
  // A new form for each pass, so the second does not start from boxes the first has already
  // changed.
  for (uint8_t ready : {0, 1}) {
    TMainForm form;
    // The base fill runs with the window not ready, so most handlers leave the zeroed records
    // alone.
    bUIReady = 0;
    AP_INIState_t& s = AP_INIState;
    AP_FwSet.bThermalSensorType = 1;
    s.bConnectorType = 0;
    // A check box signals only when its state changes, so all boxes are first brought to 0 and the
    // second fill flips each one. The two field lists must stay the same, or a handler is reported
    // as not run. The fields are single bytes, so plain pointers to them are never misaligned.
    for (uint8_t* f : {&s.bDisableSmartC2, &s.bEnPureSLC, &s.bEnPureTLC, &s.bEnTurboMode, &s.bEnVirtualDieRaid, &s.bEnOPAL,
                       &s.enDeviceSleep, &s.EnCustom_SMART, &s.bSATAPara_Customer, &s.bEnSwThrAuto, &s.bEnPLD, &s.bEnPLP,
                       &s.EnPld_lock_cpu, &s.bDisableHIPM, &s.bDisableDIPM, &s.WriteProtectAbort, &s.QuickErase, &s.bEnAES,
                       &s.enKeepEraseCount, &s.enKeepSmartInfo, &s.EnSmart05Enable, &s.EnSmartC4Enable,
                       &s.EnSmartC7Enable, &s.EnSmartDisplayRawDataEnable, &s.EnSmartA9Enable})
      *f = 0;
    form.UpdateStruct2UI();
    for (uint8_t* f : {&s.bDisableSmartC2, &s.bEnPureSLC, &s.bEnPureTLC, &s.bEnTurboMode, &s.bEnVirtualDieRaid, &s.bEnOPAL,
                       &s.enDeviceSleep, &s.EnCustom_SMART, &s.bSATAPara_Customer, &s.bEnSwThrAuto, &s.bEnPLD, &s.bEnPLP,
                       &s.EnPld_lock_cpu, &s.bDisableHIPM, &s.bDisableDIPM, &s.WriteProtectAbort, &s.QuickErase, &s.bEnAES,
                       &s.enKeepEraseCount, &s.enKeepSmartInfo, &s.EnSmart05Enable, &s.EnSmartC4Enable,
                       &s.EnSmartC7Enable, &s.EnSmartDisplayRawDataEnable, &s.EnSmartA9Enable})
      *f = 1;
    AP_FwSet.bThermalSensorType = 0;
    s.bConnectorType = 1;
    bUIReady = ready;
    // Created after the base fill, so only the handlers of the second fill are recorded. Each
    // signal carries the handler's name and whether it acted.
    QSignalSpy spy(Find<SettingHandlerEvents>(form, "SettingHandlers"), &SettingHandlerEvents::HandlerRan);
    form.UpdateStruct2UI();
    std::set<QString> ran, acted;
    for (const QList<QVariant>& call : spy) {
      ran.insert(call[0].toString());
      if (call[1].toBool()) acted.insert(call[0].toString());
    }
    for (const QString& name : table) {
      EXPECT_TRUE(ran.count(name)) << name.toStdString() << " did not run, ready " << int(ready);
      // With ready 1 every name in the table must have acted; with ready 0 only the two in
      // actBeforeReady. Handlers outside the table are not checked.
      EXPECT_EQ(acted.count(name) != 0, ready || actBeforeReady.count(name)) << name.toStdString() << ", ready " << int(ready);
    }
  }
}

// A fill with the window ready (a script profile) never loses what it is
// loading: the Pure TLC handler copies no old controls back, the connector
// handler resets no PHY words.
TEST_F(SettingsDevicePagesTest, AFillWithTheWindowReadyArrivesWhole) {
  TMainForm form;
  AP_INIState_t& s = AP_INIState;
  s.bEnPureTLC = 0;
  s.bConnectorType = 0;
  s.bSATAPara_Customer = 0;
  // Leaves the controls showing the old profile with both boxes off, so the next fill changes them
  // and their handlers really run with the window ready.
  RoundTrip(form);
  bUIReady = 1;
  s.bEnPureTLC = 1;
  s.wHSPDCFixRation = 0;
  s.wSWLThreshold = 77;
  std::strncpy(s.KW_String, "NEWKW", sizeof s.KW_String);
  s.bConnectorType = 1;
  s.bSATAPara_Customer = 1;
  s.dwG3_Emphasis = 0x11223344;
  s.dwG1_Amplitude = 0x55667788;
  s.bEQ_Step = 12;
  // Taken before the signal, so the final comparison covers both the fill and the read that
  // follows.
  const Snapshot loaded;
  emit form.SettingsRecordChanged();
  // If the Pure TLC handler read the controls in the middle of the fill, edits not yet filled
  // would put the old threshold and string back in place of 77 and NEWKW.
  EXPECT_EQ(Val(s.bEnPureTLC), 1);
  EXPECT_EQ(Val(s.wSWLThreshold), 77);
  EXPECT_STREQ(s.KW_String, "NEWKW");
  EXPECT_EQ(Val(s.dwG3_Emphasis), 0x11223344u);
  EXPECT_EQ(Val(s.dwG1_Amplitude), 0x55667788u);
  EXPECT_EQ(Val(s.bEQ_Step), 12);
  EXPECT_EQ(Find(form, "G3_Emphasis_LabE")->text(), "11223344");
  EXPECT_EQ(Find(form, "EQ_Step_LE")->text(), "12");
  EXPECT_EQ(Find(form, "FW_SWL_LabEd")->text(), "77");
  // Shows that the handler did run, so the intact values above are not due to it being skipped.
  EXPECT_FALSE(Find<QLineEdit>(form, "HSPDCapacity_LabEd")->isEnabled()) << "the handler's own effect stays";
  form.UpdateUI2Struct();
  EXPECT_EQ(loaded.Changes(), "") << "the controls show the profile whole";
}

// The operator's clicks once the window is ready.
TEST_F(SettingsDevicePagesTest, HandlersActOnTheirControls) {
  TMainForm form;
  AP_INIState.bSATAPara_Customer = 1;
  // A value the connector change must replace, so the check below cannot pass on a word that was
  // left alone.
  AP_INIState.dwG1_Amplitude = 1;
  form.UpdateStruct2UI();
  bUIReady = 1;
  // Changing the connector stores the index and puts that connector's preset PHY words into both
  // the record and the edits, the edits as eight hex digits with leading zeros.
  Find<TRadioGroup>(form, "ConnectorType_RG")->SetItemIndex(2);
  EXPECT_EQ(Val(AP_INIState.bConnectorType), 2);
  EXPECT_EQ(Val(AP_INIState.dwG1_Amplitude), 0x00536006u);
  EXPECT_EQ(Val(AP_INIState.dwG3_Emphasis), 0x0000F000u);
  EXPECT_EQ(Find(form, "G3_Emphasis_LabE")->text(), "0000F000");
  Find<QCheckBox>(form, "SATA_Para_CB")->setChecked(false);
  EXPECT_FALSE(Find<QWidget>(form, "SATA_Para_GP")->isEnabled());
  Find<QCheckBox>(form, "DisableC2_CheckBox")->setChecked(true);
  EXPECT_FALSE(Find<QWidget>(form, "External_type_CB")->isEnabled());
  Find<QCheckBox>(form, "Enable_DS_ChB")->setChecked(true);
  EXPECT_FALSE(Find<QWidget>(form, "EnableTCG_ChB")->isEnabled());
  // The record changes at the click itself; no UpdateUI2Struct is called in this test.
  EXPECT_EQ(Val(AP_INIState.enDeviceSleep), 1);
  Find<QCheckBox>(form, "En_VD_CB")->setChecked(true);
  EXPECT_EQ(Val(AP_INIState.bEnVirtualDieRaid), 1);

  // The spin edit's arrows keep to its range; its text goes into the record.
  auto* length = Find<QSpinBox>(form, "SNLengthSpinEdit");
  // A value set by program may lie outside the range and is stored as it is, where a plain
  // QSpinBox would cut it to its maximum. This is how a loaded 25 survives the round trip.
  length->setValue(25);
  EXPECT_EQ(Val(AP_INIState.iSNLength), 25);
  // Stepping does apply the range: 25 + 1 is cut to 20, and 20 - 30 below is raised to 10.
  length->stepBy(1);
  EXPECT_EQ(length->value(), 20);
  length->stepBy(-30);
  EXPECT_EQ(length->value(), 10);
}

}  // namespace
