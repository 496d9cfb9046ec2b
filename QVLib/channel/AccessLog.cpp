/*
 * Logs failure positions and converts little-endian values one byte at a time, so any address
 * alignment and host byte order will do. The 32-bit forms put the low half first: 0x12345678 is
 * stored as 78 56 34 12.
 */
#include "QVLib/channel/AccessLog.h"

#include "base/Logger.h"

void LogPosition(const char* source, const char* function, int line, int nRet) {
  MptDbgPrint("FileName = %s, Function = %s, Line = %d, nRet = %d\r\n", source, function, line, nRet);
}

uint16_t GetLE16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

uint32_t GetLE32(const uint8_t* at) { return uint32_t{GetLE16(at)} | uint32_t{GetLE16(at + 2)} << 16; }

void PutLE16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void PutLE32(uint8_t* at, uint32_t value) {
  PutLE16(at, static_cast<uint16_t>(value));
  PutLE16(at + 2, static_cast<uint16_t>(value >> 16));
}
