/*
 * Runs a callback on a worker for one port, then restores the window and main form states it found
 * before.
 */
#include "forms/engineering/WindowDeviceWork.h"

#include <QCoreApplication>
#include <QWidget>

#include "QVLib/channel/DeviceContext.h"
#include "forms/main/MainForm.h"
#include "forms/widgets/ProgramWindows.h"
#include "run/engineering/EngineeringFrame.h"

void RunWindowDeviceWork(uint8_t port, QWidget* busy, const std::function<void()>& work) {
  TMainForm* main = ProgramWindow<TMainForm>("MainForm");
  // Kept so that a call made during a run leaves that run marked as executing; OnRunEnd follows
  // only when nothing was executing before.
  const int32_t executing = main ? main->bExecuting : 0;
  if (main) {
    main->bExecuting = 1;
    main->Scans.OnRunStart();
  }
  const bool wasEnabled = busy && busy->isEnabled();
  if (busy) busy->setEnabled(false);
  PortDeviceWork records(port);
  RunOffThisThread(
      [&] {
        const PortRecordsBinding bound = records.Bind();
        work();
      },
      [] { QCoreApplication::processEvents(); });
  if (busy) busy->setEnabled(wasEnabled);
  if (main) {
    main->bExecuting = executing;
    if (!executing) main->Scans.OnRunEnd();
  }
}
