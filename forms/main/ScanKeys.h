#pragma once
// Keys a barcode scanner types, told from a person's by when they were
// pressed: the window system's time stamp of each key, not when the program
// got to it (a busy program gets a scan's keys late and in heaps, a person's
// too). A scanner types its characters 1-25 ms apart and ends with Return
// (or Tab); a person's keys come 50 ms and more apart, two at times closer
// than 30 ms (a key rolled over onto the next), never four in a row; a
// scanner lets each key go before it presses the next (a busy machine may
// stamp its holds long), a person's key among its keys is pressed while one
// of them is down or held over its next press. A scan's keys all
// go into the edit that takes scans (a port's SN or WWN edit, the barcode
// window's) and had the keyboard at its first key, whole, or none of them
// anywhere: they press no button, start nothing and accept no dialog.
#include <QPointer>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QEvent;
class QKeyEvent;
class QLineEdit;
class QMainWindow;
class QObject;
class QWidget;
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
// A person needs about this long to read the status line after a scan
// the gate refused or spoilt and to act on it: a key pressed sooner is the
// scan's (its Return a stalled window system held back, a repeat) and
// presses nothing. One second: a person's reaction to a line of text is
// slower, a scanner's lagging closing key far faster.
inline constexpr std::chrono::milliseconds kScanReadTime{1000};
// A stall of the window system can split a scan this long (500 ms, a key's
// gap on top): keys let go as a scanner lets them go, typed into an edit
// that takes scans, stay one with a scan that follows them this soon.
inline constexpr std::chrono::milliseconds kScanSplitGap{600};
// A scanner lets each key go within a few ms of pressing it, before it
// presses the next; a person holds a key tens of ms. A busy window system
// stamps a scan's keys up to about 110 ms apart, but its press and release
// alike, so keys let go this soon, none held over the next, are a scan's
// when this many (kScanRunKeys, Shift not counted: it is held over its
// capital) come in a row, each within kScanTapGap of the key before.
inline constexpr std::chrono::milliseconds kScanKeyHold{20};
inline constexpr std::chrono::milliseconds kScanTapGap{200};

// A key the window system repeats: it repeats a key held down as a release
// and a press stamped the same ms, and only once the key has been down its
// repeat delay (KeyRepeatDelay). A busy window system may stamp a scanner's
// release and its next press of the same key with one ms, after a hold
// stamped longer than the scanner held it; a key down less than the repeat
// delay cannot have repeated, so that press is the scanner's next.
// The window system's delay before it repeats a held key: X's own setting
// where the program runs on X11 (read once), else X's default, 660 ms.
std::chrono::milliseconds KeyRepeatDelay();
class KeysDown {
 public:
  enum class Press { First, Repeat };
  // `key` pressed at `at` (`saidRepeat`: Qt took it for a repeat, as it does
  // for any press stamped with the release before it).
  Press Pressed(KeyStamp at, int key, bool saidRepeat);
  // `key` let go at `at`: false when its press never came here.
  bool Released(KeyStamp at, int key);
  // The key down now (or the one just let go) was pressed in a scan; a
  // repeat tells it.
  void PressedInScan(int key);
  // The last press repeated a key pressed in a scan.
  bool RepeatsScanKey() const { return repeatOfScan_; }
  bool IsDown(int key) const {
    return std::any_of(down_.begin(), down_.end(), [key](const Down& d) { return d.key == key; });
  }
  // The last key let go had been down long enough for the window system
  // to repeat it.
  bool ReleasedAfterHold() const {
    return released_ && !(releasedAt_ >= released_->at &&
                          releasedAt_ - released_->at < static_cast<KeyStamp>(KeyRepeatDelay().count()));
  }

 private:
  struct Down {
    int key;
    KeyStamp at;  // its first press
    bool scan;
  };
  std::vector<Down> down_;
  std::optional<Down> released_;  // the key let go last, when no key came since
  KeyStamp releasedAt_ = 0;
  bool repeatOfScan_ = false;  // of the last press
};

