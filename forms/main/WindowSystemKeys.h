#pragma once
// The key events the window system delivers to the program, seen before Qt
// hands them to a window or drops them (Qt drops the keys that come while a
// window opens and none has the keyboard, and those for a window a modal
// one blocks). On X11 the application's native event filter sees each key
// press and release with its time stamp and key code, and tells the scan
// gates of it (forms/main/ScanKeys.h `WindowSystemKeyCame`), so a scan whose
// first keys no window got is known by them. Other window systems bring no
// such events: there the gates judge by the keys Qt brings alone.
#include <QAbstractNativeEventFilter>
#include <QByteArray>

class WindowSystemKeyWatch final : public QAbstractNativeEventFilter {
 public:
  // Tells the gates of an X11 key event; passes every event on.
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
};

// Puts the watch on the application, once.
void WatchWindowSystemKeys();
