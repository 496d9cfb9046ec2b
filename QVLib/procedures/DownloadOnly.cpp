/*
 * Carries data of the drive across a firmware download that runs without the preformat item.
 * Partial-good pages are copied from the table stream into the port's work buffer, and the
 * firmware's DPD block is read from a loader block into AP_INIState.FWDPD before the dies' loader
 * blocks are erased. PutKeptFwDpd later places that block into a new page, so it depends on
 * DownloadOnlyDpdStep having run for the same port. CompareWrittenPage stands apart: it reads a
 * written page back and compares it with its image.
 */
#include "QVLib/procedures/DownloadOnly.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/VendorEncoders.h"
#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/procedures/LoaderBlocks.h"
#include "QVLib/procedures/LoaderPages.h"
#include "QVLib/procedures/PagePlan.h"
#include "QVLib/procedures/PageRows.h"
#include "QVLib/procedures/TablePagesIo.h"
#include "base/Logger.h"
#include "settings/ApIniState.h"
#include "settings/Edition.h"
#include "settings/FlashPart.h"
#include "tables/FwDpd.h"
#include "tables/TablePages.h"

namespace {

// Indexes into enTestItemIndex, where 1 marks the download as chosen and 0 the preformat as not
// chosen.
constexpr int kPreformatItem = 9, kDownloadItem = 10;
// Place in the port's work buffer. With 16 KB pages the four kept pages take 0x50000 up to
// 0x60000.
constexpr size_t kPartialGoodOffset = 0x50000;
constexpr int kPartialGoodFirst = 48, kPartialGoodPages = 4;
constexpr size_t kDpdLogBytes = 1280;

// The first `count` entries of `blocks` are valid. A count of 0 is possible: such a die yields no
// DPD block and has nothing to erase.
struct DpdDie {
  uint8_t ch, bank;
  DiePosition pos;
  uint16_t blocks[2];
  int count;
};

// The mapped dies with their loader blocks (bits 0-3 of the map byte, at
// most two). False when a die's entry names no place of the CE map.
bool DpdDies(uint8_t port, std::vector<DpdDie>& dies) {
  MptDbgPrint("[DownloadOnly erase use code block]CH%d, BK%d \n", AP_Flash.bMPChannel, AP_Flash.bMPBank);
  for (int ch = 0; ch < std::min<int>(AP_Flash.bMPChannel, 4); ++ch)
    for (int bank = 0; bank < std::min<int>(AP_Flash.bMPBank, 8); ++bank) {
      // 0xFF marks a channel and bank without a die; it is skipped, whereas a mapped die without a
      // place in the CE map fails the whole walk.
      if (AP_INIState.bBank_Ch_Remap[ch][bank] == 0xFF) {
        MptDbgPrint("continue ChNo %d,BankNo %d\t \n", ch, bank);
        continue;
      }
      DpdDie die{static_cast<uint8_t>(ch), static_cast<uint8_t>(bank), LogDieReadPosition(ch, bank), {}, 0};
      if (die.pos.ch == 0xFF) {
        MptDbgPrint("######### - die C:%d B:%d has no place in the CE map\n", ch, bank);
        return false;
      }
      // The map holds eight banks per channel. A map byte of 0x0A gives blocks 1 and 3; 0x0F gives
      // 0 and 1, as the loop stops at two.
      const uint8_t map = AP_Instance[port].LdrBlkStatus[ch * 8 + bank];
      for (uint16_t b = 0; b < 4 && die.count < 2; ++b)
        if (map >> b & 1) die.blocks[die.count++] = b;
      dies.push_back(die);
    }
  return true;
}

// Page 54 of the die's blocks in turn; true once one reads with a good status.
bool ReadDpdFrom(uint8_t port, const DpdDie& die, std::span<uint8_t> result) {
  const size_t pageBytes = LoaderPageBytes();
  for (int m = 0; m < die.count; ++m) {
    const LoaderRead r =
        ReadLoaderPage(port, die.pos, die.blocks[m], kFirstCodePage, ECC_DATA_RATE, result.data(), result.size());
    const uint16_t page = PageNoOf(AP_Flash, kFirstCodePage);
    if (r == LoaderRead::StatusZero) MptDbgPrint("Read C:%d B:%d Page:%d Status Fail\n", die.pos.ch, die.pos.ce, page);
    // A good read still isn't enough: the channel's slot has to be moved to the buffer start,
    // since the DPD offset below counts from there. If either fails, the die's next block is
    // tried.
    if (r != LoaderRead::Good || !MoveSlotToStart(result.data(), result.size(), die.pos.ch, pageBytes)) continue;
    std::memcpy(AP_INIState.FWDPD[port], result.data() + kFwDpdPageOffset, kFwDpdSize);
    LogPageRows(result.data(), std::min(kDpdLogBytes, pageBytes));
    MptDbgPrint("SYS_DPD_PARAM_START = %x \n ", static_cast<unsigned>(kFwDpdPageOffset));
    MptDbgPrint("Read C:%d B:%d Page:%d FW DPD\n", die.pos.ch, die.pos.ce, page);
    return true;
  }
  return false;
}

bool EraseDieBlocks(uint8_t port, const DpdDie& die) {
  for (int m = 0; m < die.count; ++m) {
    MptDbgPrint("ChNo %d, BankNo %d, aLoaderBlockNo %d \n", die.pos.ch, die.pos.ce, die.blocks[m]);
    // A return other than 1 counts as failure and leaves the die's remaining blocks unerased.
    if (VC_EraseBlock(port, die.pos.ch, die.pos.ce, die.blocks[m], 0, 0) != 1) {
      MptDbgPrint("VA BlockErase  Fail CH%d,BK%d,BLK%d \n", die.pos.ch, die.pos.ce, die.blocks[m]);
      return false;
    }
    MptDbgPrint("VA BlockErase  Pass \n");
  }
  return true;
}

}  // namespace

