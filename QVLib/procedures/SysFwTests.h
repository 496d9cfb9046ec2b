#pragma once
// Checks of the system firmware after a download, as a host would see the
// drive: write-read-compare, zero and TRIM over the whole capacity with the
// link's error register, SMART clear and set, and the maximum address.
#include <cstddef>
#include <cstdint>
#include <vector>

// One TRIM range: 48-bit start, 16-bit count.
struct TrimEntry {
  uint64_t lba;
  uint16_t count;
};
inline constexpr size_t TRIM_MAX_ENTRIES = 64;
// The DATA SET MANAGEMENT sector of `entries` (at most 64, the rest zero).
void BuildTrimSector(const std::vector<TrimEntry>& entries, uint8_t sector[512]);

// The GiB slots the read/write test touches: 0, s, 2s, ... below the
// capacity in GiB, with s = (GiB + 16) / 16. Slot g starts at g x 2,097,152.
std::vector<uint32_t> RwTestSlots(uint64_t capacityMB);
inline constexpr uint64_t SECTORS_PER_GIB = 2097152;

// The steps of the read/write test, kept per port as it reaches them
// (PortRunValues::rwTestStep): a failure report names the one it stopped in.
enum RwTestStep : uint8_t {
  RW_STEP_JUMP = 1,
  RW_STEP_UNLOCK = 3,
  RW_STEP_SLOTS = 5,
  RW_STEP_CAPACITY = 6,
  RW_STEP_EDGES = 7,
  RW_STEP_FLUSH = 8,
  RW_STEP_LINK = 9,
  RW_STEP_ERASE_HEADER = 11,
};

// `buffer` holds 128 KB; a failed jump leaves 4 in its first word.
bool VP_FW_RWTest(uint8_t port, uint8_t* buffer);
bool VP_FW_ClearSetSmart(uint8_t port, uint8_t* buffer);
bool VP_UnlockSYSFW(uint8_t port, uint8_t* unused = nullptr);
// Sets the maximum address to `sectors` - 1. A count of 0 (the setting's
// default) or one beyond the 48-bit address is refused without a command:
// the address would wrap, and SET MAX stays on the drive.
bool VP_SetMaxLBA(uint8_t port, uint8_t* buffer, uint64_t sectors);
