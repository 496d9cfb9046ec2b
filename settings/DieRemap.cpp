/*
 * Derives the die tables from the chosen channels, banks and LUNs. SetDieReMapPara takes the
 * choice out of the settings record with ChoiceOf, has DeriveDieTables compute everything into a
 * DieTables, and copies the results back with StoreDieTables. The derivation prints nothing: log
 * lines and notices gather in the result and are printed at the end. Packing, which closes the
 * gaps in a table, is shared by the remap, firmware and image tables.
 */
#include "settings/DieRemap.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "base/Logger.h"
#include "base/ReportText.h"
#include "settings/ApIniState.h"

std::atomic<uint8_t> g_bDieMapUnsaved{0};

namespace {

constexpr uint8_t kNone = 0xFF, kUnused = 0xEE;
constexpr int kChannels = 4, kBanks = 8, kLuns = 4;

bool InUse(uint8_t entry) { return entry != kNone && entry != kUnused; }

// Each channel has one word with four bits per bank: bank 2, LUN 1 is bit 9.
bool LunSelected(const DieMapChoice& choice, int c, int e, int l) { return (choice.lunSet[c] >> (e * 4 + l)) & 1u; }

// The channel is in bits 0-1, the bank in bits 2-4 and the LUN in bits 5-6, so LUN 1, bank 2,
// channel 3 is 0x2B. The highest code is 0x7F, which cannot be mistaken for 0xFF.
uint8_t LunCode(int c, int e, int l) { return static_cast<uint8_t>(l << 5 | e << 2 | c); }

// Moves the entries other than 0xFF of a chain (start, start + step, ...)
// to its lowest places, keeping their order.
template <size_t N>
void PackChain(uint8_t (&table)[N], size_t start, size_t step) {
  size_t to = start;
  for (size_t from = start; from < N; from += step)
    if (table[from] != kNone) {
      // The entry is read and its place cleared before it is stored, because `to` may equal
      // `from`; clearing last would wipe an entry that is already in place. `to` never passes
      // `from`, so no unread entry is overwritten.
      const uint8_t entry = table[from];
      table[from] = kNone;
      table[to] = entry;
      to += step;
    }
}

// Packs each row to the left, then each column upwards. A lone entry 0x25 at channel 2, bank 5
// moves to [2][0] and then to [0][0]; its value still names the place it came from.
void PackRemap(uint8_t (&remap)[4][8]) {
  uint8_t flat[32];
  std::memcpy(flat, remap, sizeof flat);
  for (size_t c = 0; c < kChannels; ++c) {
    uint8_t row[kBanks];
    // The row is packed in a copy because PackChain runs to the end of its array and would
    // otherwise pull in entries of the next channels.
    std::memcpy(row, flat + c * kBanks, kBanks);
    PackChain(row, 0, 1);
    std::memcpy(flat + c * kBanks, row, kBanks);
  }
  for (size_t s = 0; s < kBanks; ++s) PackChain(flat, s, kBanks);
  std::memcpy(remap, flat, sizeof flat);
}

std::string RowLine(const char* title, int c, const uint8_t (&row)[8]) {
  return FormatText("%s CH%d %02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x \n", title, c, row[0], row[1], row[2], row[3],
                    row[4], row[5], row[6], row[7]);
}

void LogRows(DieTables& t, const char* title, const uint8_t (&rows)[4][8]) {
  for (int c = 0; c < kChannels; ++c) t.log.push_back(RowLine(title, c, rows[c]));
}

// `size` must be a multiple of four, since each pass reads four entries.
void LogQuads(DieTables& t, const char* title, const uint8_t* table, size_t size) {
  for (size_t i = 0; i < size; i += 4)
    t.log.push_back(FormatText("%s[%04d] = %02x, %02x, %02x, %02x\n", title, static_cast<int>(i), table[i], table[i + 1],
                               table[i + 2], table[i + 3]));
}

// The summary: a row per channel, the most populated first (equal counts
// in channel order), labelled by its rank.
std::string Summary(const uint8_t (&working)[4][8]) {
  std::array<int, kChannels> order{0, 1, 2, 3}, used{};
  for (int c = 0; c < kChannels; ++c)
    for (int e = 0; e < kBanks; ++e) used[c] += InUse(working[c][e]);
  std::stable_sort(order.begin(), order.end(), [&used](int a, int b) { return used[a] > used[b]; });
  std::string text;
  for (int r = 0; r < kChannels; ++r) {
    text += FormatText("\nCH[%d] | ", r);
    for (int e = 0; e < kBanks; ++e) text += FormatText(InUse(working[order[r]][e]) ? " (%d)O " : " (%d)X ", e);
  }
  return text;
}

void FirmwareDieList(const DieMapChoice& choice, DieTables& t) {
  uint8_t work[128];
  std::memset(work, kNone, sizeof work);
  uint8_t allowance[4][8];
  // The copy counts down how many LUNs a place may still give. Lower LUNs are visited first: with
  // an allowance of 2 and LUNs 0, 2 and 3 selected, 0 and 2 get in and 3 does not.
  std::memcpy(allowance, choice.lunMap, sizeof allowance);
  for (int l = 0; l < kLuns; ++l)
    for (int e = 0; e < kBanks; ++e)
      for (int c = 0; c < kChannels; ++c)
        if (LunSelected(choice, c, e, l) && allowance[c][e] != 0) {
          work[l * 32 + e * 4 + c] = LunCode(c, e, l);
          --allowance[c][e];
        }
  // Packing per channel makes the die numbers alternate between channels. With CH0 on banks 0 and
  // 3 and CH1 on bank 1, all LUN 0, the order is CH0 bank 0, CH1 bank 1, CH0 bank 3.
  for (size_t c = 0; c < kChannels; ++c) PackChain(work, c, kChannels);
  // The list holds 64 dies; what is past it stays out, and is told.
  uint8_t n = 0;
  int left = 0;
  for (uint8_t code : work) {
    if (code == kNone) continue;
    if (n == sizeof t.dieToCechFw) {
      ++left;
      continue;
    }
    t.dieToCechFw[n] = code;
    // The reverse table has the layout of `work`, so 0x2B lands at 32 + 8 + 3 = 43. Places without
    // a die keep the 0xFF that DeriveDieTables put there.
    t.cechToDieFw[(code >> 5 & 3) * 32 + (code >> 2 & 7) * 4 + (code & 3)] = n;
    ++n;
  }
  if (left > 0)
    t.notices.push_back(FormatText("%d selected LUNs do not fit the firmware die list of 64 dies: they are left out", left));
}

// `c` and `e` are positions in the table; fwChannel and fwBank say which channel and bank stand
// there. The code stored names the latter.
void ImageDieTable(const DieMapChoice& choice, uint8_t banks, DieTables& t) {
  for (int l = 0; l < kLuns; ++l)
    for (int c = 0; c < kChannels; ++c)
      for (int e = 0; e < kBanks; ++e) {
        const uint8_t pc = choice.fwChannel[c], pe = choice.fwBank[e];
        // The range tests must stay first, as `pc` and `pe` index the maps in the tests after
        // them.
        if (pc >= kChannels || pe >= kBanks || choice.lunMap[pc][pe] == kNone || !InUse(choice.dieMap[pc][pe])) continue;
        if (!LunSelected(choice, pc, pe, l)) continue;
        // A LUN takes banks * 4 places: with 2 banks, channel 3 of bank 1 on LUN 1 is at 3 + 4 + 8
        // = 15. With 8 banks LUN 2 starts at 64, already past the table.
        const size_t i = static_cast<size_t>(c + e * 4 + banks * l * 4);
        t.log.push_back(FormatText("Check index 0x%d \n", static_cast<int>(i)));
        if (i < sizeof t.dieToCechGdp) {
          t.dieToCechGdp[i] = LunCode(pc, pe, l);
        } else {
          t.notices.push_back(FormatText("LUN %d of CH%d CE%d falls on index %d, past the die table of 64 entries: it is left out",
                                         l, pc, pe, static_cast<int>(i)));
        }
      }
  LogQuads(t, "[Org]_die_2_cech_GDP", t.dieToCechGdp, sizeof t.dieToCechGdp);
  // Each channel's dies move up first, then each group of four closes to the left. A group {CH0,
  // none, CH2, none} becomes {CH0, CH2, none, none}, so afterwards only the code, not the
  // position, tells the channel.
  for (size_t p = 0; p < 4; ++p) PackChain(t.dieToCechGdp, p, 4);
  LogQuads(t, "[Up]_die_2_cech_GDP", t.dieToCechGdp, sizeof t.dieToCechGdp);
  for (size_t s = 0; s < 16; ++s) {
    uint8_t slot[4];
    std::memcpy(slot, t.dieToCechGdp + s * 4, 4);
    PackChain(slot, 0, 1);
    std::memcpy(t.dieToCechGdp + s * 4, slot, 4);
  }
  LogQuads(t, "[Left]_die_2_cech_GDP", t.dieToCechGdp, sizeof t.dieToCechGdp);
}

void FinalDump(const DieMapChoice& choice, uint8_t channels, uint8_t banks, DieTables& t) {
  const std::string separator = std::string(119, '=') + " \n";
  t.log.push_back(separator);
  t.log.push_back(FormatText("CH%d  BK%d \n", channels, banks));
  t.log.push_back(separator);
  LogQuads(t, "b_die_2_cech_FW", t.dieToCechFw, sizeof t.dieToCechFw);
  t.log.push_back(separator);
  LogQuads(t, "b_cech_2_die_FW", t.cechToDieFw, sizeof t.cechToDieFw);
  t.log.push_back(separator);
  LogRows(t, "bUnbalance map", t.remap);
  t.log.push_back(separator);
  LogQuads(t, "b_die_2_cech_GDP", t.dieToCechGdp, sizeof t.dieToCechGdp);
  t.log.push_back(separator);
  LogRows(t, "Set bLunMap", choice.lunMap);
}

}  // namespace

