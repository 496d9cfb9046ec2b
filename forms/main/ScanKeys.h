#pragma once
// Keys a barcode scanner types, told from a person's by when they come: a
// scanner types its characters 1-20 ms apart and ends with Return; a
// person's keys come 50 ms and more apart, two at times closer than 30 ms
// (a key rolled over onto the next), never four in a row. A scan's keys go
// into the edit that takes scans (a port's SN or WWN edit, the barcode
// window's) or nowhere: they press no button, start nothing and accept no
// dialog.
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <deque>
#include <memory>
#include <vector>

class QEvent;
class QKeyEvent;
class QMainWindow;
class QObject;
class QWindow;

using KeyClock = std::chrono::steady_clock;

// Keys pressed this close after the one before are one run...
inline constexpr std::chrono::milliseconds kScanKeyGap{30};
// ...and a run of this many keys is a scan (Shift counts: a scanner
// presses it for each capital).
inline constexpr int kScanRunKeys = 4;

// The runs of keys pressed in quick succession, by the time each came.
class KeyRuns {
 public:
  // A key pressed at `at`: true when its run is a scan.
  bool Pressed(KeyClock::time_point at);
  // By `now` no key came within the gap after the run's last one.
  bool Ended(KeyClock::time_point now) const { return keys_ == 0 || now - last_ > kScanKeyGap; }
  bool Scan() const { return keys_ >= kScanRunKeys; }
  void Reset() { keys_ = 0; }

 private:
  KeyClock::time_point last_{};
  int keys_ = 0;
};

// Holds each key the window system brings until its run is known (the gap
// after it): a person's keys then go on as they came, a little later, a
// scan's into the edit that takes scans or nowhere, and the window's status
// line then says where to scan. Keys with Alt, Ctrl or Meta are a person's.
class ScanKeyGate {
 public:
  explicit ScanKeyGate(QMainWindow& window);
  ~ScanKeyGate();
  ScanKeyGate(const ScanKeyGate&) = delete;
  ScanKeyGate& operator=(const ScanKeyGate&) = delete;

  // A key event the window system brought to `window`: true when the gate
  // took it (to hand on later, into a scan's edit, or to drop).
  bool Arrived(QWindow* window, QKeyEvent* key);

 private:
  struct HeldKey {
    QPointer<QWindow> to;
    std::unique_ptr<QKeyEvent> key;
  };
  void HandOnHeld();
  void ScanKey(QWindow* window, const QKeyEvent& key);
  void Deliver(QWindow* window, QKeyEvent& key);
  void Settle();

  QMainWindow& window_;
  KeyRuns runs_;
  std::deque<HeldKey> held_;
  std::vector<const QEvent*> delivering_;  // the gate's own, handed on now
  QTimer settle_;
  bool toldNowhere_ = false;  // of this run
};
