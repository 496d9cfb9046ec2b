#pragma once
// The position line a failing access-layer or procedure step logs before its
// own failure line: where it failed and the last result.
#include <cstdint>

inline constexpr const char* kAccessSource = "..\\..\\QVLib\\V_Access";
inline constexpr const char* kProcSource = "..\\..\\QVLib\\V_Proc";

// "FileName = %s, Function = %s, Line = %d, nRet = %d\r\n".
void LogPosition(const char* source, const char* function, int line, int nRet);

// 16- and 32-bit little-endian values of a drive reply or a record.
uint16_t GetLE16(const uint8_t* at);
uint32_t GetLE32(const uint8_t* at);
void PutLE16(uint8_t* at, uint16_t value);
void PutLE32(uint8_t* at, uint32_t value);
