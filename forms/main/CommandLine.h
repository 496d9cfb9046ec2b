#pragma once
// The words of the program's command line. Only whole arguments after the
// program's own path count, compared case-sensitively: a folder named like a
// word, or a word inside a longer argument, does nothing.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct CommandLineWords {
  bool clearInitFunc = false;         // "ClearInitFunc": untick every test item
  std::set<int> initFunc;             // "InitFunc<n>": tick item n
  bool autoExecute = false;           // "AutoExecute" or "AutoExecuteQuit"
  bool autoExecuteQuit = false;       // "AutoExecuteQuit"
};

// `arguments` holds the program path first, as the process got it.
CommandLineWords ParseCommandLine(const std::vector<std::string>& arguments);

// The test-item list's ticks after the words: ClearInitFunc first, then the
// InitFunc numbers that name an entry; the other entries keep their ticks.
std::vector<bool> ApplyInitFuncWords(const CommandLineWords& words, std::vector<bool> ticks);
