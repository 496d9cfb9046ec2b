/*
 * Works out what a lock button press or a re-apply leads to, and returns it for the caller to
 * carry out. The tests run in a fixed order: a production run refuses first, a re-apply then
 * repeats the changes of the present state, and a press toggles that state, with a password needed
 * only to unlock. The change lists are ordered, since a later entry can refine an earlier one.
 */
#include "run/settings/SettingsLock.h"
#include "run/settings/SettingPageIndex.h"

#include "base/Logger.h"
#include "settings/LockPassword.h"

namespace {

ControlChange Enabled(const char* name, bool on) { return {name, ControlProp::Enabled, on}; }
ControlChange Page(int page, bool on) { return {kSettingPages, ControlProp::PageEnabled, on, page}; }


}  // namespace

// The sort result page is turned on after the change that covers many pages, so its entry has to
// stay behind that one.
ControlChanges LockedStateChanges() {
  return {{"MainMenu", ControlProp::MenusEnabled, false},
          {kSettingPages, ControlProp::PagesFromEnabled, false, 1},
          Enabled("FlashAutoDetectButton", false),
          Page(kSortResultPage, true),
          Enabled("FlashVendorComboBox", false),
          Enabled("FlashTypeComboBox", false),
          Enabled("SelectTMCType_CB", false)};
}

ControlChanges UnlockedStateChanges() {
  ControlChanges changes{{"MainMenu", ControlProp::MenusEnabled, true},
                         {kSettingPages, ControlProp::PagesFromEnabled, true, 0}};
  for (const char* name : {"FlashAutoDetectButton", "FlashVendorComboBox", "FlashTypeComboBox", "SelectTMCType_CB"})
    changes.push_back(Enabled(name, true));
  changes.push_back(Page(kSortResultPage, true));
  for (const char* name : {"CommonGroupBox", "GroupBox5", "WWNGroupBox", "IDEMAGroupBox", "Unbalance_GB"})
    changes.push_back(Enabled(name, true));
  return changes;
}

LockOutcome DecideLockButtonClick(const LockInputs& in, const std::function<std::string()>& askPassword) {
  MptDbgPrint("######### - Execute Lock Button\n");
  LockOutcome out;
  out.unlocked = in.unlocked;
  const bool byButton = in.sender == LockSender::Button;
  if (in.executing) {
    // Only a click flipped the button; a re-apply leaves it as it is.
    if (byButton) out.buttonDown = !in.buttonDown;
    out.refusedByRun = true;
    MptDbgPrint("######### - Execute Button is pressed\n");
    return out;
  }
  if (in.unlocked && !byButton) {
    out.apply = UnlockedStateChanges();
    return out;
  }
  // A press while unlocked locks without asking; a re-apply while locked also comes here and stays
  // locked.
  if (in.unlocked || !byButton) {
    out.apply = LockedStateChanges();
    out.unlocked = false;
  } else {
    out.askedPassword = true;
    // Cancel gives empty text, which takes the same path as a typed password.
    const std::string typed = askPassword ? askPassword() : std::string();
    if (!settings::IsWellFormedLockPasswordHash(in.storedHash))
      MptDbgPrint("######### - the LockPassword setting is not a password hash: the tool stays locked\n");
    else if (settings::CheckLockPassword(typed, in.storedHash)) {
      out.apply = UnlockedStateChanges();
      out.unlocked = true;
    }
  }
  // Down shows locked, so after a wrong password the button that the click released goes down
  // again.
  out.buttonDown = !out.unlocked;
  return out;
}
