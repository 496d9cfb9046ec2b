#include "settings/FlashToken.h"

#include <cstring>

namespace {

// The C locale's classes, fixed here so that a locale or a byte above 0x7F
// never changes how a flash list line splits.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsTokenChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

int GetNextToken(const char* text, char (&token)[kFlashTokenSize], int32_t& count) {
  count = 0;
  size_t pos = 0;
  while (IsBlank(text[pos])) ++pos;
  const size_t start = pos;
  while (IsTokenChar(text[pos])) ++pos;
  const size_t length = pos - start;
  if (length == 0 || length >= kFlashTokenSize) {
    count = static_cast<int32_t>(start);
    return 0;
  }
  std::memcpy(token, text + start, length);
  token[length] = '\0';
  count = static_cast<int32_t>(pos);
  return 1;
}
