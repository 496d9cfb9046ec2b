#pragma once
// Small computations over the selected part's parameters: the configuration
// head, its packed shift byte, blocks per plane, the part code that names the
// system firmware file, and the page-number layouts. None touches a drive.
// A zero die, block or page count never divides by zero or loops: the
// results are then 0 (GetGlobalParameter refuses such parts before).
#include <cstddef>
#include <cstdint>

#include "settings/FlashPart.h"

// Fills the head of `flash` from its part parameters and the eight firmware
// bank bytes: blocks per chip enable, blocks per plane and die (divided by
// 2 or 4 planes, then by the dies), pages per block, dies, 512-byte sectors
// per page (twice the page size's low byte).
void MakeFlashCnfg(AP_Flash_t& flash, const uint8_t (&fwBankSet)[8]);

// The settings' eight firmware bank bytes (FwBankSet0-7).
void CopyFwBankSet(uint8_t (&out)[8]);

// Integer base-2 logarithm in `count`; true when `value` is a power of two.
// 0 gives count 0 and false.
bool Log2Exact(uint32_t value, int& count);

// The packed byte for bFlashCnfg, from a head that MakeFlashCnfg filled.
// `toolMode` is the settings' tool mode (1 adds one to the block shift of a
// two-die part).
uint8_t GetFlashCnfgShift(const AP_Flash_t& flash, uint8_t toolMode);

// `count` divided by the part's planes (2 or 4); any other plane count
// leaves it.
uint16_t DivideByPlane(uint16_t count, const AP_Flash_t& flash);

// The page-number layouts: 1 gives page 2i, 2 gives 0 then 2i-1, any other
// gives page i.
void FillPageNoTable(uint16_t (&pages)[kPageRoles], uint8_t layout);
// FillPageNoTable for the GDP image, logging a non-zero layout id.
void UpdatePairPageGDP(uint16_t (&pages)[kPageRoles], uint8_t pairPageId);

// Swaps the bytes of every 16-bit word (the texts of an IDENTIFY reply);
// an odd last byte stays.
void SwapBytePairs(uint8_t* buffer, size_t length);

inline uint32_t U16Value(uint16_t value) { return value; }
inline uint32_t U32Value(uint32_t value) { return value; }

// What the part code reads besides the part itself.
struct FlashPartCodeSettings {
  uint16_t npu = 200;        // interface clock of the TMC set
  uint32_t lunNumCount = 0;  // LunNumCount
  bool enVD = false;
  bool pureSLC = false;
  bool iseTLC = false;
  bool enPureMLC = false;
  bool isiTLC = false;
  bool intelN28Type = false;  // IntelN28Type is 1
  char familyName[5] = {};    // first four characters of FlashUniName
};
// Writes characters 0 to 7 of the part code; a character that no rule sets
// keeps what `code` held.
void MakeFlashPartCode(const AP_Flash_t& flash, const FlashPartCodeSettings& settings, char (&code)[9]);

// The part-code inputs from the settings record and the firmware record.
FlashPartCodeSettings FlashPartCodeSettingsOfRecords();
// MakeFlashPartCode of AP_Flash with the settings in memory.
void MakeFlashPartCode(char (&code)[9]);