// Each used place gets the number of channels that use the same bank: if CH0 and CH2 use bank 0,
// both get 2 there and the other two get 0xFF.
void GetDieReMapPower(const uint8_t (&remap)[4][8], uint8_t (&power)[4][8]) {
  for (int e = 0; e < kBanks; ++e) {
    uint8_t users = 0;
    for (int c = 0; c < kChannels; ++c) users = static_cast<uint8_t>(users + InUse(remap[c][e]));
    for (int c = 0; c < kChannels; ++c) power[c][e] = InUse(remap[c][e]) ? users : kNone;
  }
}

// `channels` appears in the log only; no table depends on it.
DieTables DeriveDieTables(const DieMapChoice& choice, uint8_t banks, uint8_t channels) {
  DieTables t;
  for (int c = 0; c < kChannels; ++c)
    for (int e = 0; e < kBanks; ++e) {
      const uint8_t entry = choice.dieMap[c][e];
      // A used place gets its own channel and bank, 0x25 for channel 2, bank 5, whatever the
      // entry's value was. The two marks for no die are carried over.
      t.remap[c][e] = InUse(entry) ? static_cast<uint8_t>(c << 4 | e) : entry;
      t.dieNum = static_cast<uint8_t>(t.dieNum + InUse(entry));
    }
  // The power table and the summary are indexed by original channel and bank, so both must be made
  // before PackRemap moves the entries.
  GetDieReMapPower(t.remap, t.power);
  t.summary = Summary(t.remap);
  for (int c = 0; c < kChannels; ++c)
    for (int e = 0; e < kBanks; ++e)
      if (t.power[c][e] != kNone) t.chMap[c] = t.ceMap[e] = true;
  // PackChain treats only 0xFF as a gap; a remaining 0xEE would be packed as if it were a die.
  for (auto& row : t.remap)
    for (uint8_t& entry : row)
      if (entry == kUnused) entry = kNone;
  LogRows(t, "[Org] map", t.remap);
  PackRemap(t.remap);
  LogRows(t, "[Swap] map", t.remap);
  // Counts every selected LUN, including those the die lists leave out.
  for (int c = 0; c < kChannels; ++c)
    for (int e = 0; e < kBanks; ++e)
      for (int l = 0; l < kLuns; ++l) t.lunNum = static_cast<uint8_t>(t.lunNum + LunSelected(choice, c, e, l));
  // The fill must come before the two builders, which write only the places they use and pack
  // around 0xFF.
  std::memset(t.dieToCechFw, kNone, sizeof t.dieToCechFw);
  std::memset(t.cechToDieFw, kNone, sizeof t.cechToDieFw);
  std::memset(t.dieToCechGdp, kNone, sizeof t.dieToCechGdp);
  FirmwareDieList(choice, t);
  ImageDieTable(choice, banks, t);
  FinalDump(choice, channels, banks, t);
  return t;
}

