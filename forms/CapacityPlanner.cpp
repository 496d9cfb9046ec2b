// The Set button of the IDEMA capacity: the planner over the capacity edit,
// its box when it stops, the read-only capacity edits and the defect ratio,
// then the silent pre-run check. Controls the window lacks are skipped.
#include <QLineEdit>
#include <cstdio>
#include <stdexcept>

#include "forms/MainForm.h"
#include "forms/MainFormRun.h"
#include "platform/DialogService.h"
#include "settings/ApIniState.h"
#include "settings/CapacityPlanner.h"

namespace {

void SetText(TMainForm& form, const char* name, const std::optional<std::string>& text) {
  if (!text) return;
  if (auto* edit = form.findChild<QLineEdit*>(name)) edit->setText(QString::fromStdString(*text));
}

// The edit's text, or the capacity as the binding shows it there.
std::string CapacityText(TMainForm& form) {
  if (const auto* edit = form.findChild<QLineEdit*>("IDEMALabeledEdit")) return edit->text().toStdString();
  char text[32];
  std::snprintf(text, sizeof text, "%4.1f", static_cast<double>(AP_INIState.fIDEMACapacity));
  return text;
}

}  // namespace

void TMainForm::CalcIDEMAtoRatioButtonClick() {
  CapacityPlanInput in;
  in.capacityText = CapacityText(*this);
  in.runActive = bRunning != 0;
  in.updateUI2Struct = [this] { UpdateUI2Struct(); };
  const CapacityPlan plan = CalcIDEMAtoRatio(in);
  SetText(*this, "Capacity1024LabeledEdit", plan.capacity1024);
  SetText(*this, "SLC_Capacity_Edit", plan.slcCapacity);
  SetText(*this, "Capacity1000LabeledEdit", plan.capacity1000);
  if (plan.end == CapacityPlanEnd::NotANumber) throw std::invalid_argument(plan.message);
  if (plan.end == CapacityPlanEnd::Stopped) {
    if (plan.showMessage) platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", plan.message);
    return;
  }
  // The setting pages show the new figures (the sorting thresholds among
  // them, which the next copy into the records would otherwise undo); the
  // firmware-file check and the notice list follow them.
  UpdateStruct2UI();
  WindowCheckBeforeExecute(*this, false);
}
