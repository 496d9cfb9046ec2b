/*
 * Turns the argument list into flags and item numbers, then applies these to a plain vector of
 * ticks, with no window involved. An argument that matches none of the words is skipped silently,
 * and a repeated word changes nothing further.
 */
#include "forms/main/CommandLine.h"

#include <charconv>
#include <string_view>

namespace {

// "InitFunc" followed by one decimal number without sign or leading zeros.
bool ParseInitFunc(std::string_view word, int& n) {
  constexpr std::string_view kPrefix = "InitFunc";
  if (!word.starts_with(kPrefix)) return false;
  const std::string_view digits = word.substr(kPrefix.size());
  // At most six digits, so the value fits an int: "InitFunc0" and "InitFunc12" pass, while
  // "InitFunc", "InitFunc07" and "InitFunc1234567" are refused.
  if (digits.empty() || digits.size() > 6 || (digits.size() > 1 && digits.front() == '0')) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  return ec == std::errc{} && end == digits.data() + digits.size();
}

}  // namespace

CommandLineWords ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLineWords words;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    int n = 0;
    if (word == "ClearInitFunc") {
      words.clearInitFunc = true;
    } else if (ParseInitFunc(word, n)) {
      words.initFunc.insert(n);
    } else if (word == "AutoExecute") {
      words.autoExecute = true;
    } else if (word == "AutoExecuteQuit") {
      words.autoExecute = true;
      words.autoExecuteQuit = true;
    }
  }
  return words;
}

std::vector<bool> ApplyInitFuncWords(const CommandLineWords& words, std::vector<bool> ticks) {
  if (words.clearInitFunc) ticks.assign(ticks.size(), false);
  // Runs after the clearing, so named items end up ticked. With 10 ticks, 9 is set and 10 is
  // dropped.
  for (int n : words.initFunc)
    if (n >= 0 && n < static_cast<int>(ticks.size())) ticks[static_cast<size_t>(n)] = true;
  return ticks;
}
