#pragma once
// The info page in the first page of the system firmware image. Before a
// download the tool writes the timing set, the firmware DPD block and a
// geometry record into it; from the same page read back out of a drive that
// runs the system firmware it learns the flash configuration again. Also the
// test that recognises a loader page and the copy of its page-number table.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "tables/FwDpd.h"
#include "tables/ParamImages.h"

// Bytes of the info page these functions touch (the rest is the image's own).
inline constexpr size_t kSysInfoPageBytes = 1504;
inline constexpr size_t kSysTextOffset = 720;
inline constexpr size_t kSysTextSize = 64;
inline constexpr size_t kControllerModelOffset = 766;
inline constexpr size_t kInfoPageTimingOffset = 784;
inline constexpr size_t kLoaderMaskOffset = 972;
inline constexpr size_t kGeometryOffset = 1484;
// A loader page: its signature, then the logical page-number table at 928.
inline constexpr size_t kPageSignatureSize = 16;
inline constexpr size_t kLoaderPageNoOffset = loader_info::kPageTable;
inline constexpr size_t kLoaderPageNoCount = 128;
inline constexpr size_t kLoaderPageBytes = kLoaderPageNoOffset + 2 * kLoaderPageNoCount;

using SysInfoPage = std::span<uint8_t, kSysInfoPageBytes>;
using ConstSysInfoPage = std::span<const uint8_t, kSysInfoPageBytes>;

// DRAM settings behind the geometry record's option word.
struct DramOptions {
  uint8_t bDramProfile = 0;
  uint8_t bDRAM_DQ_WIDTH = 0;
  uint8_t bDRAM_DM_RATIO = 0;
  uint8_t bDRAM_ODT_SET = 0;
};

// Bits 0-2 the DRAM type code of the profile, bit 3 DQ width 1, bit 4 DM
// ratio 2, bit 5 ODT set 1.
uint16_t InfoPageOptionWord(const DramOptions& dram);

// The 20-byte geometry record at 1484 (byte 1494 untouched).
void WriteInfoPageGeometry(const FlashPartFacts& flash, const DramOptions& dram, SysInfoPage page);
// The best timing set at 784-923; its padding bytes 806-807 stay as they are.
void WriteInfoPageTiming(std::span<const uint8_t, kTimingSetSize> bestTiming, SysInfoPage page);

// True when the first 16 bytes equal the loader-page signature (its NUL included).
bool IsValidLoaderPage(std::span<const uint8_t, kLoaderPageBytes> page,
                       std::span<const uint8_t, kPageSignatureSize> loaderPageSig);
// The 128 page numbers of a loader page, entry i from bytes 928 + 2i.
void CopySysPageNoTable(std::span<const uint8_t, kLoaderPageBytes> page,
                        std::span<uint16_t, kLoaderPageNoCount> tbl_PageNo);

// The port's first two loader blocks from the mask byte at 972 (bits 0-3,
// ascending). Entries no bit is found for keep their values. Returns how
// many were found (0-2).
int GetFirstTwoMaskBits(ConstSysInfoPage page, std::span<uint16_t, 2> aLoaderBlockNo);

// What a system info page read back from a drive tells about the flash.
struct SysInfoPageFacts {
  uint8_t bFlashKind = 0, bCellType = 0;
  uint16_t wTotalBlock = 0, wBlockPage = 0, wPageSize = 0;
  uint8_t bDiePerCE = 0, bPlaneNum = 0, bLDPCMode = 0, bFlashCnfg = 0;
  uint8_t bFwChannelNum = 0, bFwBankNum = 0, bFlashAttr = 0;
  uint16_t readEmptyThreshold = 0;  // for the LDPC rate bLDPCMode names (modes 0-3 only)
  uint16_t wCEExtendBlock = 0, wDefRatio = 0, wRsvdRate = 0;
  FunctionWords functionWords;
  std::array<uint8_t, 8> bankRmp{};  // over flash_cnfg.abFwBankSet
  std::array<uint8_t, 4> chRmp{};    // over the four channel bytes after flash_cnfg
  std::array<char, kSysTextSize> sysPageText{};
  bool resetLoaderSignatures = false;  // the controller model is one that uses the standard signatures
};
SysInfoPageFacts ReadSysInfoPage(ConstSysInfoPage page);

// The standard loader-page and config-page signatures ("LDBK BLOCKS V00" and
// "LDBK CONFIG V00", NUL included).
extern const std::array<uint8_t, kPageSignatureSize> kLoaderBlocksSignature;
extern const std::array<uint8_t, kPageSignatureSize> kLoaderConfigSignature;
