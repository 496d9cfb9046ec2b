// The command-line words: whole arguments after the program path only.
#include <gtest/gtest.h>

#include "forms/main/CommandLine.h"

// Each row pairs a whole argument list with the words expected from it. Matching is case-sensitive
// and takes an argument entire, so a prefix, a suffix or a leading "--" makes it unknown, and
// unknown arguments are ignored without an error.
TEST(CommandLineTest, WordsAsATable) {
  struct Case {
    std::vector<std::string> args;
    bool clear;
    std::set<int> initFunc;
    bool autoExecute, quit;
  };
  // AutoExecuteQuit turns on autoExecute as well as quit. An InitFunc number must be plain digits:
  // a sign, a leading zero as in "03", or a value too large for an int such as 99999999999 drops
  // the word. InitFunc0 is valid, and several numbers gather in the set.
  const Case cases[] = {
      {{"/opt/tool/peltrix"}, false, {}, false, false},
      {{"/opt/tool/peltrix", "InitFunc3"}, false, {3}, false, false},
      {{"peltrix", "InitFunc12"}, false, {12}, false, false},  // not 1 as well
      {{"peltrix", "InitFunc3", "ClearInitFunc"}, true, {3}, false, false},
      {{"peltrix", "AutoExecute"}, false, {}, true, false},
      {{"peltrix", "AutoExecuteQuit"}, false, {}, true, true},
      {{"peltrix", "autoexecute", "initfunc2", "CLEARINITFUNC"}, false, {}, false, false},
      {{"/home/AutoExecute/peltrix"}, false, {}, false, false},  // the program's own path
      {{"/AutoExecuteQuit/InitFunc4/peltrix", "x"}, false, {}, false, false},
      {{"peltrix", "--AutoExecute", "InitFunc3x", "xInitFunc3"}, false, {}, false, false},
      {{"peltrix", "InitFunc", "InitFunc03", "InitFunc-1", "InitFunc+1", "InitFunc1 2"}, false, {}, false, false},
      {{"peltrix", "InitFunc99999999999"}, false, {}, false, false},
      {{"peltrix", "InitFunc0", "InitFunc7", "AutoExecute", "AutoExecuteQuit"}, false, {0, 7}, true, true},
      {{}, false, {}, false, false},
  };
  for (const Case& c : cases) {
    const CommandLineWords w = ParseCommandLine(c.args);
    // The last argument labels a failing row; the empty list is tested first because back() on an
    // empty vector is undefined.
    SCOPED_TRACE(c.args.empty() ? "" : c.args.back());
    EXPECT_EQ(w.clearInitFunc, c.clear);
    EXPECT_EQ(w.initFunc, c.initFunc);
    EXPECT_EQ(w.autoExecute, c.autoExecute);
    EXPECT_EQ(w.autoExecuteQuit, c.quit);
  }
}

// ClearInitFunc acts before any InitFunc word wherever it stands in the list. From ticks 1,0,1,0,
// InitFunc3 alone gives 1,0,1,1, and with the clear 0,0,0,1 in either order.
TEST(CommandLineTest, TicksClearFirstThenSetNamedEntries) {
  const std::vector<bool> before = {true, false, true, false};
  struct Case { std::vector<std::string> args; std::vector<bool> after; };
  const Case cases[] = {
      {{"p", "InitFunc3"}, {true, false, true, true}},
      {{"p", "InitFunc3", "ClearInitFunc"}, {false, false, false, true}},
      {{"p", "ClearInitFunc", "InitFunc3"}, {false, false, false, true}},
      {{"p", "ClearInitFunc"}, {false, false, false, false}},
      {{"p", "InitFunc4"}, before},  // past the list: nothing
  };
  for (const Case& c : cases) EXPECT_EQ(ApplyInitFuncWords(ParseCommandLine(c.args), before), c.after);
  // With no entries InitFunc0 has nothing to tick, and the list must not grow to make room for it.
  EXPECT_TRUE(ApplyInitFuncWords(ParseCommandLine({"p", "ClearInitFunc", "InitFunc0"}), {}).empty());
}
