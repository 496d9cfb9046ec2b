// The flash module test.
#include "QVLib/procedures/Diagnostics.h"

#include <algorithm>
#include <cstring>

#include "QVLib/channel/AccessLog.h"
#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/procedures/GdpErrorLog.h"
#include "QVLib/procedures/PageRows.h"
#include "QVLib/procedures/GdpExec.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/PortWait.h"
#include "QVLib/channel/VendorCmd.h"
#include "base/Logger.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/RDTParam.h"

namespace {

constexpr int kChannels = 4;
constexpr int kCes = 8;
constexpr uint8_t kListed = 0xFF;
constexpr uint8_t kUnpowered = 0xFF;
// Offsets in the flash module reply. The pair list takes 2 bytes for each of 32 pairs, so bytes 64
// to 127; the UNIC bytes take one for each of 8 CEs on 4 channels, so 22 to 53. Both fit in the
// one sector read.
constexpr size_t kModulePairsOffset = 64;
constexpr size_t kModuleUnicOffset = 22;
constexpr int kModulePairs = 32;
constexpr int kEraseAllBlocksItem = 8;  // test-item switch of Erase All Blocks
// Block number that means "no block here"; the program time check skips it.
constexpr uint16_t kNoBlock = 0xFFFF;

// The result block being filled: counter, last check, records.
class ModuleBlock {
 public:
  // The caller keeps ownership of the memory and must keep it alive while this object is used.
  // Sync puts the passing value 1 into byte 0 at once, so a run with no check switched on reads as
  // passed.
  ModuleBlock(uint8_t* block, size_t size) : block_(block), size_(size) { Sync(); }

  bool Passing() const { return counter_ == 1; }
  void Started(uint8_t check) {
    if (size_ > 1) block_[1] = check;
  }
  void AddFailure() {
    ++counter_;
    Sync();
  }
  void ResetCounter() {
    counter_ = 1;
    Sync();
  }
  // A record of 32 bytes at the next place; `advance` false leaves the place
  // for the next record.
  uint8_t* Record(uint8_t kind, bool advance = true) {
    // The place is tested against the block's end before anything is written. With 512 bytes, 14
    // records fit: the 14th starts at 450 and ends at 482, and a 15th would need 514. After that
    // the callers get null and skip their fields.
    uint8_t* at = next_ + 32 <= size_ ? block_ + next_ : nullptr;
    if (at) {
      at[0] = kind;
      if (advance) next_ += 32;
    }
    // The failure counts even when no record fitted, so a full block can't hide it.
    AddFailure();
    return at;
  }

