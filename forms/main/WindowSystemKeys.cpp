/*
 * Reports X11 key presses and releases to WindowSystemKeyCame and reads from the X server how long
 * a held key waits before it repeats. The filter returns false on each path, so Qt still handles
 * the events. The filter object and the delay are statics that last as long as the program.
 */
#include "forms/main/WindowSystemKeys.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <cstdint>

#include <X11/XKBlib.h>
#include <xcb/xcb.h>

#include "forms/main/ScanKeys.h"

bool WindowSystemKeyWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t" || !message) return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  const uint8_t type = event->response_type & 0x7F;  // the top bit marks a sent event
  if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
  // A key release has the press's layout.
  const auto* key = static_cast<const xcb_key_press_event_t*>(message);
  WindowSystemKeyCame({type == XCB_KEY_PRESS, key->detail, key->time});
  return false;
}

void WatchWindowSystemKeys() {
  static WindowSystemKeyWatch watch;
  // Turns null when the application object is destroyed, so a later one gets the watch too.
  static QPointer<QCoreApplication> watched;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || watched == app) return;
  app->installNativeEventFilter(&watch);
  watched = app;
}

std::chrono::milliseconds KeyRepeatDelay() {
  // Worked out on the first call and kept: a call before the QGuiApplication exists fixes 660 ms
  // for good.
  static const std::chrono::milliseconds delay = [] {
    constexpr std::chrono::milliseconds kXDefault{660};
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    unsigned int delayMs = 0, intervalMs = 0;
    if (!display || !XkbGetAutoRepeatRate(display, XkbUseCoreKbd, &delayMs, &intervalMs) || delayMs == 0)
      return kXDefault;
    return std::chrono::milliseconds(delayMs);
  }();
  return delay;
}
