#pragma once
// The parameter area near the start of the diagnostic image (GDP) and of the
// sorting firmware images: the channel/bank remap table, the die map, the
// 512-byte flash info page, seven NAND command and operation tables read
// from files, and (GDP only) the pair-page table. Also the info page on its
// own, for the start-up parameters that the GDP load sends.
//
// The builders take everything they need as values; the settings adapters
// (FillDPDInfoPage, FillGDPInfoPage, Write_*_DPD_Param) gather those values
// from the settings, flash and timing records.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

inline constexpr size_t kTimingSetSize = 140;
inline constexpr size_t kFlashInfoPageSize = 512;
inline constexpr size_t kLoaderBlockMapSize = 32;  // index channel * 8 + CE

// The loader's info page, the 16 KB image a download writes first: the
// page's own fields, then the loader configuration header and its tables.
namespace loader_info {
inline constexpr size_t kZeroHead = 176;       // zeroed before the fields are put
inline constexpr size_t kConfigHeader = 512;   // "LDBK CONFIG V00" and the table offsets
inline constexpr size_t kDieTable = 544;
inline constexpr size_t kCodeMap = 672;
inline constexpr size_t kPageTable = 928;      // the logical page-number table
inline constexpr size_t kRegionTable = 1184;
inline constexpr size_t kImageBytes = 16 * 1024;
}  // namespace loader_info

// The code-word and sector layout block that both info pages carry, 88
// bytes: in the flash info page at 72, in the loader's info page at 80.
inline constexpr size_t kFlashInfoLayoutAt = 72;
inline constexpr size_t kLoaderInfoLayoutAt = 80;
void PutCodeWordLayout(std::span<uint8_t> page, size_t at, uint8_t ldpcMode);

// Offsets of the parameter area in an image.
inline constexpr size_t kRemapTableOffset = 832;
inline constexpr size_t kDieMapOffset = 864;
inline constexpr size_t kInfoPageOffset = 1024;
inline constexpr size_t kPairPageOffset = 20480;
inline constexpr size_t kPairPageEntries = 128;
// Smallest image buffer for each kind of parameter area.
inline constexpr size_t kSortingParamAreaEnd = 19008;
inline constexpr size_t kGdpParamAreaEnd = kPairPageOffset + 2 * kPairPageEntries;

// The flash record's fields that the image pages use.
struct FlashPartFacts {
  uint8_t bFlashKind = 0;
  uint8_t bCellType = 0;
  uint16_t wTotalBlock = 0;
  uint16_t wCEExtendBlock = 0;
  uint16_t wBlockPage = 0;
  uint16_t wPageSize = 0;
  uint8_t bDiePerCE = 0;
  uint8_t bPlaneNum = 0;
  uint16_t wDieOffset = 0;
  uint8_t bLDPCMode = 0;
  uint8_t bNandType = 0;
  uint16_t wDefRatio = 0;
  uint8_t bOPCmdType = 0;
  uint8_t bNandMem2 = 0;
  uint8_t bFlashCnfg = 0;
  uint8_t bFwChannelNum = 0;
  uint8_t bFwBankNum = 0;
  uint8_t bFlashAttr = 0;
  uint16_t wRsvdRate = 0;
  uint32_t dwEndurance = 0;
  uint8_t bNandIfClass = 0;
};

// The MP channel and CE lists and what they are rebuilt from: the main
// window's check-box rows and the counts MPChannel and MPBank.
struct MpLists {
  std::array<uint8_t, 8> bCEMP_CB{};
  std::array<uint8_t, 4> bCHMP_CB{};
  uint8_t MPBank = 0;
  uint8_t MPChannel = 0;
  std::array<uint8_t, 8> MPFwBankSet{};
  std::array<uint8_t, 4> MPFwChannelSet{};
  uint8_t bMaxChNum = 0;
  uint8_t bMaxCENum = 0;
};

// Writes each checked CE and channel into the lists at the next free slot,
// then marks the slots from the counts on as empty (0xFF). Slots between the
// number of checked boxes and the counts keep their values. Counts above the
// list sizes are taken as the list sizes.
void RebuildMpLists(MpLists& mp);

// bMaxChNum and bMaxCENum from the last listed channel and CE, plus one.
// A count of 0 lists nothing: the value becomes 0.
void RecomputeHighestChannelAndCe(MpLists& mp);

