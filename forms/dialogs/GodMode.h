#pragma once
// God Mode, the hidden engineering mode: off at every start, switched on
// only by the About window's gesture and never off again. The keyboard
// state the gesture reads is an interface, so tests say whether Ctrl is
// down.
#include <atomic>
#include <cstdint>

class QMainWindow;

// God Mode is on (process-wide; the About window sets it, the test list and
// the About window read it).
extern std::atomic<uint8_t> g_bGodMode;

class KeyboardState {
 public:
  virtual ~KeyboardState() = default;
  // Ctrl is held at this moment (the keyboard's state, not an event's).
  virtual bool CtrlDown() const = 0;
};
// The installed state (never null); nullptr restores the system's.
KeyboardState& Keyboard();
void SetKeyboardState(KeyboardState* state);

// The gesture's steps after the flag: the caption's suffix, the welcome
// message, then the Tools items N4, JumptoLoader and LoadGDP and the speed
// buttons T 1 to T 4 shown. False, and nothing done, when God Mode was on
// already or Ctrl is not down.
bool EnterGodMode(QMainWindow* main);
