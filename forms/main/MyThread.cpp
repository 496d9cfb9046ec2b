/*
 * Refreshes the panels of a run from a repeating timer: a tick shows a progress frame, copies
 * panel entries into the widgets and then steps the frame. The edition is asked at each refresh
 * and decides between whole entries and the state text alone. Terminate stops the timer before its
 * closing copy, so no later tick can bring the picture back.
 */
#include "forms/main/MyThread.h"

#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include "QVLib/ports/PortScan.h"
#include "forms/main/MainForm.h"
#include "forms/main/MainFormRun.h"
#include "forms/main/PanelBinding.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/LocalText.h"
#include "run/production/PanelArrays.h"
#include "settings/Edition.h"

namespace {

constexpr int kRefresherPeriodMs = 83;
constexpr int kRefresherFrames = 12;

}  // namespace

TMyThread::TMyThread(TMainForm& form) : form_(form), timer_(new QTimer(this)) {
  timer_->setObjectName("PanelRefreshTimer");
  timer_->setInterval(kRefresherPeriodMs);
  ConnectGuarded(timer_, &QTimer::timeout, this, [this] {
    UpdatePortUI();
    // Counts 1 to 12 and wraps: 11 % 12 + 1 = 12, then 12 % 12 + 1 = 1. A full turn takes 12 * 83
    // = 996 ms.
    nFrame = nFrame % kRefresherFrames + 1;
  });
  timer_->start();
}

void TMyThread::Terminate() {
  timer_->stop();
  if (EarlierRefresher())
    CopyPanelCaptions();  // the workers' last caption writes; no final refresh
  else
    UpdatePortUI();
  if (auto* image = form_.findChild<QLabel*>("ProgressImage")) {
    image->setVisible(false);
    image->clear();
  }
}

void TMyThread::UpdatePortUI() {
  if (auto* image = form_.findChild<QLabel*>("ProgressImage")) image->setPixmap(ProgressFrame(nFrame));
  if (EarlierRefresher())
    CopyPanelCaptions();
  else
    CopyPanelSnapshots(form_);
}

bool TMyThread::EarlierRefresher() { return settings::CurrentEdition() == settings::Edition::Earlier; }

void TMyThread::CopyPanelCaptions() {
  const auto panels = PanelSnapshotAll();
  for (int p = 0; p < MAX_PORT_NUM; ++p)
    if (PortDevInfo[p].bActive) {
      const std::string& caption = panels[static_cast<size_t>(p)].stateText;
      form_.PortPanel[p]->setText(ByteText(caption));
    }
}
