#include "run/settings/LayoutFiles.h"

#include <sstream>

#include "settings/ApIniState.h"
#include "settings/ProfileIni.h"

std::optional<PanelPlace> ParsePanelPlace(const std::string& text) {
  if (text == "NULL") return std::nullopt;
  std::istringstream in(text);
  std::string word;
  PanelPlace place;
  if (!(in >> word >> place.left >> word >> place.top >> word >> place.width >> word >> place.height))
    return std::nullopt;
  return place;
}

std::string FormatPanelPlace(const PanelPlace& place) {
  return "Left " + std::to_string(place.left) + " Top " + std::to_string(place.top) + " Width " +
         std::to_string(place.width) + " Height " + std::to_string(place.height);
}

platform::WriteResult SaveStyleFile(const std::filesystem::path& styleFile, const PanelPlace (&panels)[kStylePanels],
                                    const PanelPlace& window) {
  TIniFile style(styleFile);
  style.EraseSection("Style");
  for (int n = 0; n < kStylePanels; ++n)
    style.WriteString("Style", "PortPanel" + std::to_string(n), FormatPanelPlace(panels[n]));
  style.WriteInteger("Main", "Left", window.left);
  style.WriteInteger("Main", "Top", window.top);
  style.WriteInteger("Main", "Width", window.width);
  style.WriteInteger("Main", "Height", window.height);
  return style.UpdateFile();
}

void ReadYieldCounters(const std::filesystem::path& orvssdLog) {
  const TIniFile ini(orvssdLog);
  AP_INIState.totalCount = static_cast<uint32_t>(ini.ReadInteger("TestRecord", "TotalTestCount", 0));
  AP_INIState.passCount = static_cast<uint32_t>(ini.ReadInteger("TestRecord", "NumberOfPass", 0));
}

platform::WriteResult WriteYieldCounters(const std::filesystem::path& orvssdLog) {
  TIniFile ini(orvssdLog);
  ini.WriteInteger("TestRecord", "TotalTestCount", static_cast<int32_t>(AP_INIState.totalCount));
  ini.WriteInteger("TestRecord", "NumberOfPass", static_cast<int32_t>(AP_INIState.passCount));
  return ini.UpdateFile();
}
