#pragma once
// Which of the first four blocks of every die hold the loader ("code")
// blocks: the search by the loader-page signature, the choice of the pair
// each die uses, and what firmware the found blocks hold.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "QVLib/channel/PortInstance.h"

inline constexpr int LDBK_BLOCK_NUM = 2;
inline constexpr size_t kCodeBlockTableSize = 32;  // index channel x 8 + bank
using CodeBlockTable = std::array<uint8_t, kCodeBlockTableSize>;

// What the firmware in the loader blocks was recognised as.
enum FwInheritKind : uint8_t { FW_INHERIT_NONE = 0, FW_INHERIT_SYSTEM = 1, FW_INHERIT_SORTING = 2 };

// Facts of one port's drive that the loader block search leaves for the
// later steps of the same run (the preformat reads the firmware kind). Kept
// per port: one drive's search must never decide another drive's preformat.
struct PortLoaderFacts {
  uint8_t bFWInheritResult = FW_INHERIT_NONE;
  uint8_t bBlocklocation = 0;                    // the last chosen pair mask
  std::array<std::array<uint16_t, 2>, kCodeBlockTableSize> dieLoaderBlocks{};  // per die, 0xFFFF none
};
extern PortLoaderFacts gPortLoaderFacts[MAX_PORT_NUM];
void ResetPortLoaderFacts(uint8_t port);

// The six block pairs in the order they are counted and preferred.
inline constexpr std::array<uint8_t, 6> kLoaderPairMasks = {0x3, 0x5, 0x9, 0x6, 0xA, 0xC};

// Where a die (an entry of the die map) is read: channel and CE from the
// last index of the CE map that names it; 0xFF both when none does.
struct DiePosition {
  uint8_t ch = 0xFF, ce = 0xFF;
};
DiePosition DieReadPosition(uint8_t dieMapEntry, const uint8_t (&die2cech)[64]);

// The choice of the pairs, free of any drive access.
struct LoaderChoiceInput {
  CodeBlockTable table{};  // after the channel/bank cut and the chip-revision mask
  uint8_t channels = 0, banks = 0;
  uint8_t cbThreshold = 0, chipRevision = 0;
  bool qdp = false, reGetLdk = false;
  uint8_t dieMap[4][8]{};     // bBank_Ch_Remap, 0xFF not used
  uint8_t fwBankSet[8]{};     // MPFwBankSet, 0xFF no firmware bank
};
struct LoaderChoice {
  bool ok = false;
  CodeBlockTable status{};     // chosen blocks per die
  uint8_t dieMapLdrBlk[8][4]{};
  uint16_t loaderBlockNo[2] = {0xFF, 0xFF};  // the last die handled leaves its pair
  std::array<std::array<uint16_t, 2>, kCodeBlockTableSize> dieBlocks{};
  uint8_t lastPair = 0;
  int codeBlocks = 0;          // CB of the threshold choice
  std::string shortageMessage; // a message box to show, empty none
};
LoaderChoice ChooseLoaderBlocks(const LoaderChoiceInput& input, uint8_t port);

// Reads page 0 of blocks 0-3 of every mapped die (search mode) or re-reads
// the chosen blocks (check mode). `buffer` holds four pages (bufferSize
// bytes); its first 32 bytes get the code-block table. True when at least
// one loader block counted.
bool VP_SearchCodeBlock(uint8_t port, uint8_t* buffer, size_t bufferSize, bool search);
// Finds and chooses the loader blocks of every die into the port's record.
// `buffer` is the caller's 128 KB buffer.
bool PROC_GetLoaderBlock(uint8_t port, uint8_t* buffer, size_t bufferSize, uint8_t unused = 0);

// True when the Preformat test item is enabled.
bool PreformatItemEnabled();

// Page access to the loader blocks of one die, by logical page number
// (through the part's page map), shared by the loader block search, the
// table pages and the inherit of earlier tables.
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
