#pragma once
// The window caption, the About texts and the background colours: plain
// functions the main window applies.
#include <string>
#include <string_view>
#include <vector>

#include "run/production/VclColour.h"

// The program's version text, build date and build time.
extern const char* const kProgramVersion;
extern const char* const kBuildDate;
extern const char* const kBuildTime;
// The earlier edition's own version text.
extern const char* const kEarlierProgramVersion;
// The running edition's version text.
const char* ProgramVersion();
// Each program's main() stamps its own build date and time; until then the
// library's are shown.
void SetBuildStamp(const char* date, const char* time);
const char* BuildDate();
const char* BuildTime();

// "Quarn RQ47V02/RQ47V01 MP/SORT Tool <version>", plus " - " and the line's
// own title unless that is empty or starts with "N/A".
std::string BuildCaption(std::string_view version, std::string_view customTitle);

struct AboutTexts {
  std::string product, version, buildDate, buildTime, releaseTo, gdpVersion, flashIniVersion;
};
// ABCDEF -> "A.BC.DEF"; characters past the end of the text give nothing.
std::string FormatGdpVersion(std::string_view gdp);
AboutTexts BuildAboutTexts(std::string_view gdpVersion, std::string_view flashIniVersion);
// The About window's caption: its product word replaced, case counting.
std::string AboutCaption();
// The About window's information lines; build date and time in God Mode
// only, the release line only with a release text.
std::vector<std::string> AboutInfoLines(const AboutTexts& texts, bool godMode);

struct BackgroundLook {
  std::string text;
  TColor textColour = clWindowText;
  TColor panelColour = clWindow;
};
// A colour text that is not a colour takes the default and is logged.
BackgroundLook BuildBackgroundLook(std::string_view text, std::string_view textColour, std::string_view panelColour);
