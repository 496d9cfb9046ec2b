/*
 * Looks through the flash for result block data left by earlier sorting and decides which dies
 * pass. CheekOndrelReMP searches the first blocks for a marked table, and CheekOndrelQDP takes its
 * result blocks either from that table or from a firmware scan backed by each die's mark page. The
 * outcome goes into AP_INIState.wSortRsltBlk, and failing dies lose their tick in the die map. In
 * the status table 0 means passed, while block number 0 means the die has no result block.
 */
#include "run/sorting/CustomerChecks.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "QVLib/channel/PortWait.h"
#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/procedures/GdpExec.h"
#include "QVLib/procedures/SortPageRead.h"
#include "base/Logger.h"
#include "base/ReportText.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "tables/SortResultPages.h"

namespace {

constexpr uint32_t kQdpPauseMs = 100;
constexpr size_t kQdpMarkDumpBytes = 5208;
constexpr size_t kQdpDieStatusByte = 5191;
constexpr size_t kCustomerPageBufferBytes = 64 * 1024;

// Capped at 4 channels and 16 slots, the size of the result tables indexed with them: 8 CE of 4
// dies make 32, cut to 16.
int CustomerChannels() { return std::min<int>(AP_Flash.bMPChannel, 4); }
int CustomerSlots() { return std::min<int>(AP_Flash.bCENum * AP_Flash.ucDiePerCE, 16); }

// One page of one die into the channel's slice of `buffer`, with the log
// line of how it went; true on a good status.
bool ReadCodeBlockPage(uint8_t port, std::vector<uint8_t>& buffer, int c, int s, uint16_t block, uint16_t role) {
  // The whole buffer is cleared, not just this channel's slice, so bytes of an earlier page cannot
  // pass for a mark.
  std::fill(buffer.begin(), buffer.end(), 0);
  if (VA_ReadPage(port, static_cast<uint8_t>(c), static_cast<uint8_t>(s), block, PageNoOf(AP_Flash, role),
                  ECC_DATA_RATE, 1, buffer.data(), buffer.size(), 0, 0, 0) != 1) {
    MptDbgPrint("Read C:%d B:%d Page:%d Read Command Fail\n", c, s, role);
    return false;
  }
  const GdpReturn r = VA_GDP_GetReturn(port);
  // An accepted read command is not yet a good page: the status query must succeed too, and then
  // report a nonzero status.
  if (r.result != GDP_RETURN_OK) {
    MptDbgPrint("Read C:%d B:%d Page:%d Sts Command Fail\n", c, s, role);
    return false;
  }
  if (r.status == 0) {
    MptDbgPrint("Read C:%d B:%d Page:%d Status Fail\n", c, s, role);
    return false;
  }
  return true;
}

}  // namespace

// Goes block by block, then by channel and slot, and stops at the first die with both the mark and
// the customer's code. `out` is written only on success.
bool CheekOndrelReMP(uint8_t port, std::span<uint8_t, kReMpTableBytes> out) {
  MptDbgPrint("CheekOndrel ReMP\n");
  const size_t pageBytes = size_t{PageSectors()} * 512;
  const int channels = CustomerChannels();
  // Four channels of 32 sectors need 4 * 32 * 512 = 65536 bytes and just fit; anything larger
  // returns false before a page is read.
  if (channels <= 0 || size_t(channels) * pageBytes > kCustomerPageBufferBytes) return false;
  std::vector<uint8_t> buffer(size_t(channels) * pageBytes, 0);
  for (uint16_t block = 0; block < 4; ++block)
    for (int c = 0; c < channels; ++c)
      for (int s = 0; s < CustomerSlots(); ++s) {
        if (!ReadCodeBlockPage(port, buffer, c, s, block, kReMpMarkPageRole)) continue;
        MptDbgPrint("Read C:%d B:%d Page:%d Success\n", c, s, kReMpMarkPageRole);
        const uint8_t* slice = buffer.data() + size_t(c) * pageBytes;
        if (std::memcmp(slice + kReMpMarkOffset, "TZSSD", 5) != 0) continue;
        // The code page is read as the mark page was, its good read logged;
        // the customer's code is logged once more.
        if (!ReadCodeBlockPage(port, buffer, c, s, block, kReMpCodePageRole)) continue;
        MptDbgPrint("Read C:%d B:%d Page:%d Success\n", c, s, kReMpCodePageRole);
        if (slice[kReMpCodeOffset] != kReMpCustomerCode) continue;
        MptDbgPrint("Read C:%d B:%d Page:%d Success\n", c, s, kReMpCodePageRole);
        // The second read reused the buffer, so these bytes come from the code page, at the offset
        // the mark had in the mark page.
        std::memcpy(out.data(), slice + kReMpMarkOffset, kReMpTableBytes);
        return true;
      }
  return false;
}

