#include "base/Serial.h"

#include <cstring>

namespace {

// Walks from the last character to the first; `step` replaces one
// character and says whether the carry moves on to the next one left.
// True when the carry left the first character (an empty text never wraps).
template <typename Step>
bool IncrementSerial(char* text, Step step) {
  const size_t length = SerialLength(text);
  for (size_t i = length; i-- > 0;) {
    if (!step(text[i])) return false;
  }
  return length > 0;
}

char ToUpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

size_t SerialLength(const char* text) {
  return std::strcspn(text, "\n");
}

bool IncHexSerial(char* text) {
  return IncrementSerial(text, [](char& c) {
    const char upper = ToUpperAscii(c);
    if (upper == 'F') {
      c = '0';
      return true;
    }
    if ((upper >= '0' && upper <= '8') || (upper >= 'A' && upper <= 'E'))
      c = static_cast<char>(upper + 1);
    else
      c = (upper == '9') ? 'A' : '0';
    return false;
  });
}

bool IncDecSerial(char* text) {
  return IncrementSerial(text, [](char& c) {
    if (c == '9') {
      c = '0';
      return true;
    }
    c = (c >= '0' && c <= '8') ? static_cast<char>(c + 1) : '0';
    return false;
  });
}

size_t MinStrLen(const char* text, size_t n) {
  return strnlen(text, n);
}

uint8_t HexDigitValue(char c) {
  const auto code = static_cast<uint8_t>(c);
  if (code >= 'A' && code <= 'F') return static_cast<uint8_t>(code - 'A' + 10);
  if (code >= 'a' && code <= 'f') return static_cast<uint8_t>(code - 'a' + 10);
  return static_cast<uint8_t>(code - '0');
}

char HexDigitChar(uint32_t value) {
  return "0123456789ABCDEF"[value & 0xF];
}
