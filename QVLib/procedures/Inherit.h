#pragma once
// What a drive that comes back to the line already knows about its bad
// blocks, handed to the GDP before its defect scan: the tables the system
// firmware keeps in the loader blocks, or the records the sorting firmware
// left in its result blocks. Either list goes to controller RAM at
// kInheritListAddress, where the scan (program 2) reads it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Bits of the preformat mode byte.
enum PreformatMode : uint8_t {
  PREFORMAT_ERA = 0x01,
  PREFORMAT_L2E = 0x04,
  PREFORMAT_EARLY_BAD = 0x08,
  PREFORMAT_SIXTH = 0x10,
  PREFORMAT_RDT = 0x20,
  PREFORMAT_SKIP_GDP_EF = 0x80,
};

inline constexpr uint32_t kInheritListAddress = 0xE0000000;
inline constexpr size_t kInheritListBytes = 16 * 1024;
inline constexpr size_t kInheritListWords = kInheritListBytes / 4;

// True when the remap, virtual remap, defect and later-bad tables were all
// read. The list (empty without L2E) is handed over in every case.
bool VA_InheritPreviousTables(uint8_t port, uint8_t mode);
// True when every mapped die had a result block (true at once without RDT).
bool VA_InheritRDTBadBlock(uint8_t port, uint8_t mode);
// The port's preformat log (DumpPftFile) could not be made: the station's
// fault, not the drive's, and the preformat stops. `why` names the file.
void PreformatLogRefused(uint8_t port, const std::string& why);
// True once a file of the station's own stopped a step of the port's run.
bool StationFaultOn(uint8_t port);
// Moves the records of `list` to the die positions the current die map
// gives the previous map's dies. False when the previous map names no die
// (nothing can be translated then).
bool VA_DieNumberTranslation(uint8_t port, std::span<uint32_t> list, std::span<const uint8_t, 32> previousMap);
