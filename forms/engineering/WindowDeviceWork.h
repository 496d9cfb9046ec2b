#pragma once
// Device work started from an engineering window: it runs on a worker with
// the port's records bound (seeded from the process-wide ones and not copied
// back, so a drive that is only looked at leaves them as they were). Meanwhile
// `busy` is disabled, the window keeps painting and a Stop outside `busy`
// stays usable, and the main window counts as executing, so rescans and plug
// events wait until the work has ended.
#include <cstdint>
#include <functional>

class QWidget;

void RunWindowDeviceWork(uint8_t port, QWidget* busy, const std::function<void()>& work);
