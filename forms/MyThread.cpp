/*
 * A QTimer, not a separate thread, drives the refresh: each tick shows the current progress frame,
 * copies the panel snapshots and steps the frame. Terminate ends it.
 */
#include "forms/MyThread.h"

#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include "forms/MainForm.h"
#include "forms/MainFormRun.h"
#include "forms/PanelBinding.h"

namespace {

// Twelve frames of 83 ms make one turn last about a second.
constexpr int kRefresherPeriodMs = 83;
constexpr int kRefresherFrames = 12;

}  // namespace

TMyThread::TMyThread(TMainForm& form) : form_(form), timer_(new QTimer(this)) {
  timer_->setObjectName("PanelRefreshTimer");
  timer_->setInterval(kRefresherPeriodMs);
  connect(timer_, &QTimer::timeout, this, [this] {
    UpdatePortUI();
    // Runs 1 to 12, then back to 1.
    nFrame = nFrame % kRefresherFrames + 1;
  });
  timer_->start();
}

void TMyThread::Terminate() {
  timer_->stop();
  // One last pass shows snapshots changed since the last tick.
  UpdatePortUI();
  if (auto* image = form_.findChild<QLabel*>("ProgressImage")) {
    image->setVisible(false);
    image->clear();
  }
}

void TMyThread::UpdatePortUI() {
  if (auto* image = form_.findChild<QLabel*>("ProgressImage")) image->setPixmap(ProgressFrame(nFrame));
  CopyPanelSnapshots(form_);
}