// A key event as the window system delivered it to the program, before Qt
// hands it to a window or drops it (as it drops the keys that come while a
// window opens and none has the keyboard, or for a window a modal one
// blocks).
struct WindowSystemKey {
  bool press = true;
  unsigned code = 0;  // the window system's key code: QKeyEvent::nativeScanCode
  KeyStamp at = 0;
  bool operator==(const WindowSystemKey&) const = default;
};

// Tells the scan gates of a key event the window system delivered: the
// native event filter (forms/main/WindowSystemKeys) calls it before Qt
// handles the event; tests hand that filter the events a window system
// would.
void WindowSystemKeyCame(const WindowSystemKey& key);

// The runs of keys pressed in quick succession, by their stamps, and the
// runs of keys let go as a scanner lets them go. A stamp before the last
// one (the clock wrapped, or another clock's key) starts a run afresh.
class KeyRuns {
 public:
  // A key pressed at `at` (Shift, `shift`): true when its run is a scan.
  bool Pressed(KeyStamp at, int key = 0, bool shift = false);
  // `key` let go at `at`: true when its run is a scan.
  bool Released(KeyStamp at, int key);
  // A key pressed at `at` would begin a new run.
  bool Ended(KeyStamp at) const {
    return keys_ == 0 || !(Within(at, scan_ ? kScanGoesOnGap : kScanKeyGap) || TapsGoOn(at));
  }
  // A closing key pressed at `at` is the scan's last.
  bool Closes(KeyStamp at) const { return scan_ && Within(at, kScanEndGap); }
  bool Scan() const { return scan_; }
  // The last key was let go as a scanner lets keys go, and its run may go
  // on with keys as far apart as a busy window system stamps a scan's.
  bool Tapping() const { return taps_ > 0 && tapKey_ == 0; }
  void Reset() { keys_ = 0, fast_ = 0, taps_ = 0, tapKey_ = 0, scan_ = false; }
  // The run is a scan's, going on from `at` as a scan does.
  void GoOnAsScan(KeyStamp at) {
    keys_ = std::max(keys_, 1);
    last_ = at;
    scan_ = true;
  }

 private:
  bool Within(KeyStamp at, std::chrono::milliseconds gap) const {
    return at >= last_ && at - last_ <= static_cast<KeyStamp>(gap.count());
  }
  bool TapsGoOn(KeyStamp at) const { return Tapping() && Within(at, kScanTapGap); }
  KeyStamp last_ = 0;
  int keys_ = 0;         // of the run
  int fast_ = 0;         // in a row, each within kScanKeyGap of the one before
  int taps_ = 0;         // in a row, each let go within kScanKeyHold
  int tapKey_ = 0;       // the last key pressed, not yet let go (not Shift)
  KeyStamp tapAt_ = 0;   // when it was pressed
  bool scan_ = false;    // of the run
};

// The window clears or refills the edits that take scans (Refresh, a
// rescan): a scan not yet ended is spoilt at once and told.
void ScanEditsRefilled();
// The window reads the port edits for a run (START): a scan not yet ended
// is spoilt at once, what it typed taken back, and told, so the run finds
// them as they were before it.
void ScanEditsRead();

