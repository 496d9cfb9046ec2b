/*
 * Turns a received byte record into changes of the global settings in two stages. Parsing copies
 * the bytes into a ScriptProfile and checks them without writing any setting; applying runs only
 * on a parsed profile and then writes AP_INIState field by field. Fields holding a keep value
 * leave their setting alone. The refresh is a separate last step for the caller, because applying
 * does not call it.
 */
#include "run/production/ScriptProfile.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/Logger.h"
#include "run/production/PanelArrays.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"

namespace {

// A byte of 255 or an integer of -1 means that the sender leaves that setting as it is, so neither
// can be sent as a real value.
constexpr uint8_t kKeepByte = 255;
constexpr int32_t kKeepInt = -1;
constexpr size_t kDieMapOffset = 24;
// Eight hex digits reach at most FFFFFFFF, which fits an unsigned long, so std::stoul cannot throw
// for range.
constexpr size_t kMaxTokenDigits = 8;  // a 32-bit number, as the record's integers
constexpr int kChannels = 4, kChipEnables = 8;

// Test-item rows the profile switches.
enum ItemRow { kFlashModule = 1, kBusInterface = 3, kFlashInterface = 4, kDramTest = 5, kPreformat = 9,
               kDownload = 10, kRWTest = 12, kCheckTables = 13 };

// Builds the value from little-endian bytes whatever the host's order or the alignment of `at`.
// The memcpy keeps the bit pattern, so FF FF FF FF becomes -1, the keep value.
int32_t ReadInt32(const uint8_t* at) {
  uint32_t v = at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
  int32_t out;
  std::memcpy(&out, &v, sizeof out);
  return out;
}

// "1F,2,,3": hexadecimal tokens without a prefix; runs of commas are one.
bool ParseDieMap(const std::string& text, std::vector<uint8_t>& bytes, std::string& refusal) {
  size_t at = 0;
  // `<=` gives empty text one pass with an empty token. After the last token `at` is size + 1,
  // which ends the loop, so empty text succeeds with no bytes.
  while (at <= text.size()) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    const std::string token = text.substr(at, comma - at);
    at = comma + 1;
    if (token.empty()) continue;
    if (token.size() > kMaxTokenDigits || !std::all_of(token.begin(), token.end(), [](unsigned char c) { return std::isxdigit(c); })) {
      refusal = "DieMap token \"" + token + "\" is not a hexadecimal number";
      return false;
    }
    // Tested after empty tokens are skipped, so extra commas do not count towards the 32.
    if (bytes.size() == kDieMapEntries) {
      refusal = "DieMap has more than 32 entries";
      return false;
    }
    // Only the low byte is kept: the token "1FF" is stored as FF.
    bytes.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16) & 0xFF));
  }
  return true;
}

void LogProfile(const ScriptProfile& p) {
  struct Line { const char* name; int value; };
  const Line lines[] = {{"FlashModule", p.FlashModule}, {"BusInterface", p.BusInterface},
                        {"FlashInterface", p.FlashInterface}, {"DramTest", p.DramTest}, {"Preformat", p.Preformat},
                        {"PreformatType", p.PreformatType}, {"Download", p.Download}, {"RWTest", p.RWTest},
                        {"CheckTables", p.CheckTables}, {"Channel", p.Channel}, {"Bank", p.Bank},
                        {"ReservedRatio", p.ReservedRatio}, {"DefectRatio", p.DefectRatio},
                        {"Enassign_CB", p.Enassign_CB}};
  for (const Line& l : lines) MptDbgPrint("######### - m_ScriptProfile.%s %d\n", l.name, l.value);
  MptDbgPrint("######### - m_ScriptProfile.DieMap %s\n", p.DieMap.c_str());
}

void SetIfGiven(uint8_t value, uint8_t& field) {
  if (value != kKeepByte) field = value;
}

void ApplyPreformatType(uint8_t type) {
  if (type == kKeepByte) return;
  // All four flags are cleared first so that at most one is set afterwards. Type 1, or another
  // value without a line below, leaves all four at 0.
  AP_INIState.enEarlyBad = AP_INIState.enEraseReBuildBad = AP_INIState.enInheritRDT = AP_INIState.enInheritSORTING = 0;
  if (type == 0) AP_INIState.enEarlyBad = 1;
  if (type == 2) AP_INIState.enEraseReBuildBad = 1;
  if (type == 3) AP_INIState.enInheritRDT = 1;
  if (type == 4) AP_INIState.enInheritSORTING = 1;
}

// The map boxes follow the flags only once the window is ready; before
// that the refresh sets the boxes back from the unchanged flags.
void ApplyMaps(const ScriptProfile& p) {
  // Channels are switched on from 0 upwards: 2 gives 1, 1, 0, 0, and a value above 4 simply turns
  // all four on.
  if (p.Channel != kKeepByte)
    for (int c = 0; c < kChannels; ++c) AP_INIState.bCHMP_CB[c] = c < p.Channel ? 1 : 0;
  if (p.Bank != kKeepByte) {
    // Bank is a count of FwBankSet entries, not a chip enable number: Bank 2 with entries 0 and 4
    // switches on CE 0 and CE 4. The indexes are not checked here, because ParseScriptProfile has
    // already refused a Bank above 8 and entries of 8 or more.
    for (int n = 1; n < kChipEnables; ++n) AP_INIState.bCEMP_CB[n] = 0;  // CE 0 keeps its state
    for (int j = 0; j < p.Bank; ++j) AP_INIState.bCEMP_CB[AP_INIState.FwBankSet[j]] = 1;
  }
}

}  // namespace

