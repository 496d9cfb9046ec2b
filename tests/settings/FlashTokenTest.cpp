/*
 * Checks the scanner that cuts one field out of a flash list line. GetNextToken skips leading
 * white space and takes letters and digits up to the first other character; its count covers both,
 * so two blanks and abc12 give 7.
 */
#include "settings/FlashToken.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

struct Scan {
  int found;
  std::string token;
  int32_t count;
};

Scan ScanOnce(const std::string& text) {
  char token[kFlashTokenSize];
  // The filler makes a write to the buffer visible when no token is found, and the zero at the end
  // keeps the string comparison inside the buffer.
  std::memset(token, '?', sizeof token);
  token[kFlashTokenSize - 1] = '\0';
  int32_t count = -1;
  const int found = GetNextToken(text.c_str(), token, count);
  if (found) return {found, token, count};
  const bool untouched = std::string(token) == std::string(kFlashTokenSize - 1, '?');
  return {found, untouched ? "<untouched>" : "<changed>", count};
}

}  // namespace

TEST(GetNextToken, ScansLikeTheFlashListNeeds) {
  struct Case {
    std::string text;
    int found;
    std::string token;
    int32_t count;
  };
  const Case cases[] = {
      {"  abc12 def", 1, "abc12", 7},
      {" def", 1, "def", 4},
      {"   ", 0, "<untouched>", 3},
      {"", 0, "<untouched>", 0},
      {",abc", 0, "<untouched>", 0},
      {"TSB_BICS4", 1, "TSB", 3},
      {"_BICS4", 0, "<untouched>", 0},
      {"0x1F", 1, "0x1F", 4},
      {"\t\r\n\v\fAB", 1, "AB", 7},
      {"ab\xC3\xA9", 1, "ab", 2},     // a byte above 0x7F ends a token
      {"\xA0" "ab", 0, "<untouched>", 0},  // and is not white space
      {"-5", 0, "<untouched>", 0},
      {"N18A-B", 1, "N18A", 4},
  };
  for (const auto& c : cases) {
    const Scan s = ScanOnce(c.text);
    EXPECT_EQ(s.found, c.found) << c.text;
    EXPECT_EQ(s.token, c.token) << c.text;
    EXPECT_EQ(s.count, c.count) << c.text;
  }
}

TEST(GetNextToken, A79CharacterTokenFitsAndLongerRunsAreRefused) {
  const std::string longest(79, 'a');
  Scan s = ScanOnce(" " + longest + " x");
  EXPECT_EQ(s.found, 1);
  EXPECT_EQ(s.token, longest);
  EXPECT_EQ(s.count, 80);

  // A run of 80 is refused whole, not cut to 79, and the count then covers just the two blanks.
  s = ScanOnce("  " + std::string(80, 'b'));
  EXPECT_EQ(s.found, 0);
  EXPECT_EQ(s.token, "<untouched>");
  EXPECT_EQ(s.count, 2);
}