 private:
  // The byte stops at 255: it must never wrap back to the passing 1.
  void Sync() {
    if (size_ > 0) block_[0] = static_cast<uint8_t>(std::min(counter_, 255));
  }
  uint8_t* block_;
  size_t size_;
  // The count itself is a full int and only its copy in byte 0 is capped. Passing() reads this
  // one, so failures past 255 still count here.
  int counter_ = 1;
  size_t next_ = MODULE_RECORDS_OFFSET;
};

// Both counts are capped at the table sizes, so loops over them stay inside the 4 by 8 arrays
// whatever the flash settings hold.
uint8_t ChNo() { return std::min<uint8_t>(AP_Flash.bMPChannel, kChannels); }
uint8_t BankNo() { return std::min<uint8_t>(AP_Flash.bMPBank, kCes); }
uint8_t Power(int ch, int ce) { return AP_INIState.bBank_Ch_Power[ch][ce]; }
uint8_t FamilyCode() { return AP_Flash.bFlashVendor; }
bool SortingMode() { return AP_INIState.bToolMode == 1; }

// One matching row is enough. At most 10 rows are looked at, and each row that doesn't match is
// logged. With no expected IDs the answer is false, so every die scanned then fails.
bool IdInList(const uint8_t* id, int ch, int slot) {
  const int rows = std::min<int>(AP_FwSet.bFlashIDNum, 10);
  for (int r = 0; r < rows; ++r) {
    if (FlashIdMatchesRow(id, AP_FwSet.FlashIDList[r], AP_INIState.CheckFlashMask)) return true;
    MptDbgPrint("ChNo%d,BankNo%d,bBuff[0]%x,bBuff[1]%x,bBuff[2]%x,bBuff[3]%x,bBuff[4]%x,bBuff[5]%x,bBuff[6]%x  \n", ch,
                slot, id[0], id[1], id[2], id[3], id[4], id[5], id[6]);
  }
  return false;
}

void FlashIdScan(uint8_t port, ModuleBlock& block) {
  block.Started(MODULE_CHECK_FLASH_ID);
  MptDbgPrint("ChNo %d \n", AP_Flash.bMPChannel);
  MptDbgPrint("BankNo %d \n", AP_Flash.bMPBank);
  // The die map holds 16 slots of 4 channels.
  const int slots = std::min(BankNo() * AP_Flash.ucDiePerCE, 16);
  for (int j = 0; j < slots; ++j) {
    for (int k = 0; k < ChNo(); ++k) {
      // 0xFF in the die map marks a place without a die, which is skipped without a failure.
      if (AP_INIState.b_die_2_cech_GDP[k + 4 * j] == 0xFF) continue;
      // Cleared for each die, so a failed read can't leave the ID of the die before it in the
      // record.
      uint8_t id[SECTOR_SIZE] = {};
      const bool read = VA_ReadFlashID(port, static_cast<uint8_t>(k), static_cast<uint8_t>(j), id, 1, 0,
                                       AP_INIState.bEnSDML_UI);
      if (read && IdInList(id, k, j)) continue;
      MptDbgPrint(read ? "[Fail] EID_FLASH_ID_SCAN_RESULT\n" : "[Fail] ReadFlashID Command fail!\n");
      if (uint8_t* rec = block.Record(GDP_ERR_FLASH_ID)) {
        rec[1] = static_cast<uint8_t>(k);
        rec[2] = static_cast<uint8_t>(j);
        std::memcpy(rec + 8, id, 6);
      }
    }
  }
  PortSleepMs(port, 1000);
}

// CE map from the module reply: 0xFF where a (CE, channel) pair lists the CE.
void BuildCeMap(const uint8_t* reply, uint8_t (&map)[kChannels][kCes]) {
  // Starts with 1, meaning not listed, for all 32 places; the reply's pairs then turn the listed
  // ones to 0xFF.
  std::memset(map, 1, sizeof map);
  for (int i = 0; i < kModulePairs; ++i) {
    const uint8_t ce = reply[kModulePairsOffset + 2 * i], ch = reply[kModulePairsOffset + 2 * i + 1];
    if (ce == 0xFF) continue;
    // The pair comes from the drive, so both numbers are checked before they index the map; a pair
    // outside 4 channels by 8 CEs is ignored.
    if (ch < kChannels && ce < kCes) map[ch][ce] = kListed;
  }
}

// Compares `value(ch, ce)` with `expectedPowered` on CEs whose power entry
// is 0xFF and with `expectedOther` elsewhere, logging `what` lines; calls
// `fail(ch, ce, value)` for each mismatch. True when all matched.
template <typename Value, typename Fail>
bool CompareWithPower(const char* what, uint8_t expectedPowered, uint8_t expectedOther, Value value, Fail fail) {
  bool allPassed = true;
  // All 32 places are compared, not only the configured channels and banks, so a CE that shows up
  // where none is expected is found too.
  for (int ch = 0; ch < kChannels; ++ch) {
    for (int ce = 0; ce < kCes; ++ce) {
      const uint8_t v = value(ch, ce), power = Power(ch, ce);
      const bool powered = power == kUnpowered;
      const bool pass = v == (powered ? expectedPowered : expectedOther);
      MptDbgPrint("%s %s CH%d/CE%d = %d, Power = %d\n", pass ? (powered ? "[Pass2]" : "[Pass]") : (powered ? "[Fail2]" : "[Fail]"),
                  what, ch, ce, v, power);
      if (!pass) {
        allPassed = false;
        fail(ch, ce, v);
      }
    }
  }
  return allPassed;
}

bool ReadModule(uint8_t port, ModuleBlock& block, uint8_t* reply) {
  if (VA_ReadFlashModule(port, reply, 1)) return true;
  MptDbgPrint("[Fail] VA ReadFlashModule Command fail\n");
  // The record place isn't advanced, but the failure is counted. Passing() then turns false and
  // the caller runs none of the later checks.
  block.Record(GDP_ERR_FLASH_SETTING, false);
  return false;
}

void CeMapCheck(ModuleBlock& block, const uint8_t* reply) {
  uint8_t map[kChannels][kCes];
  BuildCeMap(reply, map);
  auto record = [&](int ch, int ce, uint8_t v) {
    if (uint8_t* rec = block.Record(GDP_ERR_CE_MAP)) {
      rec[1] = static_cast<uint8_t>(ch);
      rec[2] = static_cast<uint8_t>(ce);
      rec[3] = v;
    }
  };
  // With this option on, CE 0 of channel 0 must not be listed. The comparison below judges the
  // same place by its power entry, so it can add a second record for it.
  if (AP_INIState.bCheckCH0CE0 && map[0][0] == kListed) record(0, 0, map[0][0]);
  // A mismatch adds one failure for each record and one more for the whole check. Two wrong CEs
  // bring the counter from 1 to 4, so it isn't a plain count of bad CEs.
  if (!CompareWithPower("EID_FLASH_CEMAP", kListed, 1, [&](int ch, int ce) { return map[ch][ce]; }, record))
    block.AddFailure();
}

void UnicCheck(ModuleBlock& block, const uint8_t* reply) {
  block.Started(MODULE_CHECK_UNIC);
  auto record = [&](int ch, int ce, uint8_t v) {
    if (uint8_t* rec = block.Record(GDP_ERR_UNIC)) {
      rec[1] = static_cast<uint8_t>(ch);
      rec[2] = static_cast<uint8_t>(ce);
      rec[3] = v;
    }
  };
  // The reply is ordered by CE first and then channel: CE 2 on channel 1 is byte 22 + 2 * 4 + 1 =
  // 31.
  if (!CompareWithPower(
          "CHECK UNIC", 0xFF, 1, [&](int ch, int ce) { return reply[kModuleUnicOffset + ce * 4 + ch]; }, record))
    block.AddFailure();
}

// Each of the five ID bytes must reach its own threshold; an equal value passes, and a threshold
// of 0 switches that byte off.
bool VidPasses(const uint8_t* vid) {
  for (int i = 0; i < 5; ++i)
    if (vid[i] < AP_INIState.bCheckVIDThreshold[i]) return false;
  return true;
}

// The failing CEs go into the port's die check list, one row each, and the
// list ends behind them (rows of an earlier drive never show in its report).
void VendorIdCheck(uint8_t port, ModuleBlock& block) {
  block.Started(MODULE_CHECK_VID);
  // The flags and the list are cleared before the first read, because both belong to the port and
  // outlive one run of the test.
  std::memset(AP_Instance[port].bDieCheckFlag, 0, sizeof AP_Instance[port].bDieCheckFlag);
  DieCheckList& list = PortDieCheckList(port);
  list = {};
  int failures = 0, rows = 0;
  for (int bank = 0; bank < BankNo(); ++bank) {
    for (int ch = 0; ch < ChNo(); ++ch) {
      uint8_t vid[SECTOR_SIZE] = {};
      if (!VP_PROC_CheckVID(port, vid, static_cast<uint8_t>(ch), static_cast<uint8_t>(bank))) {
        ++failures;  // no row: nothing was read
        continue;
      }
      if (VidPasses(vid)) continue;
      AP_Instance[port].bDieCheckFlag[ch][bank] = 0xFF;
      ++failures;
      // Only the list is limited. Later failing CEs still get their flag and still count as
      // failures.
      if (rows < DIE_CHECK_ROWS) {
        uint8_t* row = list.rows[rows++];
        row[0] = DIE_CHECK_MARK_VID;
        row[1] = static_cast<uint8_t>(ch);
        row[2] = static_cast<uint8_t>(bank);
        std::memcpy(row + 4, vid, 5);
      }
    }
  }
  // However many CEs failed, the block gets a single record without fields; the details are in the
  // die check list. The counter goes from 1 to 2.
  if (failures > 0) block.Record(GDP_ERR_VID, false);
}

// Fields shared by the M26/N28 and program time records. The block number is stored low byte
// first: 0x0123 becomes 0x23 at byte 4 and 0x01 at byte 5.
void PutBlockFields(uint8_t* rec, uint8_t ch, uint8_t bank, uint8_t port, uint16_t blk) {
  rec[1] = ch;
  rec[2] = bank;
  rec[3] = port;
  PutLE16(rec + 4, blk);
}

void M26N28Check(uint8_t port, ModuleBlock& block) {
  block.Started(MODULE_CHECK_M26N28);
  const uint16_t blk = AP_INIState.wCheckM26N28AssignBLK;
  uint8_t reply[SECTOR_SIZE] = {};
  uint8_t status = 0;
  if (!VA_GDP_CheckM26N28(port, reply, blk, &status)) {
    if (uint8_t* rec = block.Record(GDP_ERR_M26N28)) {
      PutBlockFields(rec, 0, 0, port, blk);
      PutLE16(rec + 6, 0);
      // 0xEE stands in the value byte when the command itself failed and there is no reply to
      // compare.
      rec[8] = 0xEE;
    }
    return;
  }
  LogPageRows(reply, 32);
  MptDbgPrint("Check x=%d |  x=0 (Micron) x=1(INTEL) \n", AP_INIState.bSelectM26N28);
  // The returned result isn't needed: each mismatch makes its own record, and that already moves
  // the counter off 1.
  CompareWithPower(
      "EID_FLASH_CEMAP", 0xFF, AP_INIState.bSelectM26N28, [&](int ch, int ce) { return reply[ce * 4 + ch]; },
      [&](int ch, int ce, uint8_t v) {
        if (uint8_t* rec = block.Record(GDP_ERR_M26N28)) {
          PutBlockFields(rec, static_cast<uint8_t>(ch), static_cast<uint8_t>(ce), port, blk);
          PutLE16(rec + 6, 0);
          rec[8] = v;
        }
      });
}

// One block's program time into the port's tables. False when the block
// failed (slow, or the command failed); `slow` counts only slow blocks.
bool TimeOneBlock(uint8_t port, ModuleBlock& block, uint8_t ch, uint8_t bank, uint16_t blk, uint8_t index,
                  int& slow) {
  uint8_t reply[SECTOR_SIZE] = {};
  uint8_t status = 0;
  const bool done = VA_GDP_TestProgramTime(port, reply, ch, bank, blk, &status);
  // A failed command stores zeros in the three tables, so its reply bytes are never taken for
  // times.
  const uint16_t e = done ? GetLE16(reply) : 0, p = done ? GetLE16(reply + 2) : 0, r = done ? GetLE16(reply + 4) : 0;
  AP_Instance[port].adwEraseTime[ch][bank][index] = e;
  AP_Instance[port].adwProgTime[ch][bank][index] = p;
  AP_Instance[port].adwReadTime[ch][bank][index] = r;
  MptDbgPrint("2.bInstance = %d = ch%d/bk%d/BLK0x%x = E:%d,P:%d,R:%d\n", port, ch, bank, blk, e, p, r);
  // Only the program time is judged; erase and read times are just stored. A time equal to the
  // threshold passes.
  const bool tooSlow = done && p > AP_RDT_Param.tProgThreshold;
  if (done && !tooSlow) return true;
  if (tooSlow) ++slow;
  MptDbgPrint("ChNo %d ,BankNo %d ,ucProgTime %d\t\n", ch, bank, p);
  if (uint8_t* rec = block.Record(GDP_ERR_PROGRAM_TIME)) {
    PutBlockFields(rec, ch, bank, port, blk);
    PutLE16(rec + 6, p);
    // Place of the block in the TproBlock list, which is also its index in the time tables; the
    // one-block form passes 0.
    rec[8] = index;
  }
  return false;
}

// Slow blocks up to ChecktproCount per CE are tolerated (their records
// stay); the one-block form tolerates none. A block whose command failed
// fails the check: its time is unknown.
void ProgramTimeCheck(uint8_t port, ModuleBlock& block) {
  block.Started(MODULE_CHECK_PROGRAM_TIME);
  AP_Instance_t& inst = AP_Instance[port];
  std::memset(inst.adwEraseTime, 0, sizeof inst.adwEraseTime);
  std::memset(inst.adwProgTime, 0, sizeof inst.adwProgTime);
  std::memset(inst.adwReadTime, 0, sizeof inst.adwReadTime);
  // There are 10 test blocks, so a larger allowance would mean nothing. With 3, a CE passes with
  // three slow blocks and fails with four.
  const int tolerated = std::min<int>(AP_RDT_Param.ChecktproCount, 10);
  bool failed = false;
  for (uint8_t bank = 0; bank < BankNo(); ++bank) {
    for (uint8_t ch = 0; ch < ChNo(); ++ch) {
      const uint8_t remap = AP_INIState.bBank_Ch_Remap[ch][bank];
      if (remap == 0xFF) continue;
      MptDbgPrint("CHECK_TPRO  bBank_Ch_Remap = %d\n", remap);
      // Counted anew for each CE, so slow blocks on one CE don't use up the allowance of the next.
      int slow = 0;
      if (tolerated != 0) {
        for (uint8_t i = 0; i < 10 && !PortStopRequested(port); ++i) {
          const uint16_t blk = AP_RDT_Param.TproBlock[i];
          if (blk == kNoBlock) continue;
          const int slowBefore = slow;
          // A false result with the slow count unchanged can only be a failed command, and that
          // fails the check whatever the allowance.
          if (!TimeOneBlock(port, block, ch, bank, blk, i, slow) && slow == slowBefore) failed = true;
        }
      } else {
        const auto blk = static_cast<uint16_t>(AP_INIState.wAssignBLK);
        if (blk != kNoBlock && !TimeOneBlock(port, block, ch, bank, blk, 0, slow) && slow == 0) failed = true;
      }
      if (slow > tolerated) failed = true;
    }
  }
  // TimeOneBlock counted each tolerated block as a failure, so the counter must go back to 1 here
  // or the test would fail. No earlier failure is lost, since this check starts only while the
  // block is passing.
  if (!failed) block.ResetCounter();
}

}  // namespace

