// The NAND timing sweep: the 25-byte result the drive leaves (the input's
// head), what the result window makes of it, and its save into TMC.ini (the
// rest of the input is the file before the save). Besides memory errors it
// checks what the operator relies on: the swept words keep their middle
// bits and take the best settings, and a saved TMC.ini holds the four new
// words while every other key reads as it did.
#include <algorithm>
#include <cctype>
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

void CheckView(const NandSweepResult& result) {
  std::array<uint32_t, kSweepChannels> delay{};
  const uint32_t* words = AP_FwSet.timing_setting_after_setfeature.dnphy_io_delay;
  std::copy(words, words + kSweepChannels, delay.begin());
  for (const NandSweepView& view : {EvaluateNandSweep(result, result.bInterface, delay),
                                    EvaluateNandSweepEarlier(result, result.bInterface, {})})
    for (int lane = 0; lane < kSweepLanes; ++lane) {
      LaneLabelOf(view, lane, 8);
      EarlierLaneLabelOf(view, lane);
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

  CheckView(result);
  ApplySweepToTimingSet(result);
  CheckApplied(result, before);

  const std::string text(reinterpret_cast<const char*>(data), size);
  std::ofstream(TmcFile(), std::ios::binary | std::ios::trunc).write(text.data(), std::streamsize(text.size()));
  if (SaveSweepToTmcIni(TmcFile()).empty()) CheckSaved(text);
  std::error_code ec;
  fs::remove(TmcFile(), ec);
  return 0;
}
