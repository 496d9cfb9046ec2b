#include "platform/Paths.h"

#include <fstream>

#include <gtest/gtest.h>

#include "PastedText.h"
#include "TempFolder.h"
#include "platform/ControlBytes.h"
#include "platform/Process.h"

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

// A path in a printed command reaches the shell byte for byte, whatever it
// holds, also copied from a terminal and pasted there, and the command
// stays on one line of plain characters (a control byte would be escaped on
// its way to the screen, a line feed part it).
TEST(Paths, APathInACommandReachesTheShellAsItIs) {
  const std::string texts[] = {"/srv/sh$1",        "/srv/it's",        "/srv/a b",          "/srv/new\nline",
                               "/srv/back`id`",    "/srv/esc\x1B[31m", "/srv/tab\tcr\r",    "/srv/\\n!x*",
                               "/srv/c1\xC2\x9B",  "/srv/lone\x9B",     "/srv/caf\xC3\xA9",  "''",
                               "/srv/\xC3\x9C" "bung", "/srv/nb\xC2\xA0sp", "/srv/nel\xC2\x85", "/srv/ff\xFF",
                               "/srv/cut\xD0",     "/srv/zw\xE2\x80\x8Bj", "/srv/wide\xE3\x80\x80sp",
                               "/srv/over\xC0\xAF", "/srv/half\xED\xA0\x80", "/srv/past\xF4\x90\x80\x80"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::string word = ShellQuoted(text);
    EXPECT_FALSE(HoldsControlBytes(word)) << word;
    EXPECT_EQ(word.find_first_of("\n\t"), std::string::npos) << word;
    const pasted::Text pasted = pasted::AsPasted(word);
    EXPECT_TRUE(pasted.valid) << word;
    const CapturedRun run = RunProgramCapture({"/bin/bash", "-c", "printf %s " + pasted.text}, std::chrono::seconds(20));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, text) << word;
  }
}

// Letters of every script stand in a command as they are.
TEST(Paths, ACommandKeepsLettersWhole) {
  for (const std::string text : {"/srv/\xC3\x9C" "bung", "/srv/\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5",
                                 "/srv/\xE6\x97\xA5\xE6\x9C\xAC", "/srv/\xF0\x9F\x94\xA5", "/srv/caf\xC3\xA9"})
    EXPECT_EQ(ShellQuoted(text), "'" + text + "'");
}
