/*
 * Writes the flash geometry and timing into a system info page, reads such a page back into facts,
 * and handles loader pages. Writer and reader share the same literal offsets, so a geometry field
 * moved in one must move in the other. Page sizes are part of the span types, which is why the
 * functions hold no length checks.
 */
#include "tables/SysInfoPage.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "tables/ImageBytes.h"

using namespace image_bytes;

namespace {

std::array<uint8_t, kPageSignatureSize> Signature(std::string_view text) {
  // Zero-filled first, so the 15-character texts end in the NUL that completes the 16 bytes. The
  // text must not be longer than the array.
  std::array<uint8_t, kPageSignatureSize> sig{};
  std::copy(text.begin(), text.end(), sig.begin());
  return sig;
}

bool ModelIs(ConstSysInfoPage page, std::string_view model) {
  // A prefix match: only the characters of `model` are compared, so a longer name on the page with
  // the same start matches too.
  return std::equal(model.begin(), model.end(), page.begin() + kControllerModelOffset);
}

}  // namespace

const std::array<uint8_t, kPageSignatureSize> kLoaderBlocksSignature = Signature("LDBK BLOCKS V00");
const std::array<uint8_t, kPageSignatureSize> kLoaderConfigSignature = Signature("LDBK CONFIG V00");

uint16_t InfoPageOptionWord(const DramOptions& dram) {
  // Profiles 6 to 11 repeat the codes of 0 to 5, and an unlisted profile gets code 0. Profile 9
  // with DQ width 1 and ODT set 1 gives 3 + 8 + 32 = 43.
  static constexpr uint8_t kTypeByProfile[12] = {0, 1, 2, 3, 3, 4, 0, 1, 2, 3, 3, 4};
  uint16_t word = dram.bDramProfile < 12 ? kTypeByProfile[dram.bDramProfile] : 0;
  if (dram.bDRAM_DQ_WIDTH == 1) word |= 1u << 3;
  if (dram.bDRAM_DM_RATIO == 2) word |= 1u << 4;
  if (dram.bDRAM_ODT_SET == 1) word |= 1u << 5;
  return word;
}

void WriteInfoPageGeometry(const FlashPartFacts& f, const DramOptions& dram, SysInfoPage page) {
  PutU8(page, 1484, f.bFlashKind);
  PutU8(page, 1485, f.bCellType);
  PutU16(page, 1486, f.wTotalBlock);
  PutU16(page, 1488, f.wBlockPage);
  PutU16(page, 1490, f.wPageSize);
  PutU8(page, 1492, f.bDiePerCE);
  PutU8(page, 1493, f.bPlaneNum);
  PutU8(page, 1495, f.bLDPCMode);
  PutU8(page, 1496, f.bFlashCnfg);
  PutU8(page, 1497, f.bFwChannelNum);
  PutU8(page, 1498, f.bFwBankNum);
  PutU8(page, 1499, f.bFlashAttr);
  PutU16(page, 1500, f.wDefRatio);
  // This word fills the last two bytes of the page span. `ReadSysInfoPage` does not read it back.
  PutU16(page, 1502, InfoPageOptionWord(dram));
}

void WriteInfoPageTiming(std::span<const uint8_t, kTimingSetSize> bestTiming, SysInfoPage page) {
  CopyTimingSet(bestTiming, page.subspan<kInfoPageTimingOffset, kTimingSetSize>());
}

bool IsValidLoaderPage(std::span<const uint8_t, kLoaderPageBytes> page,
                       std::span<const uint8_t, kPageSignatureSize> loaderPageSig) {
  // Only the signature is compared; the page-number table behind it is not examined.
  return std::equal(loaderPageSig.begin(), loaderPageSig.end(), page.begin());
}

void CopySysPageNoTable(std::span<const uint8_t, kLoaderPageBytes> page,
                        std::span<uint16_t, kLoaderPageNoCount> tbl_PageNo) {
  for (size_t i = 0; i < kLoaderPageNoCount; ++i) tbl_PageNo[i] = GetU16(page, kLoaderPageNoOffset + 2 * i);
}

int GetFirstTwoMaskBits(ConstSysInfoPage page, std::span<uint16_t, 2> aLoaderBlockNo) {
  const uint8_t mask = page[kLoaderMaskOffset];
  int found = 0;
  // Stops after two hits and ignores bits 4-7: mask 0b1010 gives blocks 1 and 3, and 0b1111 gives
  // 0 and 1.
  for (uint16_t bit = 0; bit < 4 && found < 2; ++bit)
    if (mask & (1u << bit)) aLoaderBlockNo[found++] = bit;
  return found;
}

SysInfoPageFacts ReadSysInfoPage(ConstSysInfoPage page) {
  SysInfoPageFacts f;
  f.bFlashKind = page[1484];
  f.bCellType = page[1485];
  f.wTotalBlock = GetU16(page, 1486);
  f.wBlockPage = GetU16(page, 1488);
  f.wPageSize = GetU16(page, 1490);
  f.bDiePerCE = page[1492];
  f.bPlaneNum = page[1493];
  f.bLDPCMode = page[1495];
  f.bFlashCnfg = page[1496];
  f.bFwChannelNum = page[1497];
  f.bFwBankNum = page[1498];
  f.bFlashAttr = page[1499];
  // The offsets added to `dpd` are relative to the firmware DPD block inside the page, while the
  // geometry offsets count from the page start.
  const size_t dpd = kFwDpdPageOffset;
  f.readEmptyThreshold = GetU16(page, dpd + 112);
  f.wCEExtendBlock = GetU16(page, dpd + 100);
  f.wDefRatio = GetU16(page, 1500);
  f.wRsvdRate = GetU16(page, dpd + 92);
  f.functionWords = {GetU32(page, dpd + 148), GetU32(page, dpd + 152)};
  std::copy_n(page.begin() + dpd + 16, 8, f.bankRmp.begin());
  std::copy_n(page.begin() + dpd + 24, 4, f.chRmp.begin());
  // Copied as raw bytes with no terminator added, so it must be read by length. The range includes
  // the start of the controller model, at index 46.
  std::copy_n(page.begin() + kSysTextOffset, kSysTextSize, f.sysPageText.begin());
  // Only reports the match; putting the standard signatures in place is left to the caller.
  f.resetLoaderSignatures = ModelIs(page, "ANT") || ModelIs(page, "TZ4415") || ModelIs(page, "TZ4413");
  return f;
}