// Each copy takes the size of the choice's array, so the record's field must have the same layout
// and be at least as large.
DieMapChoice ChoiceOf(const AP_INIState_t& state) {
  DieMapChoice choice;
  std::memcpy(choice.dieMap, state.bBank_Ch_UI, sizeof choice.dieMap);
  std::memcpy(choice.lunMap, state.bLunMap, sizeof choice.lunMap);
  std::memcpy(choice.lunSet, state.LunMapSet, sizeof choice.lunSet);
  std::memcpy(choice.fwChannel, state.FwChannelSet, sizeof choice.fwChannel);
  std::memcpy(choice.fwBank, state.FwBankSet, sizeof choice.fwBank);
  return choice;
}

// The summary, the channel and bank flags, the log and the notices stay in `t`; the record gets
// only the counts and tables.
void StoreDieTables(AP_INIState_t& state, const DieTables& t) {
  state.bDieNumCount = t.dieNum;
  state.bLunNumCount = t.lunNum;
  std::memcpy(state.bBank_Ch_Remap, t.remap, sizeof t.remap);
  std::memcpy(state.bBank_Ch_Power, t.power, sizeof t.power);
  std::memcpy(state.b_die_2_cech_FW, t.dieToCechFw, sizeof t.dieToCechFw);
  std::memcpy(state.b_cech_2_die_FW, t.cechToDieFw, sizeof t.cechToDieFw);
  std::memcpy(state.b_die_2_cech_GDP, t.dieToCechGdp, sizeof t.dieToCechGdp);
}

// Reports the first die that does not fit; an empty text means there is none. For a part with 2
// channels, code 0x2B is reported as CH3, CE2, LUN 1.
std::string DieOutsidePart(std::span<const uint8_t, 64> dieToCechGdp, int channels) {
  for (const uint8_t code : dieToCechGdp) {
    if (code == kNone || (code & 3) < channels) continue;
    return FormatText("The die map puts a die on CH%d (CE%d, LUN %d), but the part has %d channel%s.", code & 3,
                      code >> 2 & 7, code >> 5 & 3, channels, channels == 1 ? "" : "s");
  }
  return {};
}

void SetDieReMapPara(AP_INIState_t& state, uint8_t banks) {
  MptDbgPrint("========================= Set DieReMapPara ==========================\n");
  const DieTables t = DeriveDieTables(ChoiceOf(state), banks);
  StoreDieTables(state, t);
  // Log lines already end with a line break and notices do not, hence the two formats.
  for (const std::string& line : t.log) MptDbgPrint("%s", line.c_str());
  for (const std::string& notice : t.notices) MptDbgPrint("%s\n", notice.c_str());
}
