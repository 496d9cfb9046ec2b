#pragma once
// The drive identity record the IDENTIFY writer reads: copies of the
// identity texts of the settings record and the IDENTIFY word replacement
// table of [DeviceSetting].
#include <cstdint>

struct AP_DevSet_t {
  char FirmwareVer[10];
  char ModelNum[42];
  char OUI[8];
  // Entry k replaces IDENTIFY word k when it reads "Z" and hexadecimal digits.
  char IdentifyData[256][6];
  char MSID[34];
};

extern AP_DevSet_t AP_DevSet;

// Word k of the replacement table when its entry asks for one ("Z" then
// hexadecimal digits; none gives 0): true and the low 16 bits in `word`.
bool IdentifyWordReplacement(const AP_DevSet_t& devSet, int k, uint16_t& word);
