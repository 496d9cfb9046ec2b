/*
 * Holds the process-wide AP_DevSet record and decodes entries of its IDENTIFY word table.
 */
#include "settings/DevSet.h"

#include <cstring>

AP_DevSet_t AP_DevSet{};

bool IdentifyWordReplacement(const AP_DevSet_t& devSet, int k, uint16_t& word) {
  if (k < 0 || k >= 256) return false;
  const char* entry = devSet.IdentifyData[k];
  // An entry may fill all six bytes without a terminator.
  const size_t length = strnlen(entry, sizeof devSet.IdentifyData[k]);
  if (length == 0 || entry[0] != 'Z') return false;
  uint32_t value = 0;
  for (size_t i = 1; i < length; ++i) {
    const char c = entry[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else break;
    // Digits are taken up to the first other character, so "Z1G2" gives 1. Five digits fit in an
    // entry: "Z12345" keeps 0x2345.
    value = (value << 4) | static_cast<uint32_t>(digit);
  }
  word = static_cast<uint16_t>(value);
  return true;
}