// When the window system brought `event` to the program: a key the gate
// held is handled later than it came, and was pressed by then. Now for
// any other event.
std::chrono::steady_clock::time_point KeyCameAt(const QEvent& event);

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
  // A key event the window system delivered, which Qt may yet bring to a
  // window or drop.
  void Came(const WindowSystemKey& key);
  // The window cleared or refilled its edits that take scans.
  void EditsRefilled();
  // The window reads its edits that take scans.
  void EditsRead();

 private:
  struct HeldKey {
    QPointer<QWindow> to;
    std::unique_ptr<QKeyEvent> key;
    std::chrono::steady_clock::time_point came;
  };
  enum class KeyKind { Plain, Repeat, PressLost };
  bool Arrive(QWindow* window, QKeyEvent* key);
  KeyKind Classify(const QKeyEvent& key);
  bool Take(QWindow* window, const QKeyEvent& key, KeyKind kind);
  void PassOn(QWindow* window, QKeyEvent& key);
  void TakeDropped(QWindow* window, const QKeyEvent& key);
  void Dropped(QWindow* window, const WindowSystemKey& key);
  void DropCame(QWindow* window, std::deque<WindowSystemKey>::iterator end);
  void LookForDropped(const WindowSystemKey& key);
  void RepeatInScan(QWindow* window, const QKeyEvent& key, KeyStamp at);
  // Why a scan could not be taken whole, as a window whose edit it reached
  // says it: begun before the window could take it (the default), a key
  // pressed over its keys, a key of it repeated, an Alt, Ctrl or Meta chord,
  // or cut off (its edit disabled or refilled, a window opened).
  enum class Refusal { TooSoon, KeyOver, Repeated, Chord, Cut };
  void Refused(Refusal why);
  void ScanKeyPressed(const QKeyEvent& key);
  void Close(QWindow* window, const QKeyEvent& key);
  void ClosingMet(bool press, bool itsRelease, KeyStamp at);
  void DeliberateInScan(QWindow* window, KeyStamp at);
  bool PassOnDeliberate(QWindow* window, const QKeyEvent& key);
  bool ScanOpen(KeyStamp at) const;
  bool NotWhole(const QKeyEvent& key) const;
  void WatchEdit();
  void Hold(QWindow* window, const QKeyEvent& key);
  void WaitFor(std::chrono::milliseconds gap);
  bool ReleaseMadeScan(QWindow* window, const QKeyEvent& key, KeyStamp at);
  void HandOnHeld();
  void HeldToScan();
  void BeginRun(QWindow* window, KeyStamp at);
  void ScanKey(QWindow* window, const QKeyEvent& key);
  void Spoil(bool takeBack = true);
  bool ScanNotEnded() const;
  void SpoilNotEnded(bool takeBack);
  void TellNowhere(QWindow* window, const char* why);
  void TellUntold(QWindow* window);
  void ShowTold(const QString& text);
  QString PlaceNote() const;
  void Landed();
  void Deliver(const HeldKey& held);
  bool HeadElsewhere(QWindow* window, KeyStamp at) const;
  void Settle();

  // What an edit shows: its text, cursor and selection.
  struct EditState {
    QString text;
    int cursor = 0;
    int selectionStart = -1;
    int selectionLength = 0;
    bool operator==(const EditState&) const = default;
  };
  // The keys the gate last put into an edit that takes scans, as far back
  // as one scan may reach: a stall of the window system can split a scan
  // into runs, the first of them handed on as a person's keys, and a scan
  // spoilt in a later run takes them all back.
  struct EditTrail {
    QPointer<TLabeledEdit> edit;
    EditState from;        // the edit before the first of them
    EditState left;        // after the last
    KeyStamp at = 0;       // the last one's stamp (its press, or its release)
    int key = 0;           // the last one pressed
    bool keyDown = false;  // and not let go yet
    bool scan = false;     // a scan's keys are among them
    bool lastScan = false; // the last was a scan's
    bool tapped = true;    // each key (Shift aside) let go as a scanner lets it go
    int tapKey = 0;        // the last such key pressed, not yet let go
    KeyStamp tapAt = 0;    // when
    bool tapScan = false;  // it was a scan's: only a stall holds it down
    bool repeated = false; // a key on it was held until the window system repeated it
    std::vector<QPointer<QWidget>> opened;  // windows their handlers opened (a box)
  };
  // An edit to put back as it was.
  struct PutBack {
    QPointer<TLabeledEdit> edit;
    EditState state;
  };
  // The presses handed on as a person's to no edit that takes scans, the
  // last ones in a row each let go at once and close after the one before:
  // a head a stall split off a scan, which nothing can take back.
  struct HandedOn {
    int count = 0;
    int key = 0;           // the last one, while down
    KeyStamp at = 0;       // its press, then its release
    bool tapped = false;   // it was let go at once
  };
  static EditState StateOf(const QLineEdit& edit);
  static void Restore(QLineEdit& edit, const EditState& state);
  bool TrailGoesOn(TLabeledEdit& edit, KeyStamp at, bool scan) const;
  bool TrailOfRun() const;
  void IntoEdit(TLabeledEdit& edit, const QKeyEvent& key, bool scan, const std::function<void()>& send);
  void KeyLetGo(QWindow* window, const QKeyEvent& key);
  void TrailLetGo(int key, KeyStamp at);
  bool TrailTapped(KeyStamp at) const;
  bool ScanTrailTapped(KeyStamp at) const;
  void GiveKeyboardBack(TLabeledEdit* edit);
  void TakeBack(const PutBack& back);
  void CloseOpened();
  void WindowShown(QWidget& window);
  bool Quiet(const QKeyEvent& key) const;
  void QuietKeyDropped(KeyStamp at);
  bool RepeatOnTrail(QWindow* window, const QKeyEvent& key);
  void HandedOnPress(const QKeyEvent& key);
  QString NowhereText(const char* why) const;

  QMainWindow& window_;
  KeyRuns runs_;
  std::deque<HeldKey> held_;
  HeldKey closing_;                  // a scan's closing key, until it is let go
  QTimer settle_;
  std::chrono::steady_clock::time_point settleDue_{};
  int settleLooks_ = 0;
  QPointer<TLabeledEdit> scanEdit_;  // of this run: where its scan goes
  QPointer<QWidget> scanFocus_;      // of this run: what has the keyboard after its last key
  QPointer<QWidget> putFocus_;       // of this run: where the operator put the keyboard since
  QPointer<QWindow> runWindow_;      // of this run: where its first key came
  bool spoiled_ = false;             // of this run: scanEdit_ lost some of it
  QPointer<QWindow> scanWindow_;     // where the last scan's last key came
  KeyStamp scanAt_ = 0;              // when
  struct ScanKeyDown {
    int key;
    KeyStamp at;
  };
  std::vector<ScanKeyDown> scanDown_;  // the scan's keys pressed, not yet let go
  std::chrono::steady_clock::time_point scanCame_{};  // the scan's last key, on this clock
  bool namePlace_ = true;            // the status line names the edit the keyboard is on
  KeysDown keysDown_;                // every key pressed here, not yet let go
  std::deque<WindowSystemKey> came_; // delivered, not yet brought to a window
  bool lost_ = false;                // of this run: a key's press never came
  bool repeated_ = false;            // the last scan: a key of it was repeated
  QMetaObject::Connection editWatch_;  // of this run: scanEdit_'s text
  bool typing_ = false;              // the gate changes scanEdit_'s text now
  bool editChanged_ = false;         // of this run: scanEdit_'s text changed
                                     // by other hands (a rescan's clear)
  KeyStamp closedAt_ = 0;            // the last scan's closing key
  bool closed_ = false;
  bool closedInEdit_ = false;        // its keys all went into its edit
  EditTrail trail_;
  bool trailInRun_ = false;          // of this run: it put keys into trail_
  KeyStamp runAt_ = 0;               // of this run: its first key
  bool toldNowhere_ = false;         // of this run
  Refusal refusal_ = Refusal::TooSoon;  // of this run
  bool untold_ = false;              // a spoil took back what no status line told
  QPointer<TLabeledEdit> toldEdit_;  // of this run
  bool quiet_ = false;               // the last scan was refused or spoilt...
  KeyStamp quietFrom_ = 0;           // ...its last key then: kScanReadTime on
  bool toldQuiet_ = false;           // a key dropped for it was told
  QString told_;                     // what the status line last said of a scan
  QString shown_;                    // the status line's text the gate last set
  HandedOn handedOn_;
  QPointer<QWindow> handedTo_;       // where the last press handed on went
  bool openedUnder_ = false;         // of this run: begun at a window that opened under a scan
  int sending_ = 0;                  // keys the gate is putting into an edit now,
                                     // their handlers running (a box of theirs open)
  std::vector<QPointer<QWidget>> opening_;  // windows shown meanwhile
  PutBack backAfterKey_;             // a spoil's, once the key in the edit returns
  QString closedNote_;               // the windows a spoil closed, not yet told
  std::unique_ptr<QObject> showWatch_;
  std::unique_ptr<QObject> tipWatch_;  // keeps the note on the status line past a menu
};
