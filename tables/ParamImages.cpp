/*
 * Builds the flash info page and lays out the parameter area of an image. The channel and CE lists
 * are rebuilt from check-box rows first, then their maxima may be recomputed, and
 * BuildFlashInfoPage writes the result at fixed offsets. WriteParamArea places that finished page
 * with the remap table, die map and seven table files into the image, adding the pair-page table
 * for the Gdp kind.
 */
#include "tables/ParamImages.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "base/Logger.h"
#include "platform/Clock.h"
#include "tables/ImageBytes.h"

using namespace image_bytes;

namespace {

constexpr uint8_t kEmptySlot = 0xFF;
constexpr uint32_t kTablePauseMs = 200;

// `file` is a pointer to member, so one loop in WriteParamArea can pair each area with its path.
struct TableArea {
  size_t offset;
  size_t size;
  std::filesystem::path ParamTableFiles::*file;
};

// Back to back from 1536 to 19007, in load order.
constexpr std::array<TableArea, 7> kTableAreas{{
    {1536, 1024, &ParamTableFiles::opTal},
    {2560, 160, &ParamTableFiles::sdrCmdTal},
    {2720, 160, &ParamTableFiles::ddrCmdTal},
    {2880, 5760, &ParamTableFiles::defaultOp},
    {8640, 2560, &ParamTableFiles::defaultCmd},
    {11200, 5760, &ParamTableFiles::bestOp},
    {16960, 2048, &ParamTableFiles::bestCmd},
}};

// Rebuilds one list from its check-box row, then empties the slots from `count` on.
template <size_t N>
void RebuildList(std::span<const uint8_t> checks, std::array<uint8_t, N>& list, uint8_t count) {
  // Lists the indexes of the ticked boxes in ascending order. Checks 1,0,1,1 with a count of 2
  // first give 0,2,3, and the second loop then leaves 0,2 followed by 0xFF.
  size_t next = 0;
  for (size_t i = 0; i < checks.size() && next < N; ++i)
    if (checks[i] != 0) list[next++] = static_cast<uint8_t>(i);
  for (size_t i = std::min<size_t>(count, N); i < N; ++i) list[i] = kEmptySlot;
}

// Relies on the ascending order that RebuildList produces, so the last counted entry is the
// highest. The list 0,2 with count 2 gives 3. If that slot is 0xFF, the sum wraps to 0 in eight
// bits.
template <size_t N>
uint8_t LastListedPlusOne(const std::array<uint8_t, N>& list, uint8_t count) {
  if (count == 0) return 0;
  return static_cast<uint8_t>(list[std::min<size_t>(count, N) - 1] + 1);
}

// An error counts as length 0, so a missing file raises no over-space message and is reported by
// the failed open instead.
uintmax_t FileLength(const std::filesystem::path& path) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

}  // namespace

void RebuildMpLists(MpLists& mp) {
  RebuildList(mp.bCEMP_CB, mp.MPFwBankSet, mp.MPBank);
  RebuildList(mp.bCHMP_CB, mp.MPFwChannelSet, mp.MPChannel);
}

// Call after RebuildMpLists; on stale lists the maxima would describe the old selection.
void RecomputeHighestChannelAndCe(MpLists& mp) {
  mp.bMaxChNum = LastListedPlusOne(mp.MPFwChannelSet, mp.MPChannel);
  mp.bMaxCENum = LastListedPlusOne(mp.MPFwBankSet, mp.MPBank);
}

// For kinds 2, 3 and 5, the page count is divided by three unless the cell type is 1: 768 pages
// with cell type 2 pass 256 to CeilLog2. An unlisted kind gives 0.
uint8_t InfoPageShift(const FlashPartFacts& flash) {
  switch (flash.bFlashKind) {
    case 0: case 1: case 4: case 6:
      return CeilLog2(flash.wBlockPage);
    case 2: case 3: case 5:
      return CeilLog2(flash.bCellType == 1 ? flash.wBlockPage : flash.wBlockPage / 3);
    default:
      return 0;
  }
}

uint8_t InfoBlockShift(const FlashPartFacts& flash) {
  // Avoids dividing by zero when the die count is not set.
  if (flash.bDiePerCE == 0) return 0;
  return CeilLog2(flash.wTotalBlock / flash.bDiePerCE);
}

