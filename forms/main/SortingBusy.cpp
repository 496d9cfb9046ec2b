/*
 * Blocks the window's drive commands for the life of a SortingBusy object and runs device work on
 * a second thread while the window's events are still handled. The constructor poses as a run by
 * setting bExecuting and calling OnRunStart; the destructor puts the earlier state back.
 */
#include "forms/main/SortingBusy.h"

#include <QAction>
#include <QEventLoop>
#include <QMenu>
#include <QPushButton>
#include <QWidget>
#include <atomic>
#include <exception>
#include <memory>
#include <thread>

#include "base/Logger.h"
#include "forms/main/KeyboardReach.h"
#include "forms/main/MainForm.h"

namespace {

constexpr const char* kBusyProperty = "sortingBusy";
constexpr const char* kDriveCommands[] = {"ExecuteButton",    "Get_SaveAllSR_Btn", "Get_EasySR_Btn",   "K1_Btn",
                                          "K2_Btn",           "K3_Btn",            "Test1SpeedButton", "Test2SpeedButton",
                                          "Test3SpeedButton", "Test4SpeedButton",  "EraseCB_Btn",      "EraseAllData_Btn"};

bool Enabled(QObject* o) {
  if (auto* w = qobject_cast<QWidget*>(o)) return w->isEnabled();
  if (auto* a = qobject_cast<QAction*>(o)) return a->isEnabled();
  return false;
}

void SetEnabled(QObject* o, bool enabled) {
  if (auto* w = qobject_cast<QWidget*>(o)) w->setEnabled(enabled);
  if (auto* a = qobject_cast<QAction*>(o)) a->setEnabled(enabled);
}

}  // namespace

SortingBusy::SortingBusy(TMainForm& form) : form_(form) {
  std::vector<QObject*> commands;
  for (const char* name : kDriveCommands)
    if (auto* w = form.findChild<QWidget*>(name)) commands.push_back(w);
  // The Tools menu holds the engineering commands and the poll.
  if (auto* tools = form.findChild<QMenu*>("Tools"))
    for (QAction* item : tools->actions()) commands.push_back(item);
  for (QPushButton* b : form.PortSortResultBtn) commands.push_back(b);
  for (QPushButton* b : form.SortResultBtn) commands.push_back(b);
  for (QObject* o : commands) {
    if (!o) continue;
    // The state is noted before the control is disabled, so one that was already off stays off
    // afterwards.
    disabled_.emplace_back(o, Enabled(o));
    SetEnabled(o, false);
  }
  executing_ = form.bExecuting;
  form.bExecuting = 1;
  form.Scans.OnRunStart();
  form.setProperty(kBusyProperty, true);
}

SortingBusy::~SortingBusy() {
  form_.setProperty(kBusyProperty, false);
  form_.bExecuting = executing_;
  // Inside a run that was already active, that run's own end brings the rescans back, so they are
  // not released here.
  if (!executing_) form_.Scans.OnRunEnd();
  for (auto& [o, enabled] : disabled_)
    if (o) SetEnabled(o, enabled);
  ReturnKeyboardAfterHold(form_);
}

bool SortingBusy::Active(const TMainForm& form) { return form.property(kBusyProperty).toBool(); }

void RunOnWorkerThread(TMainForm& form, const std::function<void()>& work) {
  QEventLoop loop;
  auto waiting = std::make_shared<std::atomic<QEventLoop*>>(&loop);
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread worker([&work, &form, waiting, done] {
    try {
      work();
    } catch (const std::exception& e) {
      // An exception leaving the thread would end the program; the caller learns of the failure
      // only through the log.
      MptDbgPrint("######### - device work failed: %s\n", e.what());
    }
    // Set before the wake-up is queued: a quit arriving with done still false would send the loop
    // back into exec with nothing left to end it.
    done->store(true);
    QMetaObject::invokeMethod(
        &form, [waiting] {
          if (QEventLoop* l = waiting->load()) l->quit();
        },
        Qt::QueuedConnection);
  });
  while (!done->load()) loop.exec();
  // A wake-up delivered after this function has returned finds null here and leaves the dead loop
  // alone; the shared pointers keep both atomics alive for it.
  waiting->store(nullptr);
  worker.join();
}
