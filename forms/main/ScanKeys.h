#pragma once
// Keys a barcode scanner types, told from a person's by when they were
// pressed: the window system's time stamp of each key, not when the program
// got to it (a busy program gets a scan's keys late and in heaps, a person's
// too). A scanner types its characters 1-25 ms apart and ends with Return
// (or Tab); a person's keys come 50 ms and more apart, two at times closer
// than 30 ms (a key rolled over onto the next), never four in a row. A
// scan's keys all go into the edit that takes scans (a port's SN or WWN
// edit, the barcode window's) and had the keyboard at its first key, or
// none of them anywhere: they press no button, start nothing and accept no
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
class TLabeledEdit;

// A key's time stamp: ms on the window system's clock.
using KeyStamp = unsigned long;

// Keys pressed this close after the one before are one run...
inline constexpr std::chrono::milliseconds kScanKeyGap{30};
// ...and a run of this many keys is a scan (Shift counts: a scanner
// presses it for each capital). A scan goes on with keys this close after
// its last one: a scanner's keys can come unevenly, and no person answers
// a scan that fast.
inline constexpr int kScanRunKeys = 4;
inline constexpr std::chrono::milliseconds kScanGoesOnGap{80};
// Return, Enter or Tab this soon after a scan's last key ends the scan: a
// scanner's closing key can lag, and nobody answers a scan that fast.
inline constexpr std::chrono::milliseconds kScanEndGap{250};

// The runs of keys pressed in quick succession, by their stamps. A stamp
// before the last one (the clock wrapped, or another clock's key) starts a
// run afresh.
class KeyRuns {
 public:
  // A key pressed at `at`: true when its run is a scan.
  bool Pressed(KeyStamp at);
  // A key pressed at `at` would begin a new run.
  bool Ended(KeyStamp at) const { return keys_ == 0 || !Within(at, Scan() ? kScanGoesOnGap : kScanKeyGap); }
  // A closing key pressed at `at` is the scan's last.
  bool Closes(KeyStamp at) const { return Scan() && Within(at, kScanEndGap); }
  bool Scan() const { return keys_ >= kScanRunKeys; }
  void Reset() { keys_ = 0; }

 private:
  bool Within(KeyStamp at, std::chrono::milliseconds gap) const {
    return at >= last_ && at - last_ <= static_cast<KeyStamp>(gap.count());
  }
  KeyStamp last_ = 0;
  int keys_ = 0;
};

// Holds each key the window system brings until its run is known: a later
// key's stamp says it, or, when none comes, the gap gone by with the window
// free to take keys. A person's keys then go on as they came, a little
// later; a scan's go to its edit or nowhere, and the window's status line
// (and a barcode window the scan reached) then says to scan again. Keys
// with Alt, Ctrl or Meta are a person's.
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
  void Hold(QWindow* window, const QKeyEvent& key);
  void HandOnHeld();
  void HeldToScan();
  void BeginRun(QWindow* window, KeyStamp at);
  void ScanKey(QWindow* window, const QKeyEvent& key);
  bool ScanOwns(const QKeyEvent& key);
  bool PressLost(const QKeyEvent& key);
  void TellNowhere(QWindow* window);
  void Deliver(QWindow* window, QKeyEvent& key);
  void Settle();

  QMainWindow& window_;
  KeyRuns runs_;
  std::deque<HeldKey> held_;
  std::vector<const QEvent*> delivering_;  // the gate's own, handed on now
  QTimer settle_;
  std::chrono::steady_clock::time_point settleDue_{};
  int settleLooks_ = 0;
  QPointer<TLabeledEdit> scanEdit_;  // of this run: where its scan goes
  std::vector<int> scanDown_;        // the scan's keys pressed, not yet let go
  std::vector<int> down_;            // every key pressed here, not yet let go
  bool lost_ = false;                // of this run: a key's press never came
  KeyStamp closedAt_ = 0;            // the last scan's closing key
  bool closed_ = false;
  bool toldNowhere_ = false;         // of this run
  QPointer<TLabeledEdit> toldEdit_;  // of this run
};
