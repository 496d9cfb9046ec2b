/*
 * Judges a drive's system firmware by how it answers host-style commands. The read/write, SMART
 * and maximum-address procedures each jump to that firmware before sending their commands. The
 * read/write test tests and zeroes fixed spots in the slots RwTestSlots picks, trims them, then
 * checks both ends of the address range, the flush and the link. It stores each step it enters
 * with the port, so a plain false still tells where it stopped.
 */
#include "QVLib/procedures/SysFwTests.h"

#include <cstring>

#include "QVLib/channel/AccessLog.h"
#include "QVLib/channel/DriveMode.h"
#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/channel/LbaAccess.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/StdCommands.h"
#include "QVLib/channel/VendorCmd.h"
#include "QVLib/channel/VendorEncoders.h"
#include "QVLib/ports/PortRunValues.h"
#include "base/Logger.h"
#include "settings/ApIniState.h"

namespace {

constexpr uint64_t kLba48Last = 0xFFFFFFFFFFFFull;
constexpr uint64_t kNoCapacity = 8192;

struct SlotStep {
  uint32_t offset;
  uint32_t sectors;
  // Length of the TRIM range, which may exceed the tested sectors: the second step tests 128 from
  // offset 256 but trims 256.
  uint16_t trimCount;
  int rounds;
};
// Per slot, in order: the first three twice, the rest once.
constexpr SlotStep kSlotSteps[] = {
    {128, 128, 128, 2},     {256, 128, 256, 2},     {150, 1, 1, 2},         {180000, 1, 1, 1},
    {100033, 5, 5, 1},      {80058, 4, 4, 1},       {5000, 26, 26, 1},      {100033, 5, 5, 1},
    {180000, 1, 1, 1},      {5000, 26, 26, 1},      {15000, 126, 126, 1},   {154900, 33, 33, 1},
    {80058, 4, 4, 1},       {15000, 126, 126, 1},   {154900, 33, 33, 1},
};

void MarkJumpFailed(uint8_t* buffer) { PutLE32(buffer, LBA_FAIL_SYSTEM_JUMP); }

// Logs each entry as the packed 64-bit value: LBA 128 with count 128 prints 0x0080000000000080.
// The result of the command is dropped, so TRIM cannot fail a test.
void SendTrim(uint8_t port, const std::vector<TrimEntry>& entries, const char* format) {
  for (size_t i = 0; i < entries.size(); ++i)
    MptDbgPrint(format, static_cast<int>(i),
                static_cast<unsigned long long>(entries[i].lba | uint64_t{entries[i].count} << 48));
  uint8_t sector[SECTOR_SIZE];
  BuildTrimSector(entries, sector);
  VC_STD_Trim(port, sector);  // a drive that ignores TRIM passes
}

// Write-read-compare `rounds` times, then zero.
bool TestAndZero(uint8_t port, uint8_t* buffer, uint32_t lba, uint32_t sectors, int rounds) {
  for (int r = 0; r < rounds; ++r)
    if (!VA_LBARWTest(port, buffer, sectors, lba)) return false;
  return VA_W_Zero(port, buffer, sectors, lba) == 1;
}

// The cast to 32 bits loses nothing as long as the slot comes from RwTestSlots, which leaves out
// slots ending past that range. Slot 8 starts at sector 16,777,216, so its first step tests from
// 16,777,344. The TRIM goes out once, after all 15 steps passed, and 15 entries fit its one
// sector.
bool TestSlot(uint8_t port, uint8_t* buffer, uint32_t slot) {
  const uint64_t base = slot * SECTORS_PER_GIB;
  std::vector<TrimEntry> trim;
  for (const SlotStep& step : kSlotSteps) {
    const uint64_t lba = base + step.offset;
    if (!TestAndZero(port, buffer, static_cast<uint32_t>(lba), step.sectors, step.rounds)) return false;
    trim.push_back({lba, step.trimCount});
  }
  SendTrim(port, trim, "TRIM LBA_Entry[%d]=0x%016llX\n");
  return true;
}

bool JumpToSystem(uint8_t port, uint8_t* buffer, const char* failLine) {
  if (VP_JumpToSystem(port, buffer) == 1) return true;
  MarkJumpFailed(buffer);
  MptDbgPrint(failLine, port);
  return false;
}

}  // namespace

void BuildTrimSector(const std::vector<TrimEntry>& entries, uint8_t sector[SECTOR_SIZE]) {
  std::memset(sector, 0, SECTOR_SIZE);
  for (size_t i = 0; i < entries.size() && i < TRIM_MAX_ENTRIES; ++i) {
    // The mask keeps stray high LBA bits from running into the count, which sits in bits 48 to 63.
    const uint64_t value = (entries[i].lba & kLba48Last) | uint64_t{entries[i].count} << 48;
    PutLE32(sector + 8 * i, static_cast<uint32_t>(value));
    PutLE32(sector + 8 * i + 4, static_cast<uint32_t>(value >> 32));
  }
}

