#include "forms/main/WindowSystemKeys.h"

#include <QCoreApplication>
#include <QPointer>
#include <cstdint>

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
  static QPointer<QCoreApplication> watched;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || watched == app) return;
  app->installNativeEventFilter(&watch);
  watched = app;
}
