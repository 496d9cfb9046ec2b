// The small INI files an engineer edits by hand, read from arbitrary bytes:
// a PARA file, TMC.ini, Dram.ini, the profile class under them, and the
// main window's Style.cs and ORVSSD.log. The first byte picks the reader
// and the options it runs with. Besides memory errors it checks what
// callers rely on: a key the profile class accepted reads back as written,
// also after the text is loaded again, and is gone once deleted; an erased
// section is gone with every other section of its name (the input puts
// more of its headers among the lines) and the other sections stay as they
// were; a panel place reads back as it was formatted; and Style.cs applied
// against any screen leaves every place in range. The PARA folder's file
// names are matched against the part, its vendor, the RAID option and a
// filter: the file chosen is the first in name order that fits them all,
// else Para_NULL.ini, its name goes into the settings whole, and START's
// check of the file in use agrees with the choice.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/support/Scratch.h"
#include "platform/DebugOutput.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "run/settings/LayoutFiles.h"
#include "run/settings/StyleLayout.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/ParaIni.h"
#include "settings/ProfileIni.h"
#include "settings/TmcDram.h"
#include "tables/ImageRecords.h"

namespace {

using fuzzsupport::Check;

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    platform::SetDebugOutputSink([](std::string_view) {});
    auto f = fuzzsupport::ScratchFolder("setting-files");
    platform::SetProgramFolder(f);  // PARA\ is looked for there
    return f;
  }();
  return folder;
}

// Names and values made only of characters the class keeps as they are.
std::string PlainWord(FuzzedDataProvider& in) {
  std::string word = in.ConsumeRandomLengthString(8);
  for (char& c : word) c = "abcXYZ019_."[static_cast<uint8_t>(c) % 11];
  return word.empty() ? std::string("k") : word;
}

