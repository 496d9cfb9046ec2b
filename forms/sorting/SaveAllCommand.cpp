/*
 * Runs the walk over the disks' results on a worker thread and reports its outcome in message
 * boxes. The click handler owns the control block, which the worker, the gauge timer and
 * StopSaveAll share while the walk lasts. The holder, a child of the form, is how StopSaveAll
 * finds that block, so InstallSaveAllCommand must run before either has an effect.
 */
#include "forms/sorting/SaveAllCommand.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "forms/main/MainForm.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/SettingsView.h"
#include "forms/main/SortingBusy.h"
#include "platform/DialogService.h"
#include "results/DieSummaryRefresh.h"
#include "results/SaveAllResult.h"

namespace {

constexpr int kSaveAllGaugeMs = 100;

// The control of the run in progress, found by STOP.
class SaveAllHolder : public QObject {
 public:
  explicit SaveAllHolder(TMainForm& form) : QObject(&form) { setObjectName("SaveAllHolder"); }
  // Not owned: it points at a local of the click handler and is null when no walk runs.
  SaveAllControl* running = nullptr;
};

SaveAllHolder* Holder(TMainForm& form) { return form.findChild<SaveAllHolder*>("SaveAllHolder"); }

// One paragraph a tree, in one box.
std::string Paragraphs(const std::vector<std::string>& texts) {
  std::string text;
  for (const std::string& t : texts) text += (text.empty() ? "" : "\n\n") + t;
  return text;
}

}  // namespace

void InstallSaveAllCommand(TMainForm& form) {
  new SaveAllHolder(form);
  if (auto* button = form.findChild<QPushButton*>("Get_SaveAllSR_Btn"))
    ConnectGuarded(button, &QPushButton::clicked, &form,
                   [&form] { form.Get_SaveAllSR_BtnClick(); });
}

void StopSaveAll(TMainForm& form) {
  // Only raises a flag; the walk ends when it next looks at it.
  if (SaveAllHolder* holder = Holder(form); holder && holder->running) holder->running->stop = true;
}

void TMainForm::Get_SaveAllSR_BtnClick() {
  // Refused while Scan Sort Result, the status poll or a reader has the drives.
  SaveAllHolder* holder = Holder(*this);
  // A non-null `running` also stops a second click from starting another walk.
  if (!holder || holder->running || SortingBusy::Active(*this)) return;
  auto* button = findChild<QPushButton*>("Get_SaveAllSR_Btn");
  auto* gauge = findChild<QProgressBar*>("Get_easySR_CGauge");
  if (button) button->setEnabled(false);
  SaveAllControl control;
  SaveAllOutcome outcome;
  {
    const SortingBusy busy(*this);
    const PanelRefreshHold noRefresh;  // the walk has the drives to itself
    holder->running = &control;
    QTimer follow;
    if (gauge) {
      gauge->setValue(0);
      ConnectGuarded(&follow, &QTimer::timeout, gauge, [gauge, &control] { gauge->setValue(control.progress.load()); });
      follow.start(kSaveAllGaugeMs);
    }
    // Both locals are captured by reference and read right afterwards, so the call must not return
    // before the work is done.
    RunOnWorkerThread(*this, [&control, &outcome] { outcome = SaveAllDiskResult(control); });
    // Cleared before `control` goes out of scope, or a later STOP would write through a dangling
    // pointer.
    holder->running = nullptr;
    // The last timer tick may have missed the final progress.
    if (gauge) gauge->setValue(control.progress.load());
  }
  for (const std::string& message : outcome.messages)
    platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", message);
  if (!outcome.notWhole.empty())
    platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", Paragraphs(outcome.notWhole));
  if (!outcome.errors.empty()) platform::ShowError(Paragraphs(outcome.errors));
  if (button) button->setEnabled(true);
}
