#include "platform/Paths.h"

#include <fstream>

#include <gtest/gtest.h>

#include "TempFolder.h"

using namespace platform;

TEST(Paths, BackslashesBecomeSlashes) {
  EXPECT_EQ(ToSlashes("DAT\\mem.ini"), "DAT/mem.ini");
  EXPECT_EQ(ToSlashes("PARA\\sub\\x.ini"), "PARA/sub/x.ini");
  EXPECT_EQ(ToSlashes("plain"), "plain");
}

TEST(Paths, CaseInsensitiveFallbackFindsStoredNames) {
  TempFolder tmp;
  std::filesystem::create_directories(tmp / "DAT");
  std::ofstream(tmp / "DAT" / "Mem.INI") << "x";
  std::ofstream(tmp / "Flash.ini") << "x";

  EXPECT_EQ(FindIgnoringCase(tmp / "Flash.ini"), tmp / "Flash.ini");  // exact wins
  EXPECT_EQ(FindIgnoringCase(tmp / "flash.INI"), tmp / "Flash.ini");
  EXPECT_EQ(FindIgnoringCase(tmp / "dat" / "mem.ini"), tmp / "DAT" / "Mem.INI");
  EXPECT_FALSE(FindIgnoringCase(tmp / "dat" / "none.ini").has_value());
  EXPECT_EQ(ResolveStoredPath(tmp.path(), "dat\\MEM.ini"), tmp / "DAT" / "Mem.INI");
}

TEST(Paths, OutsideTextNeverAddsAFolderLevel) {
  struct Case { const char* in; const char* out; };
  const Case cases[] = {
      {"SN12345", "SN12345"}, {"../../etc", ".._.._etc"}, {"a/b\\c", "a_b_c"},
      {"..", "_"}, {"", "_"}, {"A B:C*", "A_B_C_"},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeFileNamePart(c.in), c.out) << c.in;
  // Inside a name only an empty text is kept as it is.
  for (const auto& c : cases) EXPECT_EQ(SafeInnerNamePart(c.in), *c.in ? c.out : "") << c.in;
}
