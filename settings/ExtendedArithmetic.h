#pragma once
// The rounding rules of the capacity figures: expressions in extended
// precision (80-bit long double on x86-64), ceil through double, trunc into
// 64 bits, and stores that keep the low bits of their field.
#include <cmath>
#include <cstdint>

using Ext = long double;

// Toward zero into 64 bits; false for a value that has no 64-bit integer
// (out of range or not a number), which is never converted.
inline bool TruncFits(Ext v) { return v > -9223372036854775808.0L && v < 9223372036854775808.0L; }
inline int64_t Trunc(Ext v) { return TruncFits(v) ? static_cast<int64_t>(v) : INT64_MIN; }

// Up to an integer, the argument first rounded to double.
inline Ext Ceil(Ext v) { return std::ceil(static_cast<double>(v)); }

inline uint16_t Low16(int64_t v) { return static_cast<uint16_t>(static_cast<uint64_t>(v)); }
inline uint32_t Low32(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v)); }
