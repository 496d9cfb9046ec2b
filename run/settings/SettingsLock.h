#pragma once
// The settings lock without widgets: what a press of the lock button, or a
// re-apply after a settings load, does to the lock state, the governed
// controls and the button. The window asks for the password only when this
// needs it, through the dialog service in password mode.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "run/settings/ControlChange.h"

enum class LockSender { Button, Other };

struct LockOutcome {
  bool unlocked = true;                // the new lock state
  ControlChanges apply;                // the governed controls, in order
  std::optional<bool> buttonDown;      // set without running the handler
  bool refusedByRun = false;           // "Execute Button is pressed"
  bool askedPassword = false;
};

struct LockInputs {
  bool unlocked = true;       // the present state
  LockSender sender = LockSender::Other;
  bool buttonDown = false;    // the button's state after the click's flip
  bool executing = false;     // a production run is active
  std::string storedHash;     // the LockPassword setting
};

// `askPassword` returns what was typed, "" on Cancel; called at most once.
LockOutcome DecideLockButtonClick(const LockInputs& in, const std::function<std::string()>& askPassword);

// The governed controls in each state.
ControlChanges LockedStateChanges();
ControlChanges UnlockedStateChanges();