// `text` with `copies` more headers of `section` among its lines, each
// with a key under it and its letters' case changed as `cases` says, at
// the lines `places` picks: a name then comes in several sections.
std::string WithRepeatedSection(std::string_view text, const std::string& section, uint8_t copies, uint32_t places,
                                uint8_t cases) {
  std::vector<std::string> lines;
  for (size_t at = 0; at <= text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    lines.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  for (uint8_t k = 0; k < copies; ++k, places >>= 8) {
    std::string header = "[" + section + "]";
    for (size_t i = 0; i < header.size(); ++i)
      if ((cases >> ((k + i) % 8)) & 1) header[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(header[i])));
    const auto at = lines.begin() + static_cast<std::ptrdiff_t>((places & 0xFF) % (lines.size() + 1));
    lines.insert(lines.insert(at, "copy" + std::to_string(k) + "=" + std::to_string(k)), header);
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

bool SameName(std::string_view a, std::string_view b) { return platform::EqualsIgnoringCase(a, b); }

// Every section of `section`'s name is erased, lines and keys, and every
// other section is kept as it was.
void CheckErased(TIniFile& ini, const std::string& section) {
  std::vector<std::pair<std::string, std::vector<std::string>>> others;
  for (const std::string& name : ini.ReadSections())
    if (!SameName(name, section)) others.emplace_back(name, ini.ReadSection(name));
  // A byte-order mark that a removed line brings to the top of the text
  // makes a section of the line under it: no section kept as it was.
  const std::string text = ini.Text();
  const bool markInside = text.find("\n\xEF\xBB\xBF") != std::string::npos;
  ini.EraseSection(section);
  Check(!ini.SectionExists(section));
  if (markInside) return;
  const std::vector<std::string> names = ini.ReadSections();
  Check(names.size() == others.size());
  for (size_t i = 0; i < others.size() && i < names.size(); ++i) {
    Check(names[i] == others[i].first);
    Check(ini.ReadSection(names[i]) == others[i].second);
  }
}

void ProfileRoundTrip(FuzzedDataProvider& in) {
  std::string section = PlainWord(in);
  const std::string key = PlainWord(in), value = PlainWord(in);
  // The section written and erased: a new one, or one of the text's own
  // (0 and the text's count and place); more of its headers among the lines.
  const uint8_t own = in.ConsumeIntegral<uint8_t>();
  const uint8_t copies = in.ConsumeIntegralInRange<uint8_t>(0, 3);
  const uint32_t places = in.ConsumeIntegral<uint32_t>();
  const uint8_t cases = in.ConsumeIntegral<uint8_t>();
  const std::string text = in.ConsumeRemainingBytesAsString();
  TIniFile ini(Folder() / "profile.ini");
  ini.SetText(text);
  if (const std::vector<std::string> names = ini.ReadSections(); own != 0 && !names.empty())
    section = names[own % names.size()];
  if (copies > 0) ini.SetText(WithRepeatedSection(text, section, copies, places, cases));
  (void)ini.ReadSections();
  (void)ini.ReadSection(section);
  (void)ini.ReadInteger(section, key, 7);
  (void)ini.ReadBool(section, key, false);
  if (ini.WriteString(section, key, value)) {
    Check(ini.ReadString(section, key, "") == value);
    TIniFile again(Folder() / "again.ini");
    again.SetText(ini.Text());
    Check(again.ReadString(section, key, "") == value);
    ini.DeleteKey(section, key);
    Check(!ini.ValueExists(section, key));
  }
  CheckErased(ini, section);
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

// A PARA file name from pieces the matching looks for.
std::string ParaName(FuzzedDataProvider& in) {
  static const char* const kPieces[] = {"B27A", "BIC3", "TSB", "SDK", "RAID", "raid", "_", "TLC", "Para", ".ini", "N"};
  std::string name;
  for (uint8_t n = in.ConsumeIntegralInRange<uint8_t>(1, 6); n > 0; --n) {
    const uint8_t pick = in.ConsumeIntegral<uint8_t>();
    name += pick < 240 ? kPieces[pick % std::size(kPieces)] : std::string(pick, 'x');
  }
  return name.substr(0, 250);
}

void ParaFileChoice(FuzzedDataProvider& in) {
  const std::filesystem::path folder = Folder() / "PARA";
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder, ec);
  std::vector<std::string> names, files;
  for (uint8_t n = in.ConsumeIntegralInRange<uint8_t>(0, 6); n > 0; --n) {
    names.push_back(ParaName(in));
    if (in.ConsumeBool())
      std::filesystem::create_directory(folder / names.back(), ec);
    else
      fuzzsupport::WriteBytes(folder / names.back(), "[PARA_0]\r\n");
  }
  for (const std::string& name : names)
    if (std::filesystem::is_regular_file(folder / name, ec)) files.push_back(name);
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  std::string filter;
  for (uint8_t n = in.ConsumeIntegralInRange<uint8_t>(0, 2); n > 0; --n) filter += (filter.empty() ? "" : ",") + ParaName(in);
  if (in.ConsumeBool()) filter += ",";
  SetFieldText(AP_INIState.FlashUniName, in.ConsumeBool() ? "B27A" : in.ConsumeBool() ? "BIC3" : "");
  AP_Flash.bFlashVendor = in.ConsumeIntegralInRange<uint8_t>(0, 5);
  AP_INIState.bEnVirtualDieRaid = in.ConsumeBool();

  std::filesystem::path chosen;
  fn_FindMatchParaINI(chosen, filter);
  const std::string name = chosen.filename().string();
  Check(chosen == folder / name);
  Check(FieldString(AP_INIState.ExtParaFile) == name);
  std::vector<std::string> keywords;
  SplitKeywordList(filter, keywords);
  const auto fits = [&](const std::string& file) {
    bool all = ParaNameMatch(file) == ParaMatch::All;
    for (const std::string& k : keywords) all = all && file.find(k) != std::string::npos;
    return all;
  };
  const auto first = std::find_if(files.begin(), files.end(), fits);
  Check(name == (first == files.end() ? std::string(kParaFallbackName) : *first));

  AP_INIState.bToolMode = 0;
  AP_INIState.enTestItemIndex[10] = 1;  // Download
  uint8_t flags = 0xFF;
  const bool matches = CheckParaIniMatch(flags);
  Check(flags == ParaNameMatch(name) && matches == (flags == ParaMatch::All));
  if (first != files.end()) Check(matches);
  AP_INIState.enTestItemIndex[10] = 0;
  Check(CheckParaIniMatch(flags) && flags == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& folder = Folder();
  FuzzedDataProvider in(data, size);
  const uint8_t which = in.ConsumeIntegralInRange<uint8_t>(0, 6);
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
  if (which == 6) {
    ParaFileChoice(in);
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
