/*
 * Turns an INI file into plain section and key lists and works out which nodes repeat the one
 * before them, so the tree's order and its red marks need no widget.
 */
#include "forms/settings/IniTree.h"

#include <algorithm>
#include <cctype>

#include "settings/ProfileIni.h"

namespace {

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  // The bytes are taken as unsigned char because tolower is undefined for negative values other
  // than EOF, which a signed char gives from 0x80 on.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) < std::tolower(y);
  });
}

}  // namespace

void SortIniKeys(std::vector<std::string>& keys) { std::stable_sort(keys.begin(), keys.end(), LessIgnoringCase); }

std::vector<IniTreeSection> IniTreeOf(const TIniFile& ini) {
  std::vector<IniTreeSection> tree;
  for (const std::string& section : ini.ReadSections()) {
    IniTreeSection s{section, ini.ReadSection(section)};
    SortIniKeys(s.keys);
    tree.push_back(std::move(s));
  }
  return tree;
}

std::vector<bool> RedSections(const std::vector<std::string>& sections) {
  std::vector<bool> red(sections.size(), false);
  for (size_t i = 1; i < sections.size(); ++i) red[i] = sections[i] == sections[i - 1];
  return red;
}

std::vector<bool> RedKeys(const std::string& section, const std::vector<std::string>& keys) {
  std::vector<bool> red(keys.size(), false);
  // Section A with keys A, B, B gives true, false, true.
  for (size_t k = 0; k < keys.size(); ++k) red[k] = keys[k] == (k == 0 ? section : keys[k - 1]);
  return red;
}