// Each channel owns eight bits: channel 1 with CE 2 sets bit 10. The modulo keeps the shift below
// 32, so channel 4 with CE 0 falls on bit 0 again. Empty slots add nothing.
uint32_t CeMask(std::span<const uint8_t, 4> fwChannelSet, std::span<const uint8_t, 8> fwBankSet) {
  uint32_t mask = 0;
  for (uint8_t channel : fwChannelSet) {
    if (channel == kEmptySlot) continue;
    for (uint8_t ce : fwBankSet)
      if (ce != kEmptySlot) mask |= 1u << ((channel * 8u + ce) % 32u);
  }
  return mask;
}

// Bytes 22 and 23 are left as `out` has them. In the info page they are 0, because
// BuildFlashInfoPage clears the page beforehand.
void CopyTimingSet(std::span<const uint8_t, kTimingSetSize> set, std::span<uint8_t, kTimingSetSize> out) {
  std::copy(set.begin(), set.begin() + 22, out.begin());
  std::copy(set.begin() + 24, set.end(), out.begin() + 24);
}

void PutCodeWordLayout(std::span<uint8_t> page, size_t at, uint8_t ldpcMode) {
  static constexpr uint16_t kCodeWordByMode[4] = {256, 240, 224, 144};
  static constexpr uint16_t kThresholds[4][3] = {{37, 73, 109}, {36, 72, 108}, {36, 72, 108}, {35, 70, 104}};
  // A mode of 4 or more has no table row, so its code word and thresholds are written as 0 while
  // the fixed fields stay the same.
  const bool known = ldpcMode < 4;
  PutU16(page, at, 2064);
  PutU16(page, at + 2, known ? kCodeWordByMode[ldpcMode] : 0);
  PutU16(page, at + 16, 1);
  PutU16(page, at + 18, 1168);
  PutU32(page, at + 20, 16);
  PutU16(page, at + 24, 1);
  PutU16(page, at + 26, 400);
  PutU32(page, at + 28, loader_info::kRegionTable);
  PutU16(page, at + 32, 30);
  for (size_t i = 0; i < 3; ++i) PutU16(page, at + 34 + 2 * i, known ? kThresholds[ldpcMode][i] : 0);
  PutU16(page, at + 40, 0);
  PutU16(page, at + 42, 0);
  PutU16(page, at + 44, 0x5555);
  PutU16(page, at + 46, 0);
  // Four equal entries, each starting where the last one ends: 16, 608, 1200 and 1792.
  for (uint32_t i = 0; i < 4; ++i) {
    PutU16(page, at + 48 + 8 * i, 2);
    PutU16(page, at + 50 + 8 * i, 592);
    PutU32(page, at + 52 + 8 * i, 16 + 592 * i);
  }
  PutU16(page, at + 80, 1);
  PutU16(page, at + 82, 1920);
  PutU32(page, at + 84, 1584);
}

void BuildFlashInfoPage(const InfoPageInput& in, std::span<uint8_t, kFlashInfoPageSize> page) {
  const FlashPartFacts& f = in.flash;
  const InfoPageSettings& s = in.settings;
  // Clearing first makes the gaps between fields, such as bytes 308 to 327 between the two timing
  // sets, read as zero.
  std::fill(page.begin(), page.end(), 0);
  PutU8(page, 0, f.bFlashKind);
  PutU8(page, 1, f.bCellType);
  PutU16(page, 2, f.wTotalBlock);
  PutU16(page, 4, f.wCEExtendBlock);
  PutU16(page, 6, f.wBlockPage);
  PutU16(page, 8, f.wPageSize);
  PutU8(page, 10, f.bDiePerCE);
  PutU8(page, 11, f.bPlaneNum);
  PutU16(page, 12, f.wDieOffset);
  PutU8(page, 14, f.bLDPCMode);
  PutU8(page, 15, f.bNandType);
  PutU8(page, 16, in.mp.bMaxChNum);
  PutU8(page, 17, in.mp.bMaxCENum);
  PutU16(page, 18, f.wDefRatio);
  PutBytes(page, 20, in.loaderBlockMap);
  PutBytes(page, 52, s.bCwFormat);
  PutU8(page, 59, s.RunSortingMode);
  PutBytes(page, 60, in.mp.MPFwChannelSet);
  PutBytes(page, 64, in.mp.MPFwBankSet);
  PutCodeWordLayout(page, kFlashInfoLayoutAt, f.bLDPCMode);
  CopyTimingSet(in.gdpTiming, page.subspan<168, kTimingSetSize>());
  CopyTimingSet(in.bestTiming, page.subspan<328, kTimingSetSize>());
  // From here the fields are packed without alignment, with a 16-bit value at 489 and a 32-bit one
  // at 497, so they must go through the Put helpers.
  PutU16(page, 489, f.bOPCmdType);
  PutU8(page, 491, InfoBlockShift(f));
  PutU8(page, 492, InfoPageShift(f));
  PutU8(page, 493, s.bFunBitMap);
  PutU8(page, 494, s.Channel);
  PutU8(page, 495, s.Bank);
  PutU8(page, 496, s.bforceNANDtype);
  // Built from the settings' own channel and bank sets, not from the MP lists written at 60 and
  // 64.
  PutU32(page, 497, CeMask(s.FwChannelSet, s.FwBankSet));
  PutU8(page, 501, s.bEnIntelB0KB);
  PutU8(page, 502, s.beNandClassification);
  PutU8(page, 503, f.bNandMem2);
  PutU8(page, 504, s.bChangeSD_ID);
  PutU8(page, 505, s.rdtEnSuperDie ? 2 : 0);
  PutU8(page, 506, s.bThrottleTHRD);
  PutU8(page, 507, s.bThrottleDiv);
  PutU8(page, 508, s.bEnIntelM26ToN28);
}