bool IsDownloadOnly() {
  const bool only = AP_INIState.enTestItemIndex[kDownloadItem] == 1 && AP_INIState.enTestItemIndex[kPreformatItem] == 0;
  MptDbgPrint(only ? "Is Download Only\n" : "Not Download Only\n");
  return only;
}

// The edition is tested first, so other editions don't write the IsDownloadOnly line to the log.
bool EarlierDownloadOnly() { return settings::CurrentEdition() == settings::Edition::Earlier && IsDownloadOnly(); }

bool KeepPartialGoodPages(uint8_t port, std::span<const uint8_t> stream, std::span<uint8_t> result) {
  const size_t pageBytes = LoaderPageBytes();
  uint8_t* area = AP_Instance[port].pWorkBuf;
  // A missing or too small work buffer returns false without a code in the result, unlike a wrong
  // signature below.
  if (!area || kPartialGoodOffset + kPartialGoodPages * pageBytes > PORT_WORK_BUF_SIZE) return false;
  const auto& signature = tables::SignatureOf(tables::PageKind::Parameter);
  for (int k = 0; k < kPartialGoodPages; ++k) {
    const size_t from = TableStreamOffset(kPartialGoodFirst + k);
    // SIZE_MAX stands for a page without a place in the stream. It is tested first because adding
    // the page size to it would wrap around.
    if (from == SIZE_MAX || from + pageBytes > stream.size()) return false;
    const uint8_t* page = stream.data() + from;
    // One page apart, as the partial-good page writer takes them (16 KB on 16 KB pages).
    std::memcpy(area + kPartialGoodOffset + k * pageBytes, page, pageBytes);
    MptDbgPrint("p[0]=%X,p[1]=%X,p[2]=%X,p[3]=%X \n", page[0], page[1], page[2], page[3]);
    if (std::memcmp(page, signature.data(), signature.size()) == 0) continue;
    result[0] = DOWNLOAD_FAIL_PARTIAL_GOOD_SIGNATURE;
    result[1] = 0;
    std::memcpy(result.data() + 2, page, std::min(pageBytes, result.size() - 2));
    return false;
  }
  return true;
}

// Searches the dies for one readable DPD block, then erases the loader blocks of the whole list.
// An empty list fails as well, as nothing can be found in it.
bool DownloadOnlyDpdStep(uint8_t port, std::span<uint8_t> result) {
  std::vector<DpdDie> dies;
  if (!DpdDies(port, dies)) return false;
  // The old block is found before anything is erased: without it the new
  // firmware would get no DPD block and the drive's copy would be lost.
  const bool found =
      std::any_of(dies.begin(), dies.end(), [&](const DpdDie& d) { return ReadDpdFrom(port, d, result); });
  if (!found) {
    MptDbgPrint("######### - download only , get FW DPD fail\n");
    return false;
  }
  // Stops at the first die that fails, by which time the dies before it are already erased.
  return std::all_of(dies.begin(), dies.end(), [&](const DpdDie& d) { return EraseDieBlocks(port, d); });
}

// False means the page was left unchanged, so the caller can tell whether the kept block went in.
bool PutKeptFwDpd(uint8_t port, std::span<uint8_t> page) {
  if (!EarlierDownloadOnly() || !AP_INIState.bEnKeepFWDPD || page.size() < kFwDpdPageOffset + kFwDpdSize) return false;
  std::memcpy(page.data() + kFwDpdPageOffset, AP_INIState.FWDPD[port], kFwDpdSize);
  return true;
}

// `image` must hold sectors * 512 bytes, and `failLine` must be a format taking one int, the
// offset of the first differing byte. A failed read returns false without logging that line.
bool CompareWrittenPage(uint8_t port, uint8_t ch, uint8_t ce, uint16_t block, uint16_t page, uint8_t ecc,
                        uint8_t scramble, const uint8_t* image, uint32_t sectors, uint8_t countByte,
                        const char* failLine) {
  std::vector<uint8_t> readBack(kLoaderPageBuffer, 0);
  const size_t bytes = size_t{sectors} * 512;
  MptDbgPrint("CodeCompare CH%d,BK%d", ch, ce);
  if (!VA_ReadPage(port, ch, ce, block, page, ecc, scramble, readBack.data(), readBack.size(), 0, countByte, 0))
    return false;
  // The read-back data lies in the slot of its channel: with 16 KB pages, channel 2 starts at byte
  // 32768.
  const size_t from = size_t{ch} * LoaderPageBytes();
  if (from >= readBack.size()) return false;
  // Limits the comparison to what the buffer holds after that slot start, so a large sector count
  // can't read past its end.
  const size_t compared = std::min(bytes, readBack.size() - from);
  const auto diff = std::mismatch(image, image + compared, readBack.begin() + from);
  if (diff.first == image + compared) return true;
  MptDbgPrint(failLine, static_cast<int>(diff.first - image));
  return false;
}
