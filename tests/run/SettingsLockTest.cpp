// The settings lock as a state machine: who pressed, the password typed, the
// run flag and, for settings loads, MPVersion.
#include <gtest/gtest.h>

#include <optional>

#include "run/settings/SettingsLock.h"
#include "settings/LockPassword.h"

namespace {

enum class Applied { Nothing, Locked, Unlocked };

// Sorts a change list into one of three outcomes by comparing it whole with the two known lists. A
// list that matches neither fails the expectation but still returns Unlocked, because EXPECT_EQ
// does not stop the test.
Applied AppliedOf(const ControlChanges& apply) {
  if (apply.empty()) return Applied::Nothing;
  if (apply == LockedStateChanges()) return Applied::Locked;
  EXPECT_EQ(apply, UnlockedStateChanges());
  return Applied::Unlocked;
}

// One row holds the state before the event, the event itself and the expected outcome. An empty
// buttonDown means that the decision leaves the button as it is, which differs from setting it up
// or down.
struct Event {
  const char* name;
  bool unlocked;
  LockSender sender;
  bool executing;
  std::optional<std::string> typed;  // nothing: no box may open
  std::optional<uint8_t> loadWithMpVersion;  // a settings load before the re-apply
  // expected
  bool unlockedAfter;
  Applied applied;
  std::optional<bool> buttonDown;
};

constexpr auto Button = LockSender::Button, Other = LockSender::Other;
constexpr auto Locked = Applied::Locked, Unlocked = Applied::Unlocked, Nothing = Applied::Nothing;

TEST(SettingsLock, StateMachine) {
  const Event events[] = {
      {"click locks without a question", true, Button, false, std::nullopt, {}, false, Locked, true},
      {"right password unlocks", false, Button, false, "trevo", {}, true, Unlocked, false},
      {"wrong case refused", false, Button, false, "TREVO", {}, false, Nothing, true},
      {"leading blank refused", false, Button, false, " trevo", {}, false, Nothing, true},
      {"trailing blank refused", false, Button, false, "trevo ", {}, false, Nothing, true},
      {"cancel or empty refused", false, Button, false, "", {}, false, Nothing, true},
      {"click during a run undoes its flip (was up)", true, Button, true, std::nullopt, {}, true, Nothing, false},
      {"click during a run undoes its flip (was down)", false, Button, true, std::nullopt, {}, false, Nothing, true},
      {"re-apply during a run leaves the button alone", false, Other, true, std::nullopt, {}, false, Nothing, {}},
      {"re-apply unlocked keeps the button", true, Other, false, std::nullopt, {}, true, Unlocked, {}},
      {"re-apply locked presses the button", false, Other, false, std::nullopt, {}, false, Locked, true},
      {"load with MPVersion 0 keeps unlocked", true, Other, false, std::nullopt, 0, true, Unlocked, {}},
      {"load with MPVersion 1 locks", true, Other, false, std::nullopt, 1, false, Locked, true},
      {"load never unlocks", false, Other, false, std::nullopt, 0, false, Locked, true},
  };
  for (const Event& e : events) {
    SCOPED_TRACE(e.name);
    LockInputs in;
    in.unlocked = e.unlocked;
    // The load acts on the flag before the decision is made, so the re-apply already sees the new
    // state. It can take the unlocked state away but not give it: MPVersion 0 on a locked tool
    // stays locked.
    if (e.loadWithMpVersion) in.unlocked = settings::UnlockedAfterLoad(e.unlocked, *e.loadWithMpVersion);
    in.sender = e.sender;
    // At rest, down means locked. A click while unlocked therefore arrives with the button already
    // down, and a refusal must write the old position back, or the button would show the wrong
    // state.
    in.buttonDown = e.sender == Button ? e.unlocked : !e.unlocked;  // a click has flipped it
    in.executing = e.executing;
    in.storedHash = settings::kDefaultLockPasswordHash;
    // Counts how often the password is asked for. Rows without a typed text expect zero, which
    // proves that locking, re-applying and clicks during a run decide before any box opens.
    int boxes = 0;
    const LockOutcome out = DecideLockButtonClick(in, [&] {
      ++boxes;
      return e.typed.value_or("unexpected box");
    });
    EXPECT_EQ(boxes, e.typed ? 1 : 0);
    EXPECT_EQ(out.unlocked, e.unlockedAfter);
    EXPECT_EQ(AppliedOf(out.apply), e.applied);
    EXPECT_EQ(out.buttonDown, e.buttonDown);
    // The run flag is reported as the reason for re-applies as well as for clicks, while a wrong
    // password does not set it.
    EXPECT_EQ(out.refusedByRun, e.executing);
  }
}

TEST(SettingsLock, GovernedControls) {
  // Locked: menus and pages 1.. off, the sort-result page back on; "Main" and
  // the page-3 group boxes are not touched.
  const ControlChanges locked = LockedStateChanges();
  EXPECT_EQ(locked.front(), (ControlChange{"MainMenu", ControlProp::MenusEnabled, false}));
  EXPECT_EQ(locked[1], (ControlChange{kSettingPages, ControlProp::PagesFromEnabled, false, 1}));
  // The position matters: entry 1 switches off the pages from 1 upwards, so page 6 must be
  // switched on after it. In the opposite order the sort-result page would end up disabled.
  EXPECT_EQ(locked[3], (ControlChange{kSettingPages, ControlProp::PageEnabled, true, 6}));
  for (const ControlChange& c : locked) EXPECT_NE(c.name, "WWNGroupBox");
  const ControlChanges unlocked = UnlockedStateChanges();
  EXPECT_EQ(unlocked[1], (ControlChange{kSettingPages, ControlProp::PagesFromEnabled, true, 0}));
  EXPECT_EQ(unlocked.back(), (ControlChange{"Unbalance_GB", ControlProp::Enabled, true}));
}

TEST(SettingsLock, MalformedPasswordSettingKeepsTheToolLocked) {
  LockInputs in;
  in.unlocked = false;
  in.sender = LockSender::Button;
  in.storedHash = "trevo";  // a password in the clear is no hash
  // The typed text equals the stored setting character for character, so a plain string comparison
  // would unlock here. The outcome must stay locked and carry no control changes.
  const LockOutcome out = DecideLockButtonClick(in, [] { return std::string("trevo"); });
  EXPECT_FALSE(out.unlocked);
  EXPECT_TRUE(out.apply.empty());
}

}  // namespace