// A shorter file leaves zeros behind its data, and a longer one is logged and cut to the area. A
// file that does not open leaves the area zero, and the caller carries on with the next one.
// `areaOffset` serves only the log.
void LoadFileToArea(std::span<uint8_t> area, const std::filesystem::path& path, size_t areaOffset) {
  std::fill(area.begin(), area.end(), 0);
  const uintmax_t length = FileLength(path);
  if (length > area.size())
    MptDbgPrint("######### Over Space - address : 0x%zx  - pFileName is %s , size = %zu , file size = %ju \n",
                areaOffset, path.string().c_str(), area.size(), length);
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    MptDbgPrint("Read File fail \n");
    return;
  }
  file.read(reinterpret_cast<char*>(area.data()), static_cast<std::streamsize>(area.size()));
  // Runs once per opened file, so a full set of seven tables adds about 1.4 seconds.
  platform::SleepMs(kTablePauseMs);
}

bool WriteParamArea(std::span<uint8_t> image, const ParamAreaInput& in, ParamAreaKind kind,
                    std::span<const uint16_t, kPairPageEntries> pairPage) {
  const bool gdp = kind == ParamAreaKind::Gdp;
  // Checked before the first write, so a buffer that is too small comes back unchanged. The Gdp
  // kind has its own end because it also holds the pair-page table.
  if (image.size() < (gdp ? kGdpParamAreaEnd : kSortingParamAreaEnd)) {
    MptDbgPrint("######### - Image buffer of %zu bytes is too small for its parameter area\n", image.size());
    return false;
  }
  if (gdp) {
    for (size_t ch = 0; ch < 4; ++ch) {
      const uint8_t* b = &in.bankChRemap[ch * 8];
      MptDbgPrint("340  CH%zu %02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x \n", ch, b[0], b[1], b[2], b[3], b[4], b[5],
                  b[6], b[7]);
    }
  }
  PutBytes(image, kRemapTableOffset, in.bankChRemap);
  if (gdp) {
    for (size_t i = 0; i < in.dieMapGdp.size(); i += 4) {
      const uint8_t* d = &in.dieMapGdp[i];
      MptDbgPrint("360 _die_2_cech_GDP[%04zu] = %02x, %02x, %02x, %02x\n", i, d[0], d[1], d[2], d[3]);
    }
  }
  PutBytes(image, kDieMapOffset, in.dieMapGdp);
  PutBytes(image, kInfoPageOffset, in.infoPage);
  for (const TableArea& area : kTableAreas)
    LoadFileToArea(image.subspan(area.offset, area.size), in.tableFiles.*area.file, area.offset);
  if (gdp) {
    // Entries take two bytes each, so entry 5 lands 10 bytes into the table.
    for (size_t i = 0; i < kPairPageEntries; ++i) PutU16(image, kPairPageOffset + 2 * i, pairPage[i]);
  }
  return true;
}
