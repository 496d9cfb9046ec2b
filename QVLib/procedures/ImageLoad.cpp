/*
 * Puts a firmware image into a drive's RAM and starts it there. A full load keeps one order: bring
 * the drive into its loader, write the image in chunks, then jump to the RAM code; a failed step
 * ends the load. VP_LoadGDP sends the image held in memory and afterwards a parameter block, while
 * VP_LoadTestBin and VP_LoadRDT share LoadImageAndStart, which reads the file named by
 * AP_Param.sTestBin. Both paths write through WriteChunks, whose chunk size follows the port's
 * command set mode.
 */
#include "QVLib/procedures/ImageLoad.h"
#include "QVLib/procedures/FlowLog.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <span>

#include "QVLib/channel/DriveMode.h"
#include "QVLib/channel/PortChannel.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/PortWait.h"
#include "QVLib/channel/VendorChannel.h"
#include "QVLib/channel/VendorEncoders.h"
#include "base/Logger.h"
#include "settings/ApIniState.h"
#include "settings/ApParam.h"
#include "settings/RDTParam.h"
#include "tables/FileChecks.h"
#include "tables/ParamImages.h"

// Either flag, when nonzero, makes VP_LoadGDP write the image again even if the drive already runs
// it. The load does not clear them.
std::atomic<uint8_t> bForceReloadGDP{0};
std::atomic<uint8_t> g_bForceGDPLoad{0};

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kGdpInitPauseMs = 200;
constexpr size_t kSortingTagOffset = 768;


int SendGdpInit(uint8_t port, uint8_t* buffer) {
  if (VC_GDP_Init(port, buffer) == 1) return 1;
  MptDbgPrint("######### - FAILED(VC_GDP_Init)\r\n");
  return 0;
}

// `image` must hold kRamImageSize readable bytes, since the plan covers that whole size. The first
// failed chunk ends the write with earlier chunks already in the drive's RAM, so callers must not
// jump there after false.
bool WriteChunks(uint8_t port, const uint8_t* image, uint32_t ramAddress, bool logEach) {
  for (const RamChunk& chunk : PlanRamChunks(ChannelOf(port).CommandSetMode())) {
    const uint32_t address = ramAddress + chunk.offset;
    if (logEach)
      MptDbgPrint("VA WriteCodeToMem, SRAMAddr:0x%08X, CodeBufAddr=0x%08X, SectorCnt=%u", address, chunk.offset,
                  chunk.sectors);
    if (!VA_WriteCodeToMem(port, image + chunk.offset, chunk.sectors, address)) return false;
  }
  return true;
}

// The image read from `path`, 0x66 behind a shorter file; nothing when it cannot be opened.
bool ReadImageFile(const std::filesystem::path& path, std::vector<uint8_t>& image) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  // Filling first is what pads a short file: the read overwrites only as many bytes as the file
  // has. A longer file is cut at kRamImageSize.
  image.assign(kRamImageSize, kRamImageFill);
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  file.seekg(0, std::ios::beg);
  MptDbgPrint("dwFileSize = %lld \n", static_cast<long long>(size));
  file.read(reinterpret_cast<char*>(image.data()), kRamImageSize);
  return true;
}

// `testBin` picks the messages and is passed on as fillParams; the steps are otherwise the same.
// *out is only cleared here.
bool LoadImageAndStart(uint8_t port, uint8_t* buffer, size_t bufferSize, uint8_t* out, uint32_t ramAddress,
                       bool testBin) {
  if (out) *out = 0;
  if (!VA_JumpToLoader(port, JUMP_LOADER, 0)) {
    MptDbgPrint("VP_LoadRDT - VA_JumpToLoader Fail! \n");
    return false;
  }
  MptDbgPrint("AP_Param.sTestBin = %s \n", AP_Param.sTestBin.string().c_str());
  if (!VP_WriteCodeToMemFromFile(port, buffer, bufferSize, AP_Param.sTestBin, ramAddress, testBin)) {
    MptDbgPrint(testBin ? "VP_Load SORT.bin - VP_LoadRDT VP WriteCodeToMem Fail! \n"
                        : "VP_LoadRDT - VP WriteRDT2Mem Fail! \n");
    return false;
  }
  MptDbgPrint(testBin ? "Write TEST done! load original BIN\n" : "Write RDT done!   But not modify OP CMD Bin\n");
  if (!VA_JumpToPRAM(port)) {
    MptDbgPrint("VP_LoadRDT - VA_JumpToPRAM Fail! \n");
    return false;
  }
  MptDbgPrint("VP_LoadRDT - Success! \n");
  return true;
}

}  // namespace

// Offsets count from the image start. Mode 2 gives 64 KB chunks of 128 sectors, any other mode 32
// KB chunks of 64.
std::vector<RamChunk> PlanRamChunks(uint8_t sataCmdMode) {
  const uint32_t chunkBytes = sataCmdMode == 2 ? 64 * 1024 : 32 * 1024;
  std::vector<RamChunk> chunks;
  for (uint32_t offset = 0; offset < kRamImageSize; offset += chunkBytes) {
    // The last chunk takes only what is left, its sector count rounded up: 1000 remaining bytes
    // would become 2 sectors.
    const uint32_t bytes = std::min(chunkBytes, kRamImageSize - offset);
    chunks.push_back({offset, (bytes + kSector - 1) / kSector});
  }
  return chunks;
}

