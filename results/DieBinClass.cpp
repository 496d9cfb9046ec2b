/*
 * Stores each port's die summaries as 24-byte records in AP_Instance and grades a die from them.
 * Writers replace a port's whole table under one lock, and DieSummaryOf decodes a single record
 * under the same lock. GetDieBinClass then works on that copy: a non-zero result byte fails the
 * die, otherwise the levels in AP_RDT_Param are tried in order through CheckBinLevel.
 */
#include "results/DieBinClass.h"

#include <cstring>
#include <mutex>

#include "QVLib/channel/PortInstance.h"
#include "base/Logger.h"
#include "results/BinClass.h"
#include "settings/FlashPart.h"
#include "settings/RDTParam.h"

namespace {

constexpr int kLevels = 10;
constexpr int kChannels = 4, kSlots = 8;

// Low byte first, whatever the host's byte order: 0x34, 0x12 reads as 0x1234.
uint16_t U16At(const uint8_t* b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
void PutU16(uint8_t* b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Strictly below, so a limit of 0 passes nothing. With two planes the last two counts are ignored;
// a plane count other than 2 or 4 fails.
bool PlanesBelow(const uint16_t (&p)[4], uint16_t limit, uint8_t planes) {
  if (planes == 2) return p[0] < limit && p[1] < limit;
  if (planes == 4) return p[0] < limit && p[1] < limit && p[2] < limit && p[3] < limit;
  return false;
}

// One lock serves all ports. As a function-local static it is built on first use, even when that
// comes from several threads at once.
std::mutex& SummaryLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

// The offsets mirror WriteDieSummary and must change together with it. Byte 5 holds no field and
// is skipped; the four plane counts fill bytes 16 to 23.
DieSummaryFields ReadDieSummary(const uint8_t (&b)[24]) {
  DieSummaryFields f;
  f.uiChannel = b[0], f.uiBank = b[1], f.uiDie = b[2], f.tagDie = b[3], f.result = b[4];
  f.badBlocks = U16At(b, 6), f.eccFails = U16At(b, 8), f.programFails = U16At(b, 10), f.eraseFails = U16At(b, 12);
  f.factoryBad = U16At(b, 14);
  for (int i = 0; i < 4; ++i) f.planeBad[i] = U16At(b, 16 + 2 * static_cast<size_t>(i));
  return f;
}

void WriteDieSummary(const DieSummaryFields& f, uint8_t (&b)[24]) {
  b[0] = f.uiChannel, b[1] = f.uiBank, b[2] = f.uiDie, b[3] = f.tagDie, b[4] = f.result, b[5] = 0xFF;
  PutU16(b, 6, f.badBlocks), PutU16(b, 8, f.eccFails), PutU16(b, 10, f.programFails), PutU16(b, 12, f.eraseFails);
  PutU16(b, 14, f.factoryBad);
  for (int i = 0; i < 4; ++i) PutU16(b, 16 + 2 * static_cast<size_t>(i), f.planeBad[i]);
}

// The fill leaves 0xFF in the result byte, so GetDieBinClass reports 98 for these dies until a
// summary is published.
void PresetDieSummaries(int port) {
  if (port < 0 || port >= MAX_PORT_NUM) return;
  std::lock_guard lock(SummaryLock());
  std::memset(AP_Instance[port].RdtDieSummary, 0xFF, sizeof AP_Instance[port].RdtDieSummary);
}

// The caller fills `table` aside, so the lock is held only for the copy. Readers lock per die, so
// a walk over several dies can meet the old table first and the new one after.
void PublishDieSummaries(int port, const RdtDieRecord (&table)[4][8]) {
  if (port < 0 || port >= MAX_PORT_NUM) return;
  std::lock_guard lock(SummaryLock());
  std::memcpy(AP_Instance[port].RdtDieSummary, table, sizeof AP_Instance[port].RdtDieSummary);
}

DieSummaryFields DieSummaryOf(int port, int channel, int slot) {
  if (port < 0 || port >= MAX_PORT_NUM || channel < 0 || channel >= kChannels || slot < 0 || slot >= kSlots) return {};
  std::lock_guard lock(SummaryLock());
  return ReadDieSummary(AP_Instance[port].RdtDieSummary[channel][slot].bytes);
}

// With binClassBy 0, type 1 tests each plane and type 2 the pairs 0+2 and 1+3; otherwise the sum
// of all four counts. Counts 10, 20, 30, 15 against level 50 pass type 2 (40 and 35) but fail as a
// sum (75).
bool CheckBinLevel(uint8_t classType, uint16_t level, const uint16_t (&p)[4], uint8_t binClassBy, uint16_t maxPlane,
                   uint8_t planes) {
  MptDbgPrint("bBinClassBy(%d),Class_Type(%d),Level_Value(%d),wPlane0(%d),wPlane1(%d),wPlane2(%d),wPlane3(%d) \n",
              binClassBy, classType, level, p[0], p[1], p[2], p[3]);
  // Type 0 disables a level in either mode.
  if (classType == 0) return false;
  if (binClassBy == 0) {
    if (classType == 1) return PlanesBelow(p, level, planes);
    if (classType != 2) return false;
    const uint16_t plane02 = static_cast<uint16_t>(p[0] + p[2]), plane13 = static_cast<uint16_t>(p[1] + p[3]);
    MptDbgPrint("==========================   wPlane02(%d), wPlane13(%d)\n", plane02, plane13);
    return plane02 < level && plane13 < level;
  }
  // In sum mode a non-zero maxPlane also caps each plane, so one bad plane cannot hide behind
  // three good ones.
  if (maxPlane != 0 && !PlanesBelow(p, maxPlane, planes)) return false;
  const uint16_t sum = static_cast<uint16_t>(p[0] + p[1] + p[2] + p[3]);
  return sum < level;
}

bool CheckBinLevel(uint8_t classType, uint16_t level, uint16_t p0, uint16_t p1, uint16_t p2, uint16_t p3) {
  const uint16_t planes[4] = {p0, p1, p2, p3};
  return CheckBinLevel(classType, level, planes, AP_RDT_Param.BinClassBy, AP_RDT_Param.MaxPlane, AP_Flash.ucPlanes);
}

// The range is tested here because DieSummaryOf answers a bad index with default fields rather
// than an error.
uint8_t GetDieBinClass(int port, int channel, int slot) {
  if (port < 0 || port >= MAX_PORT_NUM || channel < 0 || channel >= kChannels || slot < 0 || slot >= kSlots) {
    MptDbgPrint("######### - die class asked for port %d CH %d slot %d: no such die\n", port, channel, slot);
    return kBinFailedDie;
  }
  const DieSummaryFields die = DieSummaryOf(port, channel, slot);
  // Must come before the levels, since the counts of a failed or unfilled die are not to be
  // graded.
  if (die.result != 0) {
    MptDbgPrint("This die test result fail (%d)\n", die.result);
    return kBinFailedDie;
  }
  const auto& r = AP_RDT_Param;
  // Both arrays are in level order, as index n becomes class n + 1.
  const uint8_t types[kLevels] = {r.Bin1ClassType, r.Bin2ClassType, r.Bin3ClassType, r.Bin4ClassType, r.Bin5ClassType,
                                  r.Bin6ClassType, r.Bin7ClassType, r.Bin8ClassType, r.Bin9ClassType, r.Bin10ClassType};
  const uint16_t values[kLevels] = {r.Level1_Value, r.Level2_Value, r.Level3_Value, r.Level4_Value, r.Level5_Value,
                                    r.Level6_Value, r.Level7_Value, r.Level8_Value, r.Level9_Value, r.Level10_Value};
  // The first level passed wins: with type 1, limits 10 and 40 and a worst plane of 25, level 1
  // fails and the die is class 2. Passing none gives 0, which GetPortBinClass counts as 11.
  for (int n = 0; n < kLevels; ++n)
    if (CheckBinLevel(types[n], values[n], die.planeBad, r.BinClassBy, r.MaxPlane, AP_Flash.ucPlanes))
      return static_cast<uint8_t>(n + 1);
  return 0;
}