// Mask 0x07 compares only the first three bytes. A mask of 0 compares nothing, so every row
// matches.
bool FlashIdMatchesRow(const uint8_t* id, const uint8_t* row, uint8_t mask) {
  for (int i = 0; i < 6; ++i)
    if ((mask >> i & 1) && id[i] != row[i]) return false;
  return true;
}

// Runs the enabled checks in a fixed order and stops at the first one that fails, because each
// step first asks Passing(). Byte 1 of the result therefore names the check that ended the test. A
// bad port, a null result or fewer than 2 bytes returns false with the block untouched.
bool VP_PROC_CheckFlashModule(uint8_t port, uint8_t* result, size_t size) {
  if (port >= MAX_PORT_NUM || !result || size < 2) return false;
  MptDbgPrint("######### - Port[%d]VP PROC_CheckFlashModule\n", port);
  ModuleBlock block(result, size);
  if (AP_INIState.bCheckFlashID) FlashIdScan(port, block);

  uint8_t reply[SECTOR_SIZE] = {};
  // Tells whether the module reply is already here, so the CE map and UNIC checks share one read.
  bool haveReply = false;
  if (block.Passing() && AP_INIState.bCheckCHCE) {
    block.Started(MODULE_CHECK_READ);
    haveReply = ReadModule(port, block, reply);
    if (haveReply) CeMapCheck(block, reply);
  }
  const bool unicFamily = FamilyCode() == 0 || FamilyCode() == 4;
  if (block.Passing() && AP_INIState.bCheckUNIC && unicFamily) {
    // Without the CE-map check no reply was read yet: read it for UNIC.
    if (!haveReply) haveReply = ReadModule(port, block, reply);
    if (haveReply) UnicCheck(block, reply);
  }
  if (block.Passing() && AP_INIState.bCheckVID && FamilyCode() == 0) VendorIdCheck(port, block);
  if (block.Passing() && SortingMode() && AP_INIState.bCheckM26N28) M26N28Check(port, block);
  if (block.Passing() && SortingMode() && AP_INIState.enTestItemIndex[kEraseAllBlocksItem] && AP_INIState.bChecktProg)
    ProgramTimeCheck(port, block);
  return block.Passing();
}

bool VP_PROC_CheckCodeblockYield(uint8_t port, uint8_t ch, uint8_t bank, uint16_t block) {
  if (!(AP_INIState.wDisableMptLog & MptLogGroup::Flow))
    MptDbgPrint("CheckCodeblockYield =C%d B%d BL%d \n ", ch, bank, block);
  // Each channel has 8 entries: channel 1, bank 2 is entry 10. Bit `block` of that entry is the
  // answer, so block 3 is tested with 0x08. Numbers out of range count as a failed block rather
  // than being read.
  const size_t die = size_t{ch} * 8 + bank;
  if (port < MAX_PORT_NUM && die < sizeof AP_Instance[port].RawLdrBlkStatus && block < 8 &&
      (AP_Instance[port].RawLdrBlkStatus[die] >> block & 1))
    return true;
  MptDbgPrint("###### Fail !!! VP PROC_CheckCodeblockYield channel %d, bank %d, block %x\n", ch, bank, block);
  return false;
}
