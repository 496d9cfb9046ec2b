// The small INI files an engineer edits by hand, read from arbitrary bytes:
// a PARA file, TMC.ini, Dram.ini, the profile class under them, and the
// main window's Style.cs and ORVSSD.log. The first byte picks the reader
// and the options it runs with. Besides memory errors it checks what
// callers rely on: a key the profile class accepted reads back as written,
// also after the text is loaded again, and is gone once deleted or its
// section erased, a panel place reads back as it was
// formatted, and Style.cs applied against any screen leaves every place in
// range.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/support/Scratch.h"
#include "platform/DebugOutput.h"
#include "run/settings/LayoutFiles.h"
#include "run/settings/StyleLayout.h"
#include "settings/ApIniState.h"
#include "settings/FwSet.h"
#include "settings/ParaIni.h"
#include "settings/ProfileIni.h"
#include "settings/TmcDram.h"

namespace {

using fuzzsupport::Check;

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    platform::SetDebugOutputSink([](std::string_view) {});
    return fuzzsupport::ScratchFolder("setting-files");
  }();
  return folder;
}

// Names and values made only of characters the class keeps as they are.
std::string PlainWord(FuzzedDataProvider& in) {
  std::string word = in.ConsumeRandomLengthString(8);
  for (char& c : word) c = "abcXYZ019_."[static_cast<uint8_t>(c) % 11];
  return word.empty() ? std::string("k") : word;
}

void ProfileRoundTrip(FuzzedDataProvider& in) {
  const std::string section = PlainWord(in), key = PlainWord(in), value = PlainWord(in);
  TIniFile ini(Folder() / "profile.ini");
  ini.SetText(in.ConsumeRemainingBytesAsString());
  (void)ini.ReadSections();
  (void)ini.ReadSection(section);
  (void)ini.ReadInteger(section, key, 7);
  (void)ini.ReadBool(section, key, false);
  if (!ini.WriteString(section, key, value)) return;
  Check(ini.ReadString(section, key, "") == value);
  TIniFile again(Folder() / "again.ini");
  again.SetText(ini.Text());
  Check(again.ReadString(section, key, "") == value);
  ini.DeleteKey(section, key);
  Check(!ini.ValueExists(section, key));
  // The write made the section, so there is one to erase; every one of that
  // name goes.
  ini.EraseSection(section);
  Check(!ini.SectionExists(section));
}

// Style.cs as the main window applies it, against a screen and a start box
// from the input: every place comes out in range, whatever the file holds.
void AppliedStyle(FuzzedDataProvider& in) {
  auto box = [&in] {
    return PanelPlace{in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>()};
  };
  const PanelPlace initial = box(), screen = box();
  TIniFile style(Folder() / "Style.cs");
  style.SetText(in.ConsumeRemainingBytesAsString());
  const StyleLayout layout = ReadStyleLayout(style, initial, screen);
  for (const auto& panel : layout.panels) {
    if (!panel) continue;
    Check(panel->left >= -kPanelReach && panel->top >= -kPanelReach && panel->width >= 1 && panel->height >= 1);
    Check(panel->width <= kPanelReach && panel->height <= kPanelReach);
    Check(int64_t{panel->left} + panel->width <= kPanelReach && int64_t{panel->top} + panel->height <= kPanelReach);
  }
  const PanelPlace& w = layout.window;
  Check(w.width >= 1 && w.height >= 1);
  Check(w.left >= std::min(screen.left, initial.left) && w.top >= std::min(screen.top, initial.top));
  const int64_t right = std::max(int64_t{screen.left} + std::max(screen.width, 0), int64_t{initial.left} + std::max(initial.width, 0));
  const int64_t bottom = std::max(int64_t{screen.top} + std::max(screen.height, 0), int64_t{initial.top} + std::max(initial.height, 0));
  if (right - std::min(screen.left, initial.left) >= 1) Check(int64_t{w.left} + w.width <= right);
  if (bottom - std::min(screen.top, initial.top) >= 1) Check(int64_t{w.top} + w.height <= bottom);
}

void PanelPlaces(const std::string& text) {
  const TIniFile style(Folder() / "Style.cs");
  for (const std::string& line : {text, style.ReadString("Style", "PortPanel0", "NULL")}) {
    const auto place = ParsePanelPlace(line);
    if (place) Check(ParsePanelPlace(FormatPanelPlace(*place)) == place);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& folder = Folder();
  FuzzedDataProvider in(data, size);
  const uint8_t which = in.ConsumeIntegralInRange<uint8_t>(0, 5);
  AP_INIState.bLunNumCount = in.ConsumeIntegralInRange<uint8_t>(0, 5);
  AP_INIState.bAutoDetect = in.ConsumeIntegralInRange<uint8_t>(0, 3);
  AP_INIState.bDramProfile = in.ConsumeIntegral<uint8_t>();
  AP_FwSet.bEnIoPadTimingSettingProfile = in.ConsumeBool();
  if (which == 4) {
    ProfileRoundTrip(in);
    return 0;
  }
  if (which == 5) {
    AppliedStyle(in);
    return 0;
  }
  const std::string text = in.ConsumeRemainingBytesAsString();
  platform::Notices notices;
  switch (which) {
    case 0: {
      const auto path = folder / "PARA" / "Para_fuzz.ini";
      fuzzsupport::WriteBytes(path, text);
      ReadParaIni(path, notices);
      break;
    }
    case 1:
      fuzzsupport::WriteBytes(folder / "TMC.ini", text);
      ReadTMCIni(folder / "TMC.ini");
      break;
    case 2:
      fuzzsupport::WriteBytes(folder / "Dram.ini", text);
      ReadDramIni(folder / "Dram.ini");
      break;
    default:
      fuzzsupport::WriteBytes(folder / "Style.cs", text);
      fuzzsupport::WriteBytes(folder / "ORVSSD.log", text);
      PanelPlaces(text);
      ReadYieldCounters(folder / "ORVSSD.log");
      break;
  }
  return 0;
}