// `buffer` needs room for 512 + 2 * kGdpLdpcSize bytes: the info page at 0, then the two LDPC
// buffers back to back from 512.
void BuildGdpParamBlock(uint8_t port, uint8_t* buffer) {
  uint8_t map[kLoaderBlockMapSize];
  std::memcpy(map, AP_Instance[port].LdrBlkStatus, sizeof map);
  FillGDPInfoPage(std::span<const uint8_t, kLoaderBlockMapSize>(map),
                  std::span<uint8_t, kFlashInfoPageSize>(buffer, kFlashInfoPageSize));
  std::memcpy(buffer + 512, pGDPLdpc1Buf, kGdpLdpcSize);
  std::memcpy(buffer + 512 + kGdpLdpcSize, pGDPLdpc2Buf, kGdpLdpcSize);
}

bool WriteGDPToMem(uint8_t port, uint32_t ramAddress) {
  if (!FlowMuted()) MptDbgPrint("WriteGDPToMem\tPort(%d)\n", port + 1);
  // An image that failed its checks (or was never read) must not reach a drive.
  if (!GdpImageLoaded()) {
    MptDbgPrint("WriteGDPToMem\tPort(%d) no checked GDP image\n", port + 1);
    return false;
  }
  if (!WriteChunks(port, pGDPCodeBuf, ramAddress, false)) return false;
  DumpRawFile("WriteCodeToMem.bin", pGDPCodeBuf, kGdpImageSize);
  return true;
}

int VP_LoadGDP(uint8_t port, uint8_t* buffer, void*, uint32_t ramAddress, bool force) {
  MptDbgPrint("Load GDP ! Port(%d)\n", port + 1);
  // Unless a reload is forced, any answer but MODE_NO takes the short way: the image stays and
  // only the parameters are sent again.
  if (VP_IsGDPMode(port) != MODE_NO && !force && bForceReloadGDP.load() == 0 && g_bForceGDPLoad.load() == 0) {
    BuildGdpParamBlock(port, buffer);
    return SendGdpInit(port, buffer);
  }
  uint8_t event = JUMP_LOADER;
  if (AP_RDT_Param.RunSortingMode == 6 || AP_RDT_Param.RunSortingMode == 14) {
    MptDbgPrint("######### - SPI mode \n");
    event = JUMP_LOADER_SPI_BOOT;
  }
  const uint8_t inLoader = VP_IsLoaderMode(port);
  // A drive whose mode cannot be identified is left alone; one already in the loader skips the
  // jump.
  if (inLoader == MODE_NO_IDENTIFY) return 0;
  if (inLoader == MODE_NO && !VA_JumpToLoader(port, event, 0)) {
    MptDbgPrint("JumpToLoader Fail\n");
    return 0;
  }
  if (!WriteGDPToMem(port, ramAddress)) return 0;
  if (!VA_JumpToPRAM(port)) return 0;
  BuildGdpParamBlock(port, buffer);
  // The started code gets 200 ms before the init command; a false from the sleep gives up without
  // sending it.
  if (!PortSleepMs(port, kGdpInitPauseMs)) return 0;
  return SendGdpInit(port, buffer);
}

bool VP_WriteCodeToMemFromFile(uint8_t port, uint8_t* buffer, size_t bufferSize, const std::filesystem::path& path,
                               uint32_t ramAddress, bool fillParams) {
  std::vector<uint8_t> image;
  if (!ReadImageFile(path, image)) return false;
  // The padding keeps this compare inside the image even for a file shorter than 772 bytes.
  const bool sortingImage = std::memcmp(image.data() + kSortingTagOffset, "RDT_", 4) == 0;
  if (fillParams && sortingImage) {
    uint8_t map[kLoaderBlockMapSize];
    std::memcpy(map, AP_Instance[port].LdrBlkStatus, sizeof map);
    // Patched before the copy and the chunk writes below, so the caller's buffer and the drive
    // both get the filled-in parameters.
    Write_RDTBIN_FW_DPD_Param(std::span<const uint8_t, kLoaderBlockMapSize>(map), image);
  }
  // Only a test load of an image without the tag leaves the caller's buffer untouched.
  if (!fillParams || sortingImage) std::memcpy(buffer, image.data(), std::min(kImageHeadCopy, bufferSize));
  if (!WriteChunks(port, image.data(), ramAddress, true)) return false;
  if (DumpDebugFile.load()) {
    char name[32];
    // fetch_add gives each dump its own number: index 7 names 11_WCM_07.raw. That file holds the
    // caller's buffer, not the whole image.
    std::snprintf(name, sizeof name, "11_WCM_%2.2d.raw", bCodeDumpIndex.fetch_add(1));
    DumpRawFile(name, buffer, std::min<size_t>(128 * 1024, bufferSize));
    DumpRawFile("11_WCM.raw", image.data(), image.size());
  }
  return true;
}

bool VP_LoadTestBin(uint8_t port, uint8_t* buffer, size_t bufferSize, uint8_t* out, uint32_t ramAddress) {
  return LoadImageAndStart(port, buffer, bufferSize, out, ramAddress, true);
}

// Loads the same file as VP_LoadTestBin, but sends it as read, with no parameters patched in.
bool VP_LoadRDT(uint8_t port, uint8_t* buffer, size_t bufferSize, uint8_t* out, uint32_t ramAddress) {
  return LoadImageAndStart(port, buffer, bufferSize, out, ramAddress, false);
}
