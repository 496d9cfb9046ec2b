// The Set and Restore buttons of the IDEMA capacity and its combo: the
// planner and the restore over the capacity edit, their boxes, the
// read-only capacity edits and the defect ratio, then the silent pre-run
// check. Controls the window lacks are skipped.
#include "forms/settings/CapacityPlanner.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>
#include <stdexcept>

#include "base/Logger.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/main/MainForm.h"
#include "forms/main/MainFormRun.h"
#include "forms/widgets/SettingsView.h"
#include "platform/DialogService.h"
#include "run/settings/BindingPages.h"
#include "run/settings/DieMap.h"
#include "settings/ApIniState.h"
#include "settings/DieRemap.h"
#include "settings/ParaIni.h"

namespace {

void SetText(TMainForm& form, const char* name, const std::optional<std::string>& text) {
  if (!text) return;
  if (auto* edit = form.findChild<QLineEdit*>(name)) edit->setText(QString::fromStdString(*text));
}

// The edit's text, or the capacity as the binding shows it there.
std::string CapacityText(TMainForm& form) {
  if (const auto* edit = form.findChild<QLineEdit*>("IDEMALabeledEdit")) return edit->text().toStdString();
  char text[32];
  // At least four characters wide with one decimal: 8 gives " 8.0" with a leading blank, 120 gives
  // "120.0".
  std::snprintf(text, sizeof text, "%4.1f", static_cast<double>(AP_INIState.fIDEMACapacity));
  return text;
}

void ShowPlain(const std::string& text) { platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", text); }

// The combo's capacity into the edit, then the planner; "AUTO" leaves the
// edit and selects the first entry.
void IDEMAComboBoxChange(TMainForm& form) {
  auto* combo = form.findChild<QComboBox*>("IDEMAComboBox");
  if (!combo) return;
  // The entries before AUTO must stand in the order of kIdemaCapacities, since the index picks the
  // capacity.
  const int item = combo->currentIndex();
  if (item == kIdemaAutoItem) combo->setCurrentIndex(0);
  else if (item >= 0 && item < kIdemaAutoItem) SetText(form, "IDEMALabeledEdit", std::to_string(kIdemaCapacities[item]));
  // Runs in every case: with no selection (-1) both branches are skipped and the planner works
  // from the text already in the edit.
  form.CalcIDEMAtoRatioButtonClick();
}

TLabeledEdit* GroupEdit(QWidget* group, const char* name, const char* label, QRect place) {
  auto* edit = new TLabeledEdit(group);
  edit->setObjectName(name);
  edit->setGeometry(place);
  edit->SetLabelText(label);
  return edit;
}

QPushButton* GroupButton(QWidget* group, const char* name, const char* caption, QRect place) {
  auto* button = new QPushButton(caption, group);
  button->setObjectName(name);
  button->setGeometry(place);
  return button;
}

// A control the page made moves into the group at its new place.
void MoveInto(QWidget* group, QWidget* control, QRect place) {
  if (!control) return;
  // Taken before setParent, which makes the widget invisible. isVisible would not do here: it is
  // false for a control on a page that is not shown yet.
  const bool hidden = control->isHidden();
  // A labelled edit's caption is its parent's child too.
  if (auto* labelled = qobject_cast<TLabeledEdit*>(control)) labelled->EditLabel()->setParent(group);
  control->setParent(group);
  control->setGeometry(place);
  control->setVisible(!hidden);
}

}  // namespace

// Collects the planner's input, lets it plan and then shows the outcome. An unreadable capacity
// leaves as an exception and a stopped plan is returned early; only the remaining ends reach the
// writes to the edits below, where a text the plan does not hold leaves its edit as it was.
CapacityPlan PlanCapacity(TMainForm& form) {
  CapacityPlanInput in;
  in.capacityText = CapacityText(form);
  in.runActive = form.bRunning != 0;
  in.dieRemapUnsaved = g_bDieMapUnsaved.load() != 0;
  in.updateUI2Struct = [&form] { form.UpdateUI2Struct(); };
  const CapacityPlan plan = CalcIDEMAtoRatio(in);
  if (plan.end == CapacityPlanEnd::NotANumber) throw std::invalid_argument(plan.message);
  if (plan.end == CapacityPlanEnd::Stopped) {
    // A stop without showMessage ends with no box, so the returned plan is the only sign of it.
    if (plan.showMessage) ShowPlain(plan.message);
    return plan;
  }
  SetText(form, "Capacity1024LabeledEdit", plan.capacity1024);
  SetText(form, "SLC_Capacity_Edit", plan.slcCapacity);
  SetText(form, "Capacity1000LabeledEdit", plan.capacity1000);
  // Unlike the three texts above, the ratio is taken from the settings record and is written every
  // time.
  SetText(form, "DefectBlockRatioLabeledEdit", std::to_string(AP_INIState.DefRatio));
  form.UpdateStruct2UI();
  // Comes last, once the edits show the new plan; the plan is returned without looking at what the
  // check found.
  WindowCheckBeforeExecute(form, false);
  return plan;
}

void TMainForm::CalcIDEMAtoRatioButtonClick() { PlanCapacity(*this); }

// Lets RestoreDefaultRatio work out the defaults through the two callbacks, puts the capacity and
// the ratio into the edits and then plans again from them.
void TMainForm::RestoreDefaultRatioButtonClick() {
  RestoreInput in;
  in.updateUI2Struct = [this] { UpdateUI2Struct(); };
  in.readParaIni = [] {
    platform::Notices notices;
    ReadParaIni(ParaIniPath, notices);
    platform::ShowNotices(notices);
  };
  const RestorePlan plan = RestoreDefaultRatio(in);
  if (!plan.done) {
    ShowPlain(plan.message);
    return;
  }
  SetText(*this, "IDEMALabeledEdit", plan.capacityText);
  SetText(*this, "DefectBlockRatioLabeledEdit", plan.defectRatioText);
  UpdateStruct2UI();
  // Needs the capacity edit filled first: the planner reads its text from there.
  CalcIDEMAtoRatioButtonClick();
}

// The places are fixed inside 330 x 124: the buttons end at 262 + 60 = 322, the lowest edit at 90
// + 21 = 111. The edits and the combo to be moved must already be on devicePage; one that is
// missing is skipped. The group is sized here but not placed.
void BuildCapacityGroup(TMainForm& form, QWidget* devicePage) {
  auto* group = new QGroupBox("IDEMA Capacity Setting", devicePage);
  group->setObjectName("IDEMAGroupBox");
  group->resize(330, 124);
  MoveInto(group, devicePage->findChild<QWidget*>("DefectBlockRatioLabeledEdit"),
           {110, 18, 60, 21});
  auto* perMille = new QLabel("(1/1000)", group);
  perMille->setGeometry(176, 20, 60, 17);
  MoveInto(group, devicePage->findChild<QWidget*>("IDEMALabeledEdit"), {110, 42, 60, 21});
  MoveInto(group, devicePage->findChild<QWidget*>("IDEMAComboBox"), {176, 42, 80, 22});
  GroupEdit(group, "Capacity1024LabeledEdit", "(1K=1024)", {110, 66, 60, 21})->setReadOnly(true);
  GroupEdit(group, "Capacity1000LabeledEdit", "(1K=1000)", {110, 90, 60, 21})->setReadOnly(true);
  auto* slc = GroupEdit(group, "SLC_Capacity_Edit", "", {176, 66, 60, 21});
  slc->setReadOnly(true);
  // Hidden from the start, yet PlanCapacity finds it by name and can still write to it.
  slc->setVisible(false);
  auto* set = GroupButton(group, "CalcIDEMAtoRatioButton", "Set", {262, 16, 60, 25});
  auto* restore = GroupButton(group, "RestoreDefaultRatioButton", "Restore", {262, 46, 60, 25});
  ConnectGuarded(set, &QPushButton::clicked, &form, [&form] { form.CalcIDEMAtoRatioButtonClick(); });
  ConnectGuarded(restore, &QPushButton::clicked, &form,
                 [&form] { form.RestoreDefaultRatioButtonClick(); });
  if (auto* combo = form.findChild<QComboBox*>("IDEMAComboBox"))
    OnComboChange(combo, [&form] { IDEMAComboBoxChange(form); });
}