ProfileCheck ParseScriptProfile(const uint8_t* data, size_t size) {
  ProfileCheck check;
  // This check must come first: it makes the fixed offsets below readable and keeps `size -
  // kDieMapOffset` from going below 1.
  if (!data || size < kScriptProfileMinBytes) {
    check.refusal = "profile of " + std::to_string(size) + " bytes is too short";
    return check;
  }
  // The search is bounded by the message size, so the C-string assign below cannot read past the
  // received bytes.
  const void* nul = std::memchr(data + kDieMapOffset, 0, size - kDieMapOffset);
  if (!nul) {
    check.refusal = "profile DieMap text is not terminated";
    return check;
  }
  ScriptProfile p{};
  uint8_t* bytes[] = {&p.FlashModule, &p.BusInterface, &p.FlashInterface, &p.DramTest, &p.Preformat, &p.PreformatType,
                      &p.Download, &p.RWTest, &p.CheckTables, &p.Channel, &p.Bank};
  for (size_t i = 0; i < std::size(bytes); ++i) *bytes[i] = data[i];
  p.ReservedRatio = ReadInt32(data + 12);
  p.DefectRatio = ReadInt32(data + 16);
  p.Enassign_CB = data[20];
  p.DieMap.assign(reinterpret_cast<const char*>(data + kDieMapOffset));
  // "N/A" skips the token parse and leaves `dieBytes` empty, which is what makes
  // ApplyScriptProfile keep the current die map.
  p.keepDieMap = p.DieMap == "N/A";
  // On refusal `check.profile` is still unset, and that is how the caller tells a refusal from a
  // usable profile.
  if (!p.keepDieMap && !ParseDieMap(p.DieMap, p.dieBytes, check.refusal)) return check;
  if (p.Bank != kKeepByte) {
    if (p.Bank > kChipEnables) {
      check.refusal = "profile Bank " + std::to_string(p.Bank) + " is above 8";
      return check;
    }
    // Only the entries that Bank will use are checked; a bad entry beyond them does not matter to
    // this profile.
    for (int j = 0; j < p.Bank; ++j)
      if (AP_INIState.FwBankSet[j] >= kChipEnables) {
        check.refusal = "FwBankSet" + std::to_string(j) + " names no chip enable";
        return check;
      }
  }
  check.profile = std::move(p);
  return check;
}

bool ApplyScriptProfile(const uint8_t* data, size_t size, const ProfileTarget& target) {
  if (target.executing) {
    MptDbgPrint("######### - ScriptProfile refused: a run is active\n");
    return false;
  }
  // The last step that can refuse. From here on settings are written, so a new check belongs
  // before this point or in the parse.
  ProfileCheck check = ParseScriptProfile(data, size);
  if (!check.profile) {
    MptDbgPrint("######### - ScriptProfile refused: %s\n", check.refusal.c_str());
    return false;
  }
  const ScriptProfile& p = *check.profile;
  // The settings lock does not hold a profile back; say so in the log.
  if (!target.settingsUnlocked) MptDbgPrint("######### - ScriptProfile applied while the settings are locked\n");
  LogProfile(p);
  SetIfGiven(p.FlashModule, AP_INIState.enTestItemIndex[kFlashModule]);
  SetIfGiven(p.BusInterface, AP_INIState.enTestItemIndex[kBusInterface]);
  SetIfGiven(p.FlashInterface, AP_INIState.enTestItemIndex[kFlashInterface]);
  SetIfGiven(p.DramTest, AP_INIState.enTestItemIndex[kDramTest]);
  SetIfGiven(p.Preformat, AP_INIState.enTestItemIndex[kPreformat]);
  ApplyPreformatType(p.PreformatType);
  SetIfGiven(p.Download, AP_INIState.enTestItemIndex[kDownload]);
  SetIfGiven(p.RWTest, AP_INIState.enTestItemIndex[kRWTest]);
  SetIfGiven(p.CheckTables, AP_INIState.enTestItemIndex[kCheckTables]);
  if (target.initDome) ApplyMaps(p);
  // The ratios travel as 32-bit integers but are stored in 16 bits, so only the low half is taken.
  if (p.ReservedRatio != kKeepInt) AP_INIState.ResRatio = static_cast<uint16_t>(p.ReservedRatio & 0xFFFF);
  if (p.DefectRatio != kKeepInt) AP_INIState.DefRatio = static_cast<uint16_t>(p.DefectRatio & 0xFFFF);
  SetIfGiven(p.Enassign_CB, AP_INIState.Enassign_CB);
  if (!p.dieBytes.empty()) {  // entries after the last token keep their values
    // The new bytes are laid over a copy of the current map: three tokens replace entries 0 to 2
    // and leave 3 to 31. The parse's limit of 32 tokens keeps the second copy inside the buffer.
    uint8_t dieMap[kDieMapEntries];
    std::memcpy(dieMap, AP_INIState.bDieMapLocation, sizeof dieMap);
    std::memcpy(dieMap, p.dieBytes.data(), p.dieBytes.size());
    std::memcpy(AP_INIState.bDieMapLocation, dieMap, sizeof dieMap);
  }
  return true;
}

void RefreshAfterProfile(const std::function<void()>& showSettings) {
  const std::string part = std::string(FieldText(AP_INIState.FlashUniName));
  // The part is selected before the controls are refreshed, so they show the settings as they
  // stand after it. A failed selection is only logged and the refresh still runs.
  if (const FlashPartResult selected = SelectFlashPartByName(part, AP_INIState); !selected)
    MptDbgPrint("######### - profile: flash part %s not applied: %s\n", part.c_str(), selected.error.c_str());
  if (showSettings) showSettings();
}
