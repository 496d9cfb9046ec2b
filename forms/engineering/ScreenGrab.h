#pragma once
// Pictures of the screen for Dump Logs: the whole primary screen, and the
// screen's contents inside a rectangle (whatever shows there, overlapping
// windows included). A grab the platform cannot make is a null image.
#include <QImage>
#include <QRect>

class ScreenGrabber {
 public:
  virtual ~ScreenGrabber() = default;
  virtual QImage GrabScreen() = 0;
  virtual QImage GrabArea(const QRect& area) = 0;
};

// The primary screen's grabber.
ScreenGrabber& SystemScreenGrabber();
