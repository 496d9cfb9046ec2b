#pragma once
// The test profile an outside controller program sends (message 0x729 on
// the profile socket): test-item switches, preformat mode, channel and CE
// maps, two ratios and the die map. A profile is checked whole before any
// of it is applied; a bad one is refused whole with one log line.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

inline constexpr uint32_t kScriptProfileMessage = 0x729;
inline constexpr size_t kScriptProfileMinBytes = 25;  // the fixed fields and at least the text's NUL
inline constexpr size_t kDieMapEntries = 32;

struct ScriptProfile {
  uint8_t FlashModule, BusInterface, FlashInterface, DramTest, Preformat, PreformatType, Download, RWTest,
      CheckTables, Channel, Bank;
  int32_t ReservedRatio, DefectRatio;
  uint8_t Enassign_CB;
  bool keepDieMap = true;
  std::string DieMap;             // as received, for the log
  std::vector<uint8_t> dieBytes;  // the parsed tokens, at most 32
};

struct ProfileCheck {
  std::optional<ScriptProfile> profile;
  std::string refusal;  // why the bytes are not a profile we apply
};

// Reads and checks the received bytes. The run flag and the settings-lock
// state are the caller's (see ApplyScriptProfile).
ProfileCheck ParseScriptProfile(const uint8_t* data, size_t size);

// The window's state that decides whether and how far a profile applies;
// after an applied profile the window derives the flash parameters again
// and refreshes its settings controls.
struct ProfileTarget {
  bool executing = false;   // a production run is active: refused
  bool settingsUnlocked = true;
  bool initDome = true;     // the map boxes follow the profile only when set
};

// Checks and applies one message. True when applied; a refusal logs one
// line and changes nothing.
bool ApplyScriptProfile(const uint8_t* data, size_t size, const ProfileTarget& target);

// The end of an applied profile: the flash parameters derived again from
// the selected part (a part no longer in the list is logged and left), then
// `showSettings` has every setting control show the record.
void RefreshAfterProfile(const std::function<void()>& showSettings);
