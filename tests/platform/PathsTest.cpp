#include "platform/Paths.h"

#include <fstream>
#include <vector>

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

// Every byte at the edges of what a command spells out: each single byte
// (the C0 controls, the space, '~', DEL, the C1 range and every byte that
// is no UTF-8 alone), the C1 controls and the edges of valid UTF-8. A path
// printed in a command, copied from the terminal and pasted into bash,
// names the same bytes; a control byte is spelt $'\NNN', never shown raw.
TEST(Paths, EveryByteAtTheSpeltEdgesReachesTheShellAsItIs) {
  std::vector<std::string> middles;
  for (int byte = 0x01; byte <= 0xFF; ++byte) middles.emplace_back(1, static_cast<char>(byte));
  for (int c1 = 0x80; c1 <= 0x9F; ++c1) middles.push_back(std::string("\xC2") + static_cast<char>(c1));
  for (const char* edge : {"\xC2\xA0", "\xC2\xA1", "\xDF\xBF", "\xE0\xA0\x80", "\xE0\x9F\xBF", "\xEF\xBF\xBF",
                           "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xC1\xBF", "\xE2\x82",
                           "\x7F\x7F", "~\x7F~", "\x1F\x20\x7E\x7F\xC2\x80"})
    middles.emplace_back(edge);
  // One bash names them all, each ended by a NUL.
  std::string command = "printf '%s\\0'";
  for (const std::string& middle : middles) {
    const std::string text = "/srv/a" + middle + "b";
    const std::string word = ShellQuoted(text);
    const pasted::Text pasted = pasted::AsPasted(word);
    EXPECT_TRUE(pasted.valid) << platform::EscapeControlBytes(word);
    command += " " + pasted.text;
  }
  const CapturedRun run = RunProgramCapture({"/bin/bash", "-c", command}, std::chrono::seconds(20));
  EXPECT_EQ(run.exitStatus, 0);
  std::vector<std::string> named(middles.size());
  for (size_t at = 0, i = 0; at < run.output.size() && i < named.size(); ++i) {
    const size_t end = std::min(run.output.find('\0', at), run.output.size());
    named[i] = run.output.substr(at, end - at);
    at = end + 1;
  }
  for (size_t i = 0; i < middles.size(); ++i) {
    const std::string text = "/srv/a" + middles[i] + "b";
    EXPECT_TRUE(named[i] == text) << platform::EscapeControlBytes(text) << " printed as "
                                  << platform::EscapeControlBytes(ShellQuoted(text)) << " names "
                                  << platform::EscapeControlBytes(named[i]);
  }
  EXPECT_EQ(ShellQuoted("/srv/a\x7F" "b"), "'/srv/a'$'\\177''b'");
}

// Letters of every script stand in a command as they are.
TEST(Paths, ACommandKeepsLettersWhole) {
  for (const std::string text : {"/srv/\xC3\x9C" "bung", "/srv/\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5",
                                 "/srv/\xE6\x97\xA5\xE6\x9C\xAC", "/srv/\xF0\x9F\x94\xA5", "/srv/caf\xC3\xA9"})
    EXPECT_EQ(ShellQuoted(text), "'" + text + "'");
}
