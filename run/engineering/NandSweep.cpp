/*
 * Decodes the record a timing sweep leaves, judges it lane by lane and carries its best settings
 * into the timing set and TMC.ini. ParseNandSweepResult yields the result, and either evaluation
 * turns it into a view whose flags and widths the two label functions read. Lanes 0-3 stand for
 * DQSI and 4-7 for DQSO throughout. ApplySweepToTimingSet changes AP_FwSet in memory only, and
 * SaveSweepToTmcIni writes whatever words it finds there, so a sweep reaches the file only when it
 * is applied before the save.
 */
#include "run/engineering/NandSweep.h"

#include <cstdio>

#include "base/Logger.h"
#include "base/ReportText.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "platform/TrustedPath.h"
#include "settings/FwSet.h"
#include "settings/ProfileIni.h"
#include "settings/TmcDram.h"

namespace {

// The interface code is the index here, so the order of the entries must not change; different
// codes may share a name, as 0 and 4 do.
constexpr const char* kInterfaceNames[] = {
    "Legacy",           "Toggle 2.0",           "ONFI 2.X",   "Legacy to Toggle 1.0", "Legacy",   "Legacy to Toggle 1.0",
    "Toggle 2.0",       "Toggle 1.0",           "ONFI 3.0",   "Legacy to Toggle 2.0", "ONFI 4.0",
};
constexpr uint32_t kKeptDelayBits = 0x00FFFF00;
constexpr uint8_t kCurrentSettingMask = 0x0F;

// Both ends count: 0x03 ~ 0x0A is 8 settings wide, and a window of 0 ~ 0 still has a width of 1.
int Width(const uint8_t (&window)[2]) { return window[1] - window[0] + 1; }
bool SpansEverySetting(const uint8_t (&window)[2]) { return window[0] == 0 && window[1] == kSweepFullWidth - 1; }
bool Outside(uint8_t setting, const uint8_t (&window)[2]) { return setting < window[0] || setting > window[1]; }

// Channel 0 goes into the lowest byte, the order in which FarFromReference takes a reference
// apart: 08, 09, 0A, 0B give 0x0B0A0908.
uint32_t PackBytes(const std::array<uint8_t, kSweepChannels>& bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

std::string SummaryText(const NandSweepResult& r) {
  std::string text = FormatText("DQSI is 0x%08X\r\nDQSO is 0x%08X\r\n \r\nSafe DQSI range:\r\n", PackBytes(r.bBestDQSI),
                            PackBytes(r.bBestDQSO));
  for (int c = 0; c < kSweepChannels; ++c)
    text += FormatText("CH %d is 0x%02X ~ 0x%02X,%d\r\n", c, r.bSafeDQSI[c][0], r.bSafeDQSI[c][1], Width(r.bSafeDQSI[c]));
  text += " \r\nSafe DQSO range:\r\n";
  for (int c = 0; c < kSweepChannels; ++c)
    text += FormatText("CH %d is 0x%02X ~ 0x%02X,%d\r\n", c, r.bSafeDQSO[c][0], r.bSafeDQSO[c][1], Width(r.bSafeDQSO[c]));
  return text;
}

}  // namespace

// The pointer must lead to 25 readable bytes: the highest index used is 18 + 2 * 3 = 24. Each
// window is a pair of lowest and highest setting, the DQSI pairs from byte 9 and the DQSO pairs
// from byte 17.
NandSweepResult ParseNandSweepResult(const uint8_t* bytes) {
  NandSweepResult r;
  r.bInterface = bytes[0];
  for (int c = 0; c < kSweepChannels; ++c) {
    r.bBestDQSI[c] = bytes[1 + c];
    r.bBestDQSO[c] = bytes[5 + c];
    r.bSafeDQSI[c][0] = bytes[9 + 2 * c];
    r.bSafeDQSI[c][1] = bytes[10 + 2 * c];
    r.bSafeDQSO[c][0] = bytes[17 + 2 * c];
    r.bSafeDQSO[c][1] = bytes[18 + 2 * c];
  }
  return r;
}

void LogNandSweepResult(const NandSweepResult& r) {
  MptDbgPrint("######### - pNandSweepResult.bInterface is 0x%02X\n", r.bInterface);
  for (int c = 0; c < kSweepChannels; ++c) MptDbgPrint("######### - pNandSweepResult.bBestDQSI[%d] is 0x%02X\n", c, r.bBestDQSI[c]);
  for (int c = 0; c < kSweepChannels; ++c) MptDbgPrint("######### - pNandSweepResult.bBestDQSO[%d] is 0x%02X\n", c, r.bBestDQSO[c]);
  for (int c = 0; c < kSweepChannels; ++c)
    for (int e = 0; e < 2; ++e)
      MptDbgPrint("######### - pNandSweepResult.bSafeDQSI[%d][%d] is 0x%02X\n", c, e, r.bSafeDQSI[c][e]);
  for (int c = 0; c < kSweepChannels; ++c)
    for (int e = 0; e < 2; ++e)
      MptDbgPrint("######### - pNandSweepResult.bSafeDQSO[%d][%d] is 0x%02X\n", c, e, r.bSafeDQSO[c][e]);
}

std::string FlashInterfaceName(uint8_t code) {
  // Code 0x0A is the last one in the table, so 0x0B and above take the fallback.
  if (code < std::size(kInterfaceNames)) return kInterfaceNames[code];
  return "Unknown";
}

namespace {

// With matching codes the view stays untouched, so a full 0 ~ 15 window counts against a lane only
// under a mismatch. Flags are set but never cleared here or in the later checks, so a lane is
// flagged as soon as one check objects.
void CheckSweepInterface(const NandSweepResult& r, uint8_t interfaceType, NandSweepView& view) {
  if (r.bInterface == interfaceType) return;
  view.InterfaceMismatch = true;
  for (int c = 0; c < kSweepChannels; ++c) {
    if (SpansEverySetting(r.bSafeDQSI[c])) view.SweepFlags[c] = 1;
    if (SpansEverySetting(r.bSafeDQSO[c])) view.SweepFlags[kSweepChannels + c] = 1;
  }
}

void FillSweepTexts(const NandSweepResult& r, NandSweepView& view) {
  // The name shown is that of the interface the sweep reports, not of the expected one.
  view.InterfaceText = FlashInterfaceName(r.bInterface);
  for (int c = 0; c < kSweepChannels; ++c) {
    view.SweepRangeWidth[c] = Width(r.bSafeDQSI[c]);
    view.SweepRangeWidth[kSweepChannels + c] = Width(r.bSafeDQSO[c]);
  }
  view.DQSSummaryText = SummaryText(r);
}

bool FarFromReference(uint8_t best, uint32_t reference, int channel, uint8_t range) {
  // Signed arithmetic lets the lower limit drop below zero: a reference of 1 with a range of 2
  // accepts 0 to 3. The default of 8 with a range of 2 accepts 6 to 10.
  const int wanted = static_cast<int>((reference >> (8 * channel)) & 0xFF);
  return best < wanted - range || best > wanted + range;
}

}  // namespace

NandSweepView EvaluateNandSweepEarlier(const NandSweepResult& r, uint8_t interfaceType,
                                       const SweepReference& reference) {
  NandSweepView view;
  CheckSweepInterface(r, interfaceType, view);
  for (int c = 0; c < kSweepChannels; ++c) {
    if (FarFromReference(r.bBestDQSI[c], reference.defaultDqsi, c, reference.range)) {
      MptDbgPrint("######### - pNandSweepResult->bBestDQSI[%d] is out of range!\n", c);
      view.SweepFlags[c] = 1;
    }
    if (FarFromReference(r.bBestDQSO[c], reference.defaultDqso, c, reference.range)) {
      MptDbgPrint("######### - pNandSweepResult->bBestDQSO[%d] is out of range!\n", c);
      view.SweepFlags[kSweepChannels + c] = 1;
    }
  }
  FillSweepTexts(r, view);
  return view;
}

NandSweepView EvaluateNandSweep(const NandSweepResult& r, uint8_t interfaceType,
                                const std::array<uint32_t, kSweepChannels>& ioDelay) {
  NandSweepView view;
  CheckSweepInterface(r, interfaceType, view);
  for (int c = 0; c < kSweepChannels; ++c) {
    // The current DQSI is in bits 0-3 and the current DQSO in bits 24-27. A word of 0x0A123407
    // gives 7 and 10, which are then held against the windows of the same channel.
    const uint8_t dqsi = ioDelay[c] & kCurrentSettingMask;
    const uint8_t dqso = (ioDelay[c] >> 24) & kCurrentSettingMask;
    if (Outside(dqsi, r.bSafeDQSI[c])) {
      MptDbgPrint("Default DQSI_DLY[%d] is Out of Range!\n", c);
      view.SweepFlags[c] = 1;
    }
    if (Outside(dqso, r.bSafeDQSO[c])) {
      MptDbgPrint("Default DQSO_DLY[%d] is Out of Range!\n", c);
      view.SweepFlags[kSweepChannels + c] = 1;
    }
  }
  FillSweepTexts(r, view);
  return view;
}

std::string LaneName(int lane) {
  // Lane 5 becomes DQSO[1].
  return FormatText("%s[%d]", lane < kSweepChannels ? "DQSI" : "DQSO", lane % kSweepChannels);
}

namespace {

// A lane marked out of range shows that label instead of its range label.
bool MarkedOutOfRange(const NandSweepView& view, int lane, LaneLabel& label) {
  if (!view.SweepFlags[lane]) return false;
  label.outOfRangeVisible = true;
  label.rangeVisible = false;
  return true;
}

}  // namespace

LaneLabel LaneLabelOf(const NandSweepView& view, int lane, uint8_t minimumWidth) {
  LaneLabel label;
  if (MarkedOutOfRange(view, lane, label)) return label;
  const int32_t width = view.SweepRangeWidth[lane];
  // Without a mismatch a 16-wide lane goes on to the minimum check and ends with the blank label,
  // unless the minimum is above 16.
  if (width == kSweepFullWidth && view.InterfaceMismatch) {
    label.rangeText = LaneName(lane) + " Un-available!";
    label.colour = LaneLabelColour::Red;
  } else if (width < minimumWidth) {
    label.rangeText = LaneName(lane) + " Range Fail!";
    label.colour = LaneLabelColour::Red;
  } else {
    // Built, not assigned from a literal: GCC 12 at -O2 takes that assignment
    // after the concatenations above for an overlapping copy (-Wrestrict).
    label.rangeText = std::string(1, ' ');
    label.colour = LaneLabelColour::Teal;
  }
  return label;
}

LaneLabel EarlierLaneLabelOf(const NandSweepView& view, int lane) {
  LaneLabel label;
  if (MarkedOutOfRange(view, lane, label)) return label;
  const int32_t width = view.SweepRangeWidth[lane];
  struct Verdict {
    const char* words;
    LaneLabelColour colour;
  };
  // The first match from the top decides, so full width must be tested before the lower limits, or
  // it would read as a pass. Unlike LaneLabelOf, this does not ask whether the interfaces
  // differed.
  const Verdict verdict = width == kSweepFullWidth ? Verdict{" Un-available!", LaneLabelColour::Red}
                          : width >= 11            ? Verdict{" Range Pass!", LaneLabelColour::Green}
                          : width >= 8             ? Verdict{" Range Warning!", LaneLabelColour::Teal}
                                                   : Verdict{" Range Fail!", LaneLabelColour::Red};
  label.rangeText = LaneName(lane) + verdict.words;
  label.colour = verdict.colour;
  return label;
}

// For example 0x0A123407 with a best DQSI of 0x05 and a best DQSO of 0x09 becomes 0x09123405. DQSO
// is widened before the shift so that a value from 0x80 up does not run into the sign bit of an
// int.
uint32_t ApplySweptDelay(uint32_t word, uint8_t bestDqsi, uint8_t bestDqso) {
  return (word & kKeptDelayBits) | bestDqsi | uint32_t{bestDqso} << 24;
}

void ApplySweepToTimingSet(const NandSweepResult& r) {
  // The set lives in a plain (unpacked) record: its words may be read directly.
  uint32_t* words = AP_FwSet.timing_setting_after_setfeature.dnphy_io_delay;
  // Applying the same result twice gives the same words, because the kept bits are not touched.
  for (int c = 0; c < kSweepChannels; ++c) words[c] = ApplySweptDelay(words[c], r.bBestDQSI[c], r.bBestDQSO[c]);
}

std::string TmcTimingSection(uint8_t timingType, uint8_t interfaceType) {
  // Timing type 3 with interface type 7 gives the ending _0307.
  return FormatText("TIMING_SETTING_AFTER_SETFEATURE_%02d%02d", timingType, interfaceType);
}

std::filesystem::path TmcIniForSave() {
  if (!TmcIniPath.empty()) return TmcIniPath;
  const auto folder = platform::ProgramFolder();
  // When the lookup finds no spelling of the name, the plain path is returned, so the caller gets
  // a path even if there is no file yet.
  return platform::FindIgnoringCase(folder / "TMC.ini").value_or(folder / "TMC.ini");
}

std::string SaveSweepToTmcIni(const std::filesystem::path& tmcIni) {
  // TMC.ini may sit in a folder the station shares: never written where
  // another user's link or folder leads.
  if (std::optional<std::string> refused = platform::WritePlaceRefusal(tmcIni)) return *refused;
  TIniFile ini(tmcIni);
  // An unreadable file ends the save here, before any key is set and before UpdateFile is reached.
  if (ini.LoadStatus() == platform::ReadStatus::Unreadable) return platform::Quoted(tmcIni) + " can't be read.";
  // The section follows the timing mode and interface class of AP_FwSet, not the interface the
  // sweep reported.
  const std::string section = TmcTimingSection(AP_FwSet.bSet_Timingmode, AP_FwSet.bIfClass);
  const uint32_t* words = AP_FwSet.timing_setting_after_setfeature.dnphy_io_delay;
  for (int c = 0; c < kSweepChannels; ++c)
    ini.WriteString(section, FormatText("dnphy_io_delay[%d]", c), FormatText("0x%08X", words[c]));
  // These lines are logged before the file is saved and so do not tell whether the save worked.
  for (int c = 0; c < kSweepChannels; ++c)
    MptDbgPrint("######### - AP_FwSet.timing_setting_after_setfeature.dnphy_io_delay[%d] is 0x%08X\n", c, words[c]);
  const platform::WriteResult saved = ini.UpdateFile();
  return saved ? std::string() : saved.error;
}