std::vector<uint32_t> RwTestSlots(uint64_t capacityMB) {
  const auto gib = static_cast<uint16_t>(capacityMB / 1024);
  // Adding 16 keeps the stride at 1 or more and the list at 16 slots or fewer. 122,104 MB gives
  // 119 GiB and a stride of 135 / 16 = 8, so slots 0, 8, ... 112. Under 1024 MB the list is empty.
  const uint32_t stride = (uint32_t{gib} + 16) / 16;
  std::vector<uint32_t> slots;
  // Slots whose sectors lie beyond the 32-bit address of the LBA tests are left out.
  for (uint32_t g = 0; g < gib; g += stride)
    if ((g + 1) * SECTORS_PER_GIB - 1 <= UINT32_MAX) slots.push_back(g);
  return slots;
}

bool VP_UnlockSYSFW(uint8_t port, uint8_t* /*unused*/) {
  MptDbgPrint(" Go Unlock_SYSFW \n");
  return Unlock_SYSFW(port) == 1;
}

bool VP_FW_RWTest(uint8_t port, uint8_t* buffer) {
  // The step reached stays with the port, for its failure report.
  const auto reach = [port](uint8_t step) { SetPortRwTestStep(port, step); };
  MptDbgPrint("FW RWTest Port(%d)\n", port);
  reach(RW_STEP_JUMP);
  if (!JumpToSystem(port, buffer, "#########Port(%d) - VP_JumpToSystemfail!\n")) return false;
  MptDbgPrint("#########Port(%d) - Jump To System pass,  Go FW RWTest \n", port);
  reach(RW_STEP_UNLOCK);
  if (AP_INIState.bEnUnLockFW && !VP_UnlockSYSFW(port, buffer)) {
    MptDbgPrint("Unlock SYSFW Fail \n");
    return false;
  }
  if (AP_INIState.bEnPLD) VA_SetPLD(port, 0);
  reach(RW_STEP_SLOTS);
  for (uint32_t slot : RwTestSlots(VP_GetCapacityMB(port)))
    if (!TestSlot(port, buffer, slot)) return false;

  // A capacity of 0 would put the last sector at an address that wrapped.
  reach(RW_STEP_CAPACITY);
  const uint64_t capacity = VP_GetCapacity(port);
  // The last address must fit 32 bits because the LBA tests take no more.
  if (capacity == kNoCapacity || capacity == 0 || capacity - 1 > UINT32_MAX) return false;
  const auto last = static_cast<uint32_t>(capacity - 1);
  reach(RW_STEP_EDGES);
  // Sector 0 is only zeroed; the last sector is written and compared first.
  if (VA_W_Zero(port, buffer, 1, 0) != 1 || !TestAndZero(port, buffer, last, 1, 1)) return false;
  const std::vector<TrimEntry> trim = {{0, 1}, {last, 1}};
  reach(RW_STEP_FLUSH);
  if (VC_STD_FlushCache(port) != 1) return false;
  reach(RW_STEP_LINK);
  uint8_t scrError = 0;
  VA_ReadReg(port, REGISTER_SATA_SCR_ERROR, &scrError);
  if (scrError != 0) {
    MptDbgPrint("0xF0200044 = %d\n", scrError);
    MptDbgPrint("SATA SCR ERROR \n");
    return false;
  }
  SendTrim(port, trim, "Trim LBA_Entry[%d]=0x%016llX\n");
  reach(RW_STEP_ERASE_HEADER);
  if (AP_INIState.bEraseHeader && VC_SYS_EraseHeader(port) != 1) return false;
  return true;
}

bool VP_FW_ClearSetSmart(uint8_t port, uint8_t* buffer) {
  if (!JumpToSystem(port, buffer, "######### - VP_JumpToSystemfail!\n")) return false;
  MptDbgPrint(" VP_Jump To System pass \n");
  // Clearing comes before setting, as a clear afterwards would work on the values just set. With
  // both settings off, a good jump alone is a pass.
  if (AP_INIState.EnResetSmart) {
    MptDbgPrint(" Go clear smart \n");
    if (VC_SYS_ClearSmartAttr(port) != 1) return false;
  }
  if (AP_INIState.EnSetSmart) {
    MptDbgPrint(" Go Set smart \n");
    if (VC_SYS_SetSmart(port, buffer) != 1) return false;
  }
  return true;
}

bool VP_SetMaxLBA(uint8_t port, uint8_t* buffer, uint64_t sectors) {
  // The largest count accepted is 2^48, whose last address is 0xFFFFFFFFFFFF.
  if (sectors == 0 || sectors - 1 > kLba48Last) {
    MptDbgPrint("SetMaxLBA: %llu sectors has no maximum address: nothing sent\n",
                static_cast<unsigned long long>(sectors));
    return false;
  }
  uint8_t identify[SECTOR_SIZE];
  VP_JumpToSystem(port, buffer ? buffer : identify);  // the commands below fail on their own
  // ATA wants READ NATIVE MAX directly before the matching SET MAX, so each pair stays together
  // and a failed read sends no SET MAX. Counts from ATA_LBA28_LAST up take the 48-bit pair.
  if (sectors < ATA_LBA28_LAST)
    return VC_STD_ReadNativeMax(port) == 1 && VC_STD_SetMax(port, sectors - 1) == 1;
  return VC_STD_ReadNativeMaxExt(port) == 1 && VC_STD_SetMaxExt(port, sectors - 1) == 1;
}
