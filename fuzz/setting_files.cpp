// The small INI files an engineer edits by hand, read from arbitrary bytes:
// a PARA file, TMC.ini, Dram.ini, the profile class under them, and the
// main window's Style.cs and ORVSSD.log. The first byte picks the reader and
// the options it runs with. Besides memory errors it checks what callers rely
// on: a key the profile class accepted reads back as written, also after the
// text is loaded again, and a panel place reads back as it was formatted.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "fuzz/support/Scratch.h"
#include "platform/DebugOutput.h"
#include "run/settings/LayoutFiles.h"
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
  ini.EraseSection(section);
  Check(!ini.SectionExists(section) || again.SectionExists(section));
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
  const uint8_t which = in.ConsumeIntegralInRange<uint8_t>(0, 4);
  AP_INIState.bLunNumCount = in.ConsumeIntegralInRange<uint8_t>(0, 5);
  AP_INIState.bAutoDetect = in.ConsumeIntegralInRange<uint8_t>(0, 3);
  AP_INIState.bDramProfile = in.ConsumeIntegral<uint8_t>();
  AP_FwSet.bEnIoPadTimingSettingProfile = in.ConsumeBool();
  if (which == 4) {
    ProfileRoundTrip(in);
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
