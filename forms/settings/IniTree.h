#pragma once
// The INI editor's tree as plain data: sections in the order the file lists
// them, each section's key names sorted ignoring case (names that differ
// only in case keep the file's order), and the rule that draws a node red.
#include <string>
#include <vector>

class TIniFile;

struct IniTreeSection {
  std::string name;
  std::vector<std::string> keys;
};

std::vector<IniTreeSection> IniTreeOf(const TIniFile& ini);
// Sorts names as the tree lists them.
void SortIniKeys(std::vector<std::string>& keys);

// Per section: red when it is not the first and its name equals the one
// before it, case counting.
std::vector<bool> RedSections(const std::vector<std::string>& sections);
// Per key of a section: red when its name equals, case counting, the node
// just before it (the previous key, or the section itself for the first).
std::vector<bool> RedKeys(const std::string& section, const std::vector<std::string>& keys);
