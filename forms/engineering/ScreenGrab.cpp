/*
 * Grabs pixels from the primary screen through QScreen, passing window 0 to mean the desktop.
 */
#include "forms/engineering/ScreenGrab.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace {

class PrimaryScreenGrabber final : public ScreenGrabber {
 public:
  QImage GrabScreen() override {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0).toImage() : QImage();
  }
  QImage GrabArea(const QRect& area) override {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Empty areas stop here, since grabWindow takes a negative width or height as "up to the
    // screen's edge".
    if (!screen || area.isEmpty()) return {};
    return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
  }
};

}  // namespace

ScreenGrabber& SystemScreenGrabber() {
  static PrimaryScreenGrabber grabber;
  return grabber;
}
