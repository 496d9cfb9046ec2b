// The NAND timing sweep: the 25-byte result the drive leaves (the input's
// head), what the result window makes of it, and its save into TMC.ini (the
// rest of the input is the file before the save). Besides memory errors it
// checks what the operator relies on: the lanes the window flags, read from
// the record's bytes and the current words, the swept words keep their
// middle bits and take the best settings, and a saved TMC.ini holds the four
// new words while every other key reads as it did.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/ReportText.h"
#include "fuzz/support/Scratch.h"
#include "run/engineering/NandSweep.h"
#include "settings/FwSet.h"
#include "settings/ProfileIni.h"

namespace fs = std::filesystem;
using fuzzsupport::Check;

namespace {

const fs::path& TmcFile() {
  static const fs::path file = fuzzsupport::ScratchFolder("nand-sweep") / "TMC.ini";
  return file;
}

bool SameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y)); });
}

// The sweep's record as the drive lays it out, read here from the input's
// own bytes: the interface, then the best DQSI and DQSO of the four
// channels, then each lane's safe window (lowest, highest), DQSI first.
struct SweepBytes {
  const uint8_t* bytes;
  uint8_t Interface() const { return bytes[0]; }
  uint8_t Best(int lane) const { return bytes[1 + lane]; }
  uint8_t Low(int lane) const { return bytes[9 + 2 * lane]; }
  uint8_t High(int lane) const { return bytes[10 + 2 * lane]; }
};

// A lane is flagged when the current setting (the low four bits of its byte
// of the channel's word: DQSI in bits 0-7, DQSO in bits 24-31) lies outside
// its safe window, both ends inside, or when the interface differs from the
// part's and the window spans all 16 settings. The label says out of range
// exactly for a flagged lane; the width counts both ends.
void CheckView(SweepBytes sweep, const NandSweepResult& result, uint8_t interfaceType,
               const std::array<uint32_t, kSweepChannels>& delay) {
  const NandSweepView view = EvaluateNandSweep(result, interfaceType, delay);
  const bool mismatch = sweep.Interface() != interfaceType;
  Check(view.InterfaceMismatch == mismatch);
  for (int lane = 0; lane < kSweepLanes; ++lane) {
    const uint32_t word = delay[size_t(lane % kSweepChannels)];
    const int setting = int((lane < kSweepChannels ? word : word >> 24) & 0x0F);
    const int low = sweep.Low(lane), high = sweep.High(lane);
    const bool outside = setting < low || setting > high;
    const bool flagged = outside || (mismatch && low == 0 && high == 15);
    Check(bool(view.SweepFlags[size_t(lane)]) == flagged);
    Check(view.SweepRangeWidth[size_t(lane)] == high - low + 1);
    Check(LaneLabelOf(view, lane, 8).outOfRangeVisible == flagged);
  }
}

// The earlier edition: a lane is flagged when its best setting lies more
// than the range from byte c of the reference, or on a mismatch as above.
void CheckEarlierView(SweepBytes sweep, const NandSweepResult& result, uint8_t interfaceType, uint8_t range) {
  SweepReference reference;
  reference.range = range;
  const NandSweepView view = EvaluateNandSweepEarlier(result, interfaceType, reference);
  const bool mismatch = sweep.Interface() != interfaceType;
  for (int lane = 0; lane < kSweepLanes; ++lane) {
    const int wanted = 8;  // every byte of the default reference
    const int low = sweep.Low(lane), high = sweep.High(lane);
    const bool far = std::abs(int(sweep.Best(lane)) - wanted) > range;
    Check(bool(view.SweepFlags[size_t(lane)]) == (far || (mismatch && low == 0 && high == 15)));
    Check(EarlierLaneLabelOf(view, lane).outOfRangeVisible == bool(view.SweepFlags[size_t(lane)]));
  }
}

void CheckApplied(const NandSweepResult& result, const std::array<uint32_t, kSweepChannels>& before) {
  const uint32_t* words = AP_FwSet.timing_setting_after_setfeature.dnphy_io_delay;
  for (size_t c = 0; c < kSweepChannels; ++c) {
    Check((words[c] & 0x00FFFF00u) == (before[c] & 0x00FFFF00u));
    Check((words[c] & 0xFFu) == result.bBestDQSI[c] && words[c] >> 24 == result.bBestDQSO[c]);
  }
}

// Every key the file had reads the same after the save, but the four
// words of the sweep's section, which read as the new words.
void CheckSaved(const std::string& before) {
  TIniFile old(TmcFile());
  old.SetText(before);
  const TIniFile saved(TmcFile());
  const std::string section = TmcTimingSection(AP_FwSet.bSet_Timingmode, AP_FwSet.bIfClass);
  const uint32_t* words = AP_FwSet.timing_setting_after_setfeature.dnphy_io_delay;
  for (int c = 0; c < kSweepChannels; ++c)
    Check(saved.ReadString(section, FormatText("dnphy_io_delay[%d]", c), "") == FormatText("0x%08X", words[c]));
  for (const std::string& s : old.ReadSections())
    for (const std::string& key : old.ReadSection(s)) {
      bool swept = false;
      for (int c = 0; c < kSweepChannels; ++c)
        swept |= SameName(s, section) && SameName(key, FormatText("dnphy_io_delay[%d]", c));
      if (!swept) Check(saved.ReadString(s, key, "\x01missing") == old.ReadString(s, key, "\x01missing"));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kNandSweepResultSize + 2 + 4 * kSweepChannels) return 0;
  const uint8_t* head = data;
  const NandSweepResult result = ParseNandSweepResult(data);
  LogNandSweepResult(result);
  FlashInterfaceName(result.bInterface);
  data += kNandSweepResultSize, size -= kNandSweepResultSize;
  AP_FwSet.bSet_Timingmode = data[0];
  AP_FwSet.bIfClass = data[1];
  uint32_t* words = AP_FwSet.timing_setting_after_setfeature.dnphy_io_delay;
  std::array<uint32_t, kSweepChannels> before{};
  for (size_t c = 0; c < kSweepChannels; ++c)
    before[c] = words[c] = uint32_t(data[2 + 4 * c]) | uint32_t(data[3 + 4 * c]) << 8 |
                           uint32_t(data[4 + 4 * c]) << 16 | uint32_t(data[5 + 4 * c]) << 24;
  data += 2 + 4 * kSweepChannels, size -= 2 + 4 * kSweepChannels;

  CheckView({head}, result, AP_FwSet.bIfClass, before);
  CheckEarlierView({head}, result, AP_FwSet.bIfClass, uint8_t(AP_FwSet.bSet_Timingmode % 4));
  ApplySweepToTimingSet(result);
  CheckApplied(result, before);

  const std::string text(reinterpret_cast<const char*>(data), size);
  std::ofstream(TmcFile(), std::ios::binary | std::ios::trunc).write(text.data(), std::streamsize(text.size()));
  if (SaveSweepToTmcIni(TmcFile()).empty()) CheckSaved(text);
  std::error_code ec;
  fs::remove(TmcFile(), ec);
  return 0;
}
