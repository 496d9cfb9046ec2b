// The die map's handlers (Device page: die boxes, CE row buttons, Save) and
// the CH/CE map handler (RD page). Controls are found by name; a control
// the window lacks is skipped. The rules live in run/settings/DieMap.
#include "forms/settings/DieMapHandler.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "forms/settings/DieMapHandlers.h"
#include "forms/settings/FlashSettingPage.h"
#include "forms/main/MainForm.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/SettingsView.h"
#include "platform/DialogService.h"
#include "run/settings/DieMap.h"
#include "settings/ApIniState.h"
#include "settings/DieRemap.h"
#include "settings/Edition.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/LoadPath.h"
#include "settings/ParaIni.h"
#include "settings/TmcDram.h"
#include "tables/FileChecks.h"

namespace {

// findChild searches the whole child tree and gives null when no child has both the name and the
// type, so callers test the pointer before using it.
template <typename T>
T* Find(TMainForm& form, const QString& name) {
  return form.findChild<T*>(name);
}

// The name has to match the one BuildDieMapGroup gives the box: channel 1, bank 3 is
// "DieRemap_CKB_CH1CE3". The result is null until that group is built.
QCheckBox* DieBox(TMainForm& form, int c, int e) {
  return Find<QCheckBox>(form, QString::asprintf("DieRemap_CKB_CH%dCE%d", c, e));
}

// A box the window lacks counts as not ticked.
bool Ticked(TMainForm& form, const QString& name) {
  const auto* box = Find<QAbstractButton>(form, name);
  return box && box->isChecked();
}

void SetEditText(TMainForm& form, const char* name, const std::string& text) {
  if (auto* edit = Find<QLineEdit>(form, name)) edit->setText(QString::fromLatin1(text.c_str()));
}

void Message(const std::string& text) { platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", text); }

// Gives RunMapClick its view of the window: the rules call back here to read the boxes and show
// results. It holds a reference to the form, so it is made on the stack for a single click.
class WindowMapClick : public MapClickSteps {
 public:
  explicit WindowMapClick(TMainForm& form) : form_(form) {}
  bool ChannelBox(int c) override { return Ticked(form_, QString::asprintf("CHMAP%d_CB", c)); }
  bool BankBox(int e) override { return Ticked(form_, QString::asprintf("CEMAP%d_CB", e)); }
  // The leading :: picks the free function; without it the member would call itself without end.
  // FlashInfoChange below needs it for the same reason.
  void Message(const std::string& text) override { ::Message(text); }
  void FlashInfoChange() override { ::FlashInfoChange(form_); }
  uint8_t CellType() override { return AP_Flash.bCellType; }
  void UpdateStruct2UI() override { form_.UpdateStruct2UI(); }
  void ShowCapacity(const std::string& text) override { SetEditText(form_, "IDEMALabeledEdit", text); }
  void CalcCapacity() override { form_.CalcIDEMAtoRatioButtonClick(); }
  void BinFileChk() override { WindowBinFileChkClick(form_); }

 private:
  TMainForm& form_;
};

// Carries out what CeRowTick and CeRowClear decide for one CE row across the channels' die and LUN
// boxes.
class WindowRow : public DieRowControls {
 public:
  explicit WindowRow(TMainForm& form) : form_(form) {}
  void SetDieBox(int c, int e, bool checked) override {
    if (auto* box = DieBox(form_, c, e)) box->setChecked(checked);  // its toggled runs the die box rule
  }
  void SetLunBox(int c, int e, int l, bool checked) override {
    if (auto* box = form_.LunCheck[c][e][l]) box->setChecked(checked);
  }

 private:
  TMainForm& form_;
};

// The window's side of RunDieMapSave, which decides which of these steps run and in what order.
class WindowSave : public DieMapSaveSteps {
 public:
  explicit WindowSave(TMainForm& form) : form_(form) {}
  bool Ticked(int c, int e, int l) override {
    const auto* box = form_.LunCheck[c][e][l];
    return box && box->isChecked();
  }
  // Without the combo this is -1, the same index Qt reports for a combo with nothing selected.
  int TmcTypeIndex() override {
    const auto* combo = Find<QComboBox>(form_, "SelectTMCType_CB");
    return combo ? combo->currentIndex() : -1;
  }
  // The window's remap: the LUN grid is the selection, each map box it
  // changes runs the map handler, then the handler runs once more.
  void SetDieReMapPara() override { form_.SetDieReMapPara(); }
  void ReadParaIni() override {
    platform::Notices notices;
    ::ReadParaIni(ParaIniPath, notices);
    // The notices are collected during the read and shown after it, so no box opens halfway
    // through the file.
    platform::ShowNotices(notices);
  }
  void ShowCapacity(const std::string& text) override { SetEditText(form_, "IDEMALabeledEdit", text); }
  void CalcCapacity() override { form_.CalcIDEMAtoRatioButtonClick(); }
  void ShowTmcType(int index) override {
    if (auto* combo = Find<QComboBox>(form_, "SelectTMCType_CB")) combo->setCurrentIndex(index);
    // The TMC file is read even when the window has no type combo.
    ReadTMCIni(TmcIniPath);
  }
  void ShowTmcNote() override {
    // The note may fill its array without a terminating zero, so strnlen bounds the length by the
    // array size.
    SetEditText(form_, "TMCNote_String", std::string(AP_FwSet.TMCNote, strnlen(AP_FwSet.TMCNote, sizeof AP_FwSet.TMCNote)));
  }
  void Message(const std::string& text) override { ::Message(text); }

 private:
  TMainForm& form_;
};

// Flash auto-detect sets this flag to 0 while it ticks boxes in code, which makes the handlers
// below return at once.
bool Ready() { return bUIReady.load() != 0; }

}  // namespace

// SetDieReMapPara also calls this directly, after changing a map box with its signal blocked, so
// it must not rely on a sender.
void CHMAP0_CBClick(TMainForm& form) {
  if (!Ready()) return;
  WindowMapClick steps(form);
  RunMapClick(AP_INIState, steps);
}

// The state is read from the box itself, so the caller passes just the position.
void DieRemap_CB_CH0CE0Change(TMainForm& form, int channel, int bank) {
  if (!Ready()) return;
  const auto* box = DieBox(form, channel, bank);
  if (!box) return;
  DieBoxChanged(AP_INIState, channel, bank, box->isChecked());
}

// The boxes that the row object changes emit toggled, so DieRemap_CB_CH0CE0Change runs for them
// before CeRowTick returns.
void AllCE0_CClick(TMainForm& form, int bank) {
  if (!Ready()) return;
  WindowRow row(form);
  CeRowTick(AP_INIState, bank, row);
}

void AllCE0_UCClick(TMainForm& form, int bank) {
  if (!Ready()) return;
  WindowRow row(form);
  CeRowClear(AP_INIState, bank, row);
}

// CheekOndrel_QDP calls this as well, after putting its own ticks into the boxes; the save then
// works from the window as it stands.
void DieRemap_Save_BtnClick(TMainForm& form) {
  if (!Ready()) return;
  WindowSave steps(form);
  RunDieMapSave(AP_INIState, AP_FwSet, steps, settings::CurrentEdition() == settings::Edition::Earlier);
}

void ConnectDieMapHandlers(TMainForm& form) {
  // Once per control: the die page may be built after the first call.
  const char* const kWired = "dieMapWired";
  // The mark is a dynamic property on the control, so it goes away with it and a rebuilt control
  // is wired again. Without the mark, a second call would connect a second slot and one click
  // would run the handler twice.
  auto once = [kWired](QObject* control) {
    if (!control || control->property(kWired).toBool()) return false;
    control->setProperty(kWired, true);
    return true;
  };
  // A missing box makes once() return false, which skips the connection. The lambdas copy c and e
  // because the loop variables are gone by the time a click arrives.
  for (int c = 0; c < kDieMapChannels; ++c)
    for (int e = 0; e < kDieMapBanks; ++e)
      if (auto* box = DieBox(form, c, e); once(box))
        ConnectGuarded(box, &QCheckBox::toggled, &form,
                       [&form, c, e] { DieRemap_CB_CH0CE0Change(form, c, e); });
  for (int e = 0; e < kDieMapBanks; ++e) {
    if (auto* v = Find<QAbstractButton>(form, QString::asprintf("AllCE%d_C", e)); once(v))
      ConnectGuarded(v, &QAbstractButton::clicked, &form, [&form, e] { AllCE0_CClick(form, e); });
    if (auto* clear = Find<QAbstractButton>(form, QString::asprintf("AllCE%d_UC", e)); once(clear))
      ConnectGuarded(clear, &QAbstractButton::clicked, &form,
                     [&form, e] { AllCE0_UCClick(form, e); });
  }
  if (auto* save = Find<QAbstractButton>(form, "DieRemap_Save_Btn"); once(save))
    ConnectGuarded(save, &QAbstractButton::clicked, &form, [&form] { DieRemap_Save_BtnClick(form); });
}
