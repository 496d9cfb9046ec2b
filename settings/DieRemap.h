#pragma once
// The die tables the rest of the tool works with, derived from the stored
// die map and LUN selection: the working die remap, the per-CE population,
// the firmware's die list and its reverse, the diagnostic image's die table,
// the die and LUN counts, the CH and CE maps and the summary the operator
// sees. Run when the window starts, before anything reads the tables.
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct AP_INIState_t;

// A die map edit not saved yet: set by the die boxes and, for its whole
// run, by the CH/CE map handler; cleared by the die map's Save. While set,
// the planner skips its bound check and START refuses to run.
extern std::atomic<uint8_t> g_bDieMapUnsaved;

// The stored choice: [FlashSetting] DieReMap, LunMap, the LUN selection (the
// LUN grid as the window shows it, in the layout of LunSetC0..3),
// FwChannelSet0..3 and FwBankSet0..7.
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
  bool chMap[4] = {};         // channels with a die in use
  bool ceMap[8] = {};         // CEs with a die in use on any channel
  std::string summary;        // the rows of the die map, most populated channel first
  std::vector<std::string> log;      // the lines from the working map on, in order
  std::vector<std::string> notices;  // LUNs left out because a table has no room for them
};

// The CEs' population: for each CE the number of channels using a die
// there, at every position whose die is used; 0xFF elsewhere.
void GetDieReMapPower(const uint8_t (&remap)[4][8], uint8_t (&power)[4][8]);

// `banks`: the CEs per channel in use (the slot stride of the image's
// table); `channels` only goes into the log.
DieTables DeriveDieTables(const DieMapChoice& choice, uint8_t banks, uint8_t channels = 0);

// The choice as the settings record holds it, the LUN selection from its
// LunMapSet.
DieMapChoice ChoiceOf(const AP_INIState_t& state);

// The counts, the working map, the population and the three die lists
// into the record.
void StoreDieTables(AP_INIState_t& state, const DieTables& tables);

// Why the image's die table (LUN codes l<<5 | e<<2 | c) does not fit a part
// of `channels` channels: the first die it puts on a channel the part does
// not have, wherever it lies. Empty when every die lies on the part.
std::string DieOutsidePart(std::span<const uint8_t, 64> dieToCechGdp, int channels);

// The whole derivation over the record, its lines logged.
void SetDieReMapPara(AP_INIState_t& state, uint8_t banks);
