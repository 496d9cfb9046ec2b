#pragma once
// The manual engineering commands of the main window: code parts of a
// system bin into controller RAM ("T 1"), test images into RAM ("T 3",
// "T 4", "Load TEST bin"), the SPI flash ("T 2", "Program SPI", "Erase
// SPI"), the code blocks ("Erase CB"), the user data ("EraseAllData"), the
// data partition ("Del Partition"), the firmware DPD block ("Dump DPD",
// "Load") and the NAND timing sweep. Each runs in the engineering frame;
// the window handlers only call these.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "run/engineering/EngineeringFrame.h"
#include "run/engineering/NandSweep.h"
#include "tables/FwDpd.h"
#include "tables/FwBin.h"

inline constexpr size_t kCommandBufferSize = 0x20000;

// ---- "T 1": code parts of a system bin into controller RAM ----

inline constexpr size_t kSysBinHeaderSize = 144;
inline constexpr uint32_t kCodePartLimit = 0x3C000;  // the RAM image a part is written from

// A chosen bin's code map and parts, read at once when the file is chosen.
struct RamCodeImage {
  std::string mark;
  std::vector<CodePart> parts;               // RAM address, length and file offset of each
  std::vector<std::vector<uint8_t>> bytes;   // each part as read from the file
};
struct RamCodeParse {
  std::optional<RamCodeImage> image;
  std::string error;  // for the operator when refused
};
// Refuses more than 16 parts, a part longer than 0x3C000 bytes and parts
// that lie past the end of the file; parts follow each other from 4096.
RamCodeParse ParseRamCodeImage(std::span<const uint8_t> file);

struct RamWrite {
  uint32_t offset;   // within the part
  uint32_t sectors;
};
// The writes of a part of `length` bytes: whole chunks of 64 KB with command
// set 2 (else 32 KB), the last piece rounded up to whole sectors.
std::vector<RamWrite> PlanCodePartWrites(uint32_t length, uint8_t sataCmdMode);

// Writes every part to RAM at its address and starts the code. False when
// the loader jump failed (the command's loop ends then); a failed part write
// or start is only logged.
bool WriteCodePartsToRam(uint8_t port, const RamCodeImage& image);

// ---- the per-port steps, called off the window's thread ----

// Erase CB: the GDP load, then blocks 0-3 of every channel and bank x die.
struct EraseShape {
  int channels;
  int banks;
};
EraseShape CodeBlockEraseShape();
std::string EraseCodeBlocksNotice(const EraseShape& shape);
// Returns how many of the erases failed.
int EraseCodeBlocks(uint8_t port, const EraseShape& shape, uint8_t* buffer);

// Dump DPD: "DPD_Dump_%02d.raw" (port + 1) in the program folder.
std::string DpdDumpName(uint8_t port);
inline constexpr size_t kFwDpdOffset = 944;
bool DumpFwDpd(uint8_t port, uint8_t* buffer);

// Del Partition on one port.
enum class PartitionStep { Skipped, Wiped, WipeFailed, AskOperator };
PartitionStep DeletePartitionOf(uint8_t port, bool deleteVolume, uint8_t* buffer);

// SPI programming: an image is checked before any drive is touched.
inline constexpr size_t kSpiPageBytes = 512;
inline constexpr size_t kMaxSpiPages = 65535;
// Empty text for an image of 1 to 65,535 pages, else the operator's message.
std::string CheckSpiImage(const std::string& name, size_t bytes);
// What happened on each port visited, as the closing notice says it.
struct SpiPortOutcome {
  uint8_t port;
  bool ok;
};
std::string SpiDownloadNotice(const std::vector<SpiPortOutcome>& outcomes);

// ---- the commands (window's thread) ----

void Test1Command(EngineeringWindow& window);
void Test3Command(EngineeringWindow& window);
void Test4Command(EngineeringWindow& window);
void LoadTestBinCommand(EngineeringWindow& window);
void EraseCodeBlocksCommand(EngineeringWindow& window);
void EraseAllDataCommand(EngineeringWindow& window);
void DelPartitionCommand(EngineeringWindow& window, bool deletePartitionChecked);
void DumpDpdCommand(EngineeringWindow& window);
void Test2Command(EngineeringWindow& window);
void ProgramSpiCommand(EngineeringWindow& window);
void EraseSpiCommand(EngineeringWindow& window);

// The result window of the sweep: shown modally, returns when closed.
using ShowSweepResult = std::function<void(const NandSweepView&)>;
void NandSweepCommand(EngineeringWindow& window, const ShowSweepResult& showResult);

// The MP DPD file chosen with "Load": its full path and name. Nothing reads
// the file; the name follows the window's edit.
extern std::string sMPDpdPath;
extern std::string sMPDpdFile;
// The name part of a path with slashes or backslashes ("C:\ref\mp_a.raw" -> "mp_a.raw").
std::string NamePartOfPath(const std::string& path);
// Asks for the file; the name to show, or nothing when cancelled.
std::optional<std::string> LoadMpDpdFile();
