#pragma once
// Page access to the loader blocks of one die, by logical page number
// (through the part's page map), shared by the loader block search, the
// table pages and the inherit of earlier tables.
#include <cstddef>
#include <cstdint>

#include "QVLib/LoaderBlocks.h"

enum class LoaderRead { CommandFailed, StatusCommandFailed, StatusZero, Good };

// Loader pages are written and read scrambled.
inline constexpr uint8_t kLoaderScramble = 1;

// Reads logical page `logical` of `block` on the die at `pos` into the
// channel's slot of `buffer`, then its status.
LoaderRead ReadLoaderPage(uint8_t port, const DiePosition& pos, uint16_t block, uint16_t logical, uint8_t ecc,
                          uint8_t* buffer, size_t bufferSize);
// Moves the channel's slot to the buffer's start; false when it lies beyond the buffer.
bool MoveSlotToStart(uint8_t* buffer, size_t bufferSize, uint8_t ch, size_t pageBytes);
// The read position of die (ch, bank) of the die map, with its two log lines.
DiePosition LogDieReadPosition(int ch, int bank);
