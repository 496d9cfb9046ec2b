/*
 * Checks that a stored name with backslashes or different letter case resolves to the file on disk
 * below its folder, and that relative names leading out of it give nullopt.
 */
#include "settings/SettingPaths.h"

#include <fstream>

#include <gtest/gtest.h>

#include "TempFolder.h"

TEST(SettingPaths, NamedFilesStayInTheirFolderUnlessAbsolute) {
  TempFolder tmp;
  std::filesystem::create_directories(tmp / "PARA" / "sub");
  std::ofstream(tmp / "PARA" / "sub" / "Para_x.ini") << "x";
  // Lies one level above PARA, so the refused "..\\Flash.ini" points at a file that does exist.
  std::ofstream(tmp / "Flash.ini") << "x";
  const auto para = tmp / "PARA";
  struct Case {
    std::filesystem::path folder;
    std::string stored;
    std::optional<std::filesystem::path> expected;
  };
  // "sub\\..\\sub" goes down, back and down again, never above the folder; "sub\\..\\.." ends one
  // level above it.
  const std::vector<Case> cases = {
      {tmp.path(), "flash.INI", tmp / "Flash.ini"},
      {para, "SUB\\para_X.ini", para / "sub" / "Para_x.ini"},
      {para, "sub\\..\\sub\\Para_x.ini", para / "sub" / ".." / "sub" / "Para_x.ini"},
      {para, "New.ini", para / "New.ini"},  // missing: the mapped path, for the message
      {para, "..\\Flash.ini", std::nullopt},
      {para, "sub\\..\\..\\Flash.ini", std::nullopt},
      {para, "..", std::nullopt},
      {para, ".", std::nullopt},
      {para, "", std::nullopt},
      {para, (tmp / "Flash.ini").string(), tmp / "Flash.ini"},
  };
  // Paths compare by their text, so the expected ".." must be spelled out.
  for (const auto& c : cases) EXPECT_EQ(ResolveSettingFile(c.folder, c.stored), c.expected) << c.stored;
}
