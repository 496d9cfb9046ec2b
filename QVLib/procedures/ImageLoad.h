#pragma once
// Programs brought into controller RAM: the GDP diagnostic image (from the
// process-wide image buffer), the sorting firmware and test images (from
// their files), written in chunks and then started.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

// Size of every image written to controller RAM.
inline constexpr uint32_t kRamImageSize = 0x3C000;
inline constexpr uint8_t kRamImageFill = 0x66;
// The GDP parameter block sent with GDP Init: 32 sectors.
inline constexpr size_t kGdpParamBlockSize = 16 * 1024;
// What the file writer copies of the image into the caller's buffer.
inline constexpr size_t kImageHeadCopy = 64 * 1024;

// Set around loads that need a freshly started image even when the drive
// already runs GDP.
extern std::atomic<uint8_t> bForceReloadGDP;
// The operator's request (Enable Change ID) that the next loads be full
// ones; it stays until a production run or a die-information read has
// loaded the image afresh.
extern std::atomic<uint8_t> g_bForceGDPLoad;

struct RamChunk {
  uint32_t offset;
  uint32_t sectors;
};
// The chunks an image of kRamImageSize goes out as: 64 KB with command set 2, else 32 KB.
std::vector<RamChunk> PlanRamChunks(uint8_t sataCmdMode);

// Builds the GDP parameter block in the first 16 KB of `buffer`: the flash
// info page, then the two LDPC tables; the rest stays as it is.
void BuildGdpParamBlock(uint8_t port, uint8_t* buffer);

// 1 loaded and initialised, 0 failed. `buffer` holds at least 16 KB. With
// `force` (or bForceReloadGDP set by a run) the image is loaded afresh even
// when the drive already runs GDP; a caller that needs one fresh load passes
// `force` rather than touching the flag a run holds.
int VP_LoadGDP(uint8_t port, uint8_t* buffer, void* unused, uint32_t ramAddress, bool force = false);
// True when every chunk of the GDP image was written.
bool WriteGDPToMem(uint8_t port, uint32_t ramAddress);
// Reads at most kRamImageSize bytes of `path` into a 0x66-filled image and
// writes it. Without `fillParams` the image's first 64 KB go to `buffer`;
// with it, a sorting image (tagged "RDT_") gets its parameter area filled
// and then its first 64 KB go to `buffer`. `bufferSize` bounds what is
// copied and dumped. False when the file cannot be opened or a chunk fails.
bool VP_WriteCodeToMemFromFile(uint8_t port, uint8_t* buffer, size_t bufferSize, const std::filesystem::path& path,
                               uint32_t ramAddress, bool fillParams);
// The image named by AP_Param.sTestBin written and started; `out` is cleared.
bool VP_LoadTestBin(uint8_t port, uint8_t* buffer, size_t bufferSize, uint8_t* out, uint32_t ramAddress);
bool VP_LoadRDT(uint8_t port, uint8_t* buffer, size_t bufferSize, uint8_t* out, uint32_t ramAddress);
