#pragma once
// The built-in read-retry tables of the earlier edition: 15-byte rows, row 0
// all zero. The N18A tables are chosen by [RDT] RetryTableIndex 0-4.
#include <cstdint>
#include <span>

struct BuiltInRetryTable {
  const char* name;
  std::span<const uint8_t> bytes;  // whole rows, row 0 included
  int rows;                        // the table's row count, row 0 included
  bool complete;                   // false while rows of it are not supplied
};

inline constexpr int kRetryRowBytes = 15;

const BuiltInRetryTable& N28AEasyRetryTable();
// Index 0 GD, 1 DAZ, 2 ADA, 3 KSM16, 4 TestM16; nullptr for any other.
const BuiltInRetryTable* N18ARetryTable(uint8_t index);