namespace {

// The die's mark page in the sorting ECC mode: its status byte, or 1 when
// the page cannot be read or is no mark page.
uint16_t MarkPageStatus(uint8_t port, SortPageBuffer& buffer, int c, int s, uint16_t block) {
  PortSleepMs(port, kQdpPauseMs);
  const SortPageRead read =
      buffer.Read(port, static_cast<uint8_t>(c), static_cast<uint8_t>(s), block, tables::SORTING_MARK_PAGE_NO);
  if (read == SortPageRead::ReadCommandFailed) MptDbgPrint("RDT Mark Page read: fail. Block:%u\n", block);
  if (read != SortPageRead::Good) return 1;
  const auto slice = buffer.Slice(static_cast<uint8_t>(c));
  // The size check comes first because the dump and the status byte at 5191 both lie within these
  // 5208 bytes.
  if (slice.size() < kQdpMarkDumpBytes || std::memcmp(slice.data(), "SORT", 4) != 0) return 1;
  MptDbgPrint("Get mark page \n");
  DumpRawFile(FormatText("Sorting_CH%02x_BK%02x_MarkPage.raw", c, s).c_str(), slice.data(), kQdpMarkDumpBytes);
  const uint8_t status = slice[kQdpDieStatusByte];
  MptDbgPrint("bResult[%d][%d]= %d  \n ", c, s, status);
  return status;
}

}  // namespace

QdpOutcome CheekOndrelQDP(uint8_t port, DieTicks& ticks, const std::function<void()>& saveDieRemap) {
  MptDbgPrint("CheekOndrel QDP \n");
  QdpOutcome o;
  ResultBlockTable& blocks = o.resultBlocks;
  const int channels = CustomerChannels(), slots = CustomerSlots();
  if (AP_INIState.enLaterToEarly) {
    MptDbgPrint("FW inherit SORT result block \n");
    // The inherited copy covers channels 0 and 1; its answer is not asked.
    uint8_t copy[kReMpTableBytes] = {};
    CheekOndrelReMP(port, copy);
    // Two bytes per entry, low byte first: i = 17 takes bytes 34 and 35 into blocks[1][1]. If no
    // table was found the copy is still all zero, which fails every die below.
    for (size_t i = 0; i < 32; ++i)
      blocks[i / 16][i % 16] = static_cast<uint16_t>(copy[2 * i] | copy[2 * i + 1] << 8);
    for (int c = 0; c < channels; ++c)
      for (int s = 0; s < slots; ++s)
        if (blocks[c][s] == 0) o.dieStatus[c][s] = 1;
  } else {
    MptDbgPrint("GDP SORT result block \n");
    uint8_t reply[512] = {};
    uint8_t status = 0;
    if (VA_GDP_ScanRsltBlk(port, reply, &status))
      for (size_t i = 0; i < 64; ++i)
        blocks[i / 16][i % 16] = static_cast<uint16_t>(reply[2 * i] | reply[2 * i + 1] << 8);
    PortSleepMs(port, kQdpPauseMs);
    auto buffer = SortPageBuffer::ForPart(port);
    for (int c = 0; c < channels; ++c)
      for (int s = 0; s < slots; ++s) {
        MptDbgPrint("============================================================ wRsltBlk[%d][%d]=%x\n", c, s,
                    blocks[c][s]);
        if (blocks[c][s] == 0) {
          o.dieStatus[c][s] = 1;
          continue;
        }
        // Without a page buffer the die counts as failed. Clearing the block of a failed die
        // leaves only passing dies with a block number in the table.
        o.dieStatus[c][s] = buffer ? MarkPageStatus(port, *buffer, c, s, blocks[c][s]) : 1;
        if (o.dieStatus[c][s] != 0) blocks[c][s] = 0;
      }
  }
  for (int c = 0; c < channels; ++c)
    for (int s = 0; s < slots; ++s) o.passCount += o.dieStatus[c][s] == 0 ? 1 : 0;
  // Stored before the pass count is looked at, so a run with no good die also replaces the earlier
  // table.
  std::memcpy(AP_INIState.wSortRsltBlk, blocks.data(), sizeof AP_INIState.wSortRsltBlk);
  for (int c = 0; c < 4; ++c)
    for (int s = 0; s < 16; ++s) {
      MptDbgPrint("wRsltBlk[%d][%d] = %x \n ", c, s, blocks[c][s]);
      MptDbgPrint("AP_INIState.wSortRsltBlk[%d][%d] = %x \n ", c, s, AP_INIState.wSortRsltBlk[c][s]);
      MptDbgPrint("wDieStatus[%d][%d] = %x \n ", c, s, o.dieStatus[c][s]);
    }
  MptDbgPrint("PassCount = %d \n ", o.passCount);
  // With no passing die the ticks stay as they are and the remap is not saved; a single passing
  // die is enough to go on.
  if (o.passCount == 0) return o;
  for (int c = 0; c < channels; ++c)
    for (int s = 0; s < slots; ++s) {
      MptDbgPrint("wDieStatus[%d][%d] = %d\n", c, s, o.dieStatus[c][s]);
      if (o.dieStatus[c][s] == 0) continue;
      ++o.failedCount;
      // Ticks are only ever cleared here; a passing die whose box is unticked stays unticked.
      if (s < kDieTickSlots) ticks[c][s] = false;
      else MptDbgPrint("Die CH%d slot %d has no die map box; left as it is\n", c, s);
    }
  MptDbgPrint("CodeblockCount = %d\n", o.failedCount);
  if (saveDieRemap) saveDieRemap();
  o.passed = true;
  return o;
}
