#pragma once
// The die tables the rest of the tool works with, derived from the stored
// die map and LUN selection: the working die remap, the per-CE population,
// the firmware's die list and its reverse, the diagnostic image's die table
// and the die and LUN counts. Run when the window starts, before anything
// reads the tables.
#include <cstdint>

struct AP_INIState_t;

// The stored choice: [FlashSetting] DieReMap, LunMap, LunSetC0..3 (the LUN
// grid as the window shows it), FwChannelSet0..3 and FwBankSet0..7.
struct DieMapChoice {
  uint8_t dieMap[4][8];   // 0xFF no die, 0xEE a die not used, else a die in use
  uint8_t lunMap[4][8];   // LUNs of the die at each position, 0xFF no die
  uint32_t lunSet[4];     // bit e*4 + l of word c: LUN l of the die at (c, e) selected
  uint8_t fwChannel[4];   // physical channel of each logical channel, 0xFF none
  uint8_t fwBank[8];      // physical CE of each logical CE, 0xFF none
};

struct DieTables {
  uint8_t dieNum = 0;
  uint8_t lunNum = 0;
  uint8_t remap[4][8];        // die codes c<<4 | e packed to the front of rows and columns
  uint8_t power[4][8];        // channels using a die on that CE, 0xFF where no die is used
  uint8_t dieToCechFw[64];    // LUN codes l<<5 | e<<2 | c by firmware die number
  uint8_t cechToDieFw[128];   // firmware die number by l*32 + e*4 + c
  uint8_t dieToCechGdp[64];   // the diagnostic image's 16 slots of 4 positions
};

// `banks`: the CEs per channel in use (the slot stride of the image's table).
DieTables DeriveDieTables(const DieMapChoice& choice, uint8_t banks);

// The same over the settings record: reads the choice from it and stores
// the tables and counts back, logging them.
void SetDieReMapPara(AP_INIState_t& state, uint8_t banks);