// Settings copied into the info page as they stand.
struct InfoPageSettings {
  std::array<uint8_t, 7> bCwFormat{};  // CwFormat_meta_size ... CwFormat_mpecc_mode
  uint8_t RunSortingMode = 0;
  std::array<uint8_t, 4> FwChannelSet{};
  std::array<uint8_t, 8> FwBankSet{};
  uint8_t bFunBitMap = 0;
  uint8_t Channel = 0;
  uint8_t Bank = 0;
  uint8_t bforceNANDtype = 0;
  uint8_t bEnIntelB0KB = 0;
  uint8_t beNandClassification = 0;
  uint8_t bChangeSD_ID = 0;
  uint8_t rdtEnSuperDie = 0;  // [RDT] EnSuperDie
  uint8_t bThrottleTHRD = 0;
  uint8_t bThrottleDiv = 0;
  uint8_t bEnIntelM26ToN28 = 0;
};

struct InfoPageInput {
  FlashPartFacts flash;
  InfoPageSettings settings;
  MpLists mp;  // as rebuilt; the page copies the lists and bMaxChNum/bMaxCENum
  std::array<uint8_t, kLoaderBlockMapSize> loaderBlockMap{};
  std::array<uint8_t, kTimingSetSize> gdpTiming{};   // the GDP default timing set
  std::array<uint8_t, kTimingSetSize> bestTiming{};  // timing_setting_after_setfeature
};

// The 512-byte flash info page (zero-filled first).
void BuildFlashInfoPage(const InfoPageInput& input, std::span<uint8_t, kFlashInfoPageSize> page);

// Page shift of the info page: rounded-up log2 of the pages per block (of a
// third of them for multi-level kinds 2, 3 and 5 unless the part is MLC).
uint8_t InfoPageShift(const FlashPartFacts& flash);
// Block shift: rounded-up log2 of the blocks per die.
uint8_t InfoBlockShift(const FlashPartFacts& flash);
// One bit per (listed channel, listed CE) at (channel * 8 + CE) mod 32.
uint32_t CeMask(std::span<const uint8_t, 4> fwChannelSet, std::span<const uint8_t, 8> fwBankSet);

// Copies a 140-byte timing set (the layout of AP_FwSet's sets) into `out`,
// leaving the two padding bytes at 22-23 as they are.
void CopyTimingSet(std::span<const uint8_t, kTimingSetSize> set, std::span<uint8_t, kTimingSetSize> out);

// Fills `area` from the file at `path`: zero first, then at most area.size()
// bytes from the file's start, then the fixed pause the drive tables need.
// A longer file is logged ("Over Space") and cut; a missing file leaves the
// area zero and logs "Read File fail". `areaOffset` only goes into the log.
void LoadFileToArea(std::span<uint8_t> area, const std::filesystem::path& path, size_t areaOffset);

// The seven table files in the order they are loaded.
struct ParamTableFiles {
  std::filesystem::path opTal, sdrCmdTal, ddrCmdTal, defaultOp, defaultCmd, bestOp, bestCmd;
};

struct ParamAreaInput {
  std::array<uint8_t, 32> bankChRemap{};  // bBank_Ch_Remap, 4 channels x 8 CEs
  std::array<uint8_t, 64> dieMapGdp{};    // b_die_2_cech_GDP
  std::array<uint8_t, kFlashInfoPageSize> infoPage{};
  ParamTableFiles tableFiles;
};

enum class ParamAreaKind { Gdp, Sorting };

// Fills the parameter area of `image`. The GDP kind logs the remap table and
// die map and writes `pairPage`; the sorting kind leaves 20480 on as the file
// holds it. Returns false (and writes nothing) when the image buffer is too
// small for the area.
bool WriteParamArea(std::span<uint8_t> image, const ParamAreaInput& input, ParamAreaKind kind,
                    std::span<const uint16_t, kPairPageEntries> pairPage);

// Adapters over the settings, flash and timing records. The caller hands
// over the port's loader-block map from its device record.
// FillDPDInfoPage rebuilds the MP lists and stores bMaxChNum/bMaxCENum in the
// settings; FillGDPInfoPage takes them as they stand.
void FillDPDInfoPage(std::span<const uint8_t, kLoaderBlockMapSize> loaderBlockMap,
                     std::span<uint8_t, kFlashInfoPageSize> page);
void FillGDPInfoPage(std::span<const uint8_t, kLoaderBlockMapSize> loaderBlockMap,
                     std::span<uint8_t, kFlashInfoPageSize> page);
bool Write_GDP_DPD_Param(std::span<const uint8_t, kLoaderBlockMapSize> loaderBlockMap, std::span<uint8_t> image);
// Sorting firmware images; this one also dumps the first 0x20000 bytes as
// "RDTBinFlash.raw" (debug dumps only).
bool Write_RDT_FW_DPD_Param(std::span<const uint8_t, kLoaderBlockMapSize> loaderBlockMap, std::span<uint8_t> image);
bool Write_RDTBIN_FW_DPD_Param(std::span<const uint8_t, kLoaderBlockMapSize> loaderBlockMap, std::span<uint8_t> image);
