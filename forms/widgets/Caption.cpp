/*
 * Builds the texts by which the program names itself, and the look of the background. Captions and
 * the product line start as templates whose placeholder words are replaced, while the version text
 * follows the running edition. The build stamp is shared state: it starts with this library's own
 * date and time, and main() may replace it before the About texts are gathered. Those texts are
 * first collected in one struct and then laid out as lines, so a caller can add to the struct in
 * between.
 */
#include "forms/widgets/Caption.h"

#include <atomic>

#include "settings/Edition.h"

const char* const kProgramVersion = "V1.0.0";
const char* const kBuildDate = __DATE__;
const char* const kBuildTime = __TIME__;
const char* const kEarlierProgramVersion = "V0.9.12 R2101";

namespace {
std::atomic<const char*> gBuildDate{kBuildDate}, gBuildTime{kBuildTime};
}

const char* ProgramVersion() {
  // The earlier edition shows its own, older version text everywhere.
  return settings::CurrentEdition() == settings::Edition::Earlier ? kEarlierProgramVersion : kProgramVersion;
}

// Only the pointers are kept, so both texts must outlive every later BuildDate and BuildTime call,
// as string literals do.
void SetBuildStamp(const char* date, const char* time) {
  gBuildDate = date;
  gBuildTime = time;
}
const char* BuildDate() { return gBuildDate; }
const char* BuildTime() { return gBuildTime; }

namespace {

void ReplaceAll(std::string& text, std::string_view find, std::string_view with) {
  // The search goes on behind the inserted text, so a replacement that contains the searched word
  // is not replaced again. `find` must not be empty, since an empty text matches at every
  // position.
  for (size_t at = text.find(find); at != std::string::npos; at = text.find(find, at + with.size()))
    text.replace(at, find.size(), with);
}

// The product name as the text templates carry it, then its real words.
std::string ProductWords(std::string text) {
  ReplaceAll(text, "Velmora", "Quarn");
  ReplaceAll(text, "441x", "RQ47V02/RQ47V01");
  return text;
}

}  // namespace

std::string BuildCaption(std::string_view version, std::string_view customTitle) {
  std::string caption = ProductWords("Velmora 441x MP/SORT Tool " + std::string(version));
  // Added after the word replacement, so a template word inside the custom title stays as it is.
  if (!customTitle.empty() && !customTitle.starts_with("N/A")) caption += " - " + std::string(customTitle);
  return caption;
}

std::string FormatGdpVersion(std::string_view gdp) {
  // substr throws when its start lies past the end, hence the test. "ABCD" gives "A.BC.D", and an
  // empty text gives "..".
  auto part = [gdp](size_t from, size_t count) { return from < gdp.size() ? std::string(gdp.substr(from, count)) : ""; };
  return part(0, 1) + "." + part(1, 2) + "." + part(3, 3);
}

AboutTexts BuildAboutTexts(std::string_view gdpVersion, std::string_view flashIniVersion) {
  // releaseTo stays empty here, so AboutInfoLines leaves out its line unless the caller fills it
  // in.
  AboutTexts t;
  t.product = ProductWords("Velmora 441x MP/Sorting Tool");
  t.version = ProgramVersion();
  t.buildDate = BuildDate();
  t.buildTime = BuildTime();
  t.gdpVersion = FormatGdpVersion(gdpVersion);
  t.flashIniVersion = flashIniVersion;
  return t;
}

std::string AboutCaption() {
  std::string caption = "About Velmora MP/Sorting Tool";
  ReplaceAll(caption, "Velmora", "Quarn");
  return caption;
}

std::vector<std::string> AboutInfoLines(const AboutTexts& t, bool godMode) {
  std::vector<std::string> lines = {t.product, "Version: " + t.version};
  if (godMode) {
    lines.push_back("Build Date: " + t.buildDate);
    lines.push_back("Build Time: " + t.buildTime);
  }
  lines.push_back("----------------------------------------");
  lines.push_back("GDP Version: " + t.gdpVersion);
  lines.push_back("Flash INI Version: " + t.flashIniVersion);
  if (!t.releaseTo.empty()) lines.push_back("Release to " + t.releaseTo);
  return lines;
}

BackgroundLook BuildBackgroundLook(std::string_view text, std::string_view textColour, std::string_view panelColour) {
  return {std::string(text), ColourTextOr(textColour, clWindowText, "BackGroundTextColor"),
          ColourTextOr(panelColour, clWindow, "BackGroundColor")};
}
