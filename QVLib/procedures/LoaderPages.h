#pragma once
// Writing one page image into both loader blocks of every mapped die, and
// the small page writers of a download: the LDPC tables of the loader and
// of the sorting firmware, the NAND command tables, the partial-good table
// and the tool-settings pages.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "QVLib/procedures/LoaderBlocks.h"

// The page buffer every writer builds its image in: the port's result buffer.
inline constexpr size_t kLoaderPageBuffer = 128 * 1024;

// One mapped die of the die walk: its place in the die map, where its pages
// are written, and its loader blocks (0xFFFF none).
struct LoaderDie {
  uint8_t ch = 0, bank = 0;
  uint8_t mapEntry = 0;
  DiePosition pos;
  uint16_t blocks[2] = {NO_LOADER_BLOCK, NO_LOADER_BLOCK};
};
// Channels below the channel count and banks below the bank count whose
// die-map entry is in use, in channel then bank order.
std::vector<LoaderDie> LoaderDiesOf(uint8_t port);
// The two log lines of a die's position, as the checkers print them.
void LogLoaderDie(const LoaderDie& die);

// Calls `copy` for each loader block of each die (with the die's log lines)
// whose block passed the code-block search, until it returns true; false
// when no copy did.
bool AnyLoaderCopy(uint8_t port, const std::function<bool(const LoaderDie&, uint16_t block)>& copy);

// Channels in use (1-4) and the page size in bytes.
int LoaderChannels();
uint32_t LoaderPageBytes();

// Copies bytes [0, length) to length x i for i = 1 .. count - 1.
void ReplicatePerChannel(uint8_t* buffer, size_t length, int count);

// Writes `image` to logical page `logical` of both loader blocks of every
// mapped die. The info page (logical 0) gets each die's block numbers at
// byte 64. With En_CodeCompare each copy is read back and compared.
bool VP_WriteDataToLoaderBlock(uint8_t port, uint16_t logical, uint8_t ecc, uint8_t scramble, uint8_t* image,
                               uint32_t sectors, uint8_t countByte);
// The same page of a whole page of sectors with the data ECC mode.
bool WriteDataPage(uint8_t port, uint16_t logical, uint8_t* image);

// Reads up to `length` bytes of `path` into `out`; false when the file
// cannot be opened or read (a short file is not an error).
bool ReadFilePrefix(const std::filesystem::path& path, uint8_t* out, size_t length);

// The page writers; each builds its image in `pageBuffer` (kLoaderPageBuffer
// bytes). A file that cannot be read fails the writer: the page is never
// written with its filler alone.
bool VP_WriteLDPCPage(uint8_t port, std::span<uint8_t> pageBuffer);
bool VP_WriteLDPCPageRDT(uint8_t port, std::span<uint8_t> pageBuffer);
bool VP_WriteNANDPage(uint8_t port, std::span<uint8_t> pageBuffer);
bool VP_WritePartialGoodPage(uint8_t port);
bool VP_WriteZARoduIniPage(uint8_t port, std::span<uint8_t> pageBuffer);

// The LDPC table files of the sorting firmware (GDPLDPCFile1/2).
std::filesystem::path RdtLdpcFile(int which);
