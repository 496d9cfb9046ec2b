/*
 * Reads flash IDs and UART log pages straight from the drive, taking the part's bounds from
 * PartGeometry. ReadFlashIdRows walks the dies and builds one table row per successful read. For
 * the log, ParseUartLogDie first turns the operator's three texts into a die within those bounds,
 * and SaveUartLog then reads that die page by page and writes a file for each good page. Problems
 * are handed back in the results, as a flag, a message or notices, next to whatever was read
 * before them.
 */
#include "results/RDTDriveReads.h"

#include <algorithm>
#include <span>

#include "QVLib/channel/DriveMode.h"
#include "QVLib/channel/VendorCmd.h"
#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/procedures/GdpExec.h"
#include "base/Logger.h"
#include "base/ReportText.h"
#include "platform/AtomicFile.h"
#include "results/RDTDieView.h"
#include "results/RDTEccView.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "platform/TrustedPath.h"

namespace {

constexpr size_t kPageBufferBytes = 128 * 1024;
constexpr size_t kUartFileBytes = 16384;
constexpr uint16_t kFirstUartPage = 128;
constexpr uint8_t kScramble = 1;

}  // namespace

FlashIdWalk ReadFlashIdRows(uint8_t port) {
  FlashIdWalk walk;
  VP_EnableVendorCmd(port, 1);  // a drive that refuses shows it at the first ID read
  const RdtGeometry g = PartGeometry();
  std::vector<uint8_t> buffer(kPageBufferBytes, 0);
  int row = 0;
  for (int i = 0; i < g.lunsPerCe; ++i)
    for (int j = 0; j < g.banks; ++j)
      for (int k = 0; k < g.channels; ++k) {
        const uint8_t r = AP_INIState.bBank_Ch_Remap[k][j];
        // Only an unbalanced part skips dies by the remap byte; the die map test below applies to
        // both kinds.
        if (AP_INIState.bUnbalance) {
          MptDbgPrint("bCheckFlashID   bBank_Ch_Remap = %d\n", r);
          if (r == 0xFF) continue;
        }
        if (AP_INIState.b_die_2_cech_GDP[j * 4 + k] == 0xFF) continue;
        std::fill(buffer.begin(), buffer.end(), 0);
        // CEs are numbered LUN after LUN: with 4 banks, bank 2 of LUN 1 is CE 6. The read uses
        // these table positions, while the row shows the channel and bank from the remap byte.
        const auto ce = static_cast<uint8_t>(j + g.banks * i);
        if (!VA_ReadFlashID(port, static_cast<uint8_t>(k), ce, buffer.data(), 1, 0, AP_INIState.bEnSDML_UI)) {
          MptDbgPrint("Command Error");
          walk.complete = false;
          return walk;
        }
        // The row number advances only after a good read, so skipped dies leave no gap in the
        // numbering.
        RdtRow cells{FormatText("%d", ++row), FormatText("%d", r >> 4), FormatText("%d(%d)", r & 0x0F, i)};
        for (size_t b = 0; b < 7; ++b) cells.push_back(FormatText("0x%02X", buffer[b]));
        walk.rows.push_back(std::move(cells));
      }
  return walk;
}

std::optional<UartLogDie> ParseUartLogDie(const std::string& ch, const std::string& bank, const std::string& block,
                                          std::string& error) {
  const RdtGeometry g = PartGeometry();
  struct Edit {
    const char* name;
    const std::string& text;
    int64_t limit;
  };
  // Checked in this order, and the first bad edit returns, so `error` names one edit at most.
  const Edit edits[3] = {{"CH", ch, g.channels}, {"Bank", bank, g.banks}, {"Block", block, RdtBlocksPerDie()}};
  int64_t values[3] = {};
  for (size_t i = 0; i < 3; ++i) {
    const auto v = ParseEditInteger(edits[i].text);
    if (!v) {
      error = FormatText("%s: %s.", edits[i].name, NotAnIntegerMessage(edits[i].text).c_str());
      return std::nullopt;
    }
    // Checked on the 64-bit value, before the narrowing casts below: a channel of 256 would
    // otherwise turn into 0.
    if (*v < 0 || *v >= edits[i].limit) {
      error = FormatText("%s: %lld lies outside 0 to %lld.", edits[i].name, static_cast<long long>(*v),
                         static_cast<long long>(edits[i].limit - 1));
      return std::nullopt;
    }
    values[i] = *v;
  }
  return UartLogDie{static_cast<uint8_t>(values[0]), static_cast<uint8_t>(values[1]), static_cast<uint16_t>(values[2])};
}

UartLogResult SaveUartLog(uint8_t port, const UartLogDie& die, const std::string& reportDir) {
  MptDbgPrint("GetUartLog btn\n");
  UartLogResult result;
  const std::filesystem::path folder = std::filesystem::path(reportDir) / "SORTFWUartLog";
  // A folder another user could choose gets none of the pages.
  const platform::MadeFolder made = platform::MakeWriteFolder(folder, true);
  // The walk goes on without a folder: pages are still read and their failures reported, but the
  // made.Ok() test below keeps files from being written.
  if (!made.Ok()) {
    MptDbgPrint("######### - %s\n", made.Told("Cannot create ", folder).c_str());
    result.notices.push_back(platform::PlainNotice("Cannot create UartLog directory."));
  }
  const RdtGeometry g = PartGeometry();
  const uint8_t lun = 0;
  const auto bank = static_cast<uint8_t>(lun * g.banks + die.bank);
  const uint32_t sectors = PageSectors();
  // Each channel's page data has its own place in the buffer: at 16384 bytes a page, channel 2
  // starts at 32768. The cap keeps the offset inside the buffer, so the size subtraction below
  // cannot wrap.
  const size_t slot = std::min(kPageBufferBytes, size_t{die.channel} * sectors * SECTOR_SIZE);
  std::vector<uint8_t> buffer(kPageBufferBytes, 0);
  for (uint32_t p = kFirstUartPage; p < AP_Flash.wBlockPages; ++p) {
    // Cleared for each page, so bytes a read leaves unfilled are 0 and not the previous page's.
    std::fill(buffer.begin(), buffer.end(), 0);
    const auto page = static_cast<uint16_t>(p);
    // A failed read command costs only this page and leaves a notice. A failed or zero status
    // below ends the walk and is only logged.
    if (VA_ReadPage(port, die.channel, bank, die.block, page, ECC_FW_RATE, kScramble, buffer.data(), buffer.size(), 0,
                    0, 0) != 1) {
      result.notices.push_back(platform::PlainNotice(FormatText("RDT Page read: fail. Block:%u  Page:%u", die.block, p)));
      MptDbgPrint("Read command fail (09)\n");
      continue;
    }
    const GdpReturn r = VA_GDP_GetReturn(port);
    if (r.result != GDP_RETURN_OK) {
      MptDbgPrint("Read Uart C:%d B:%d Page:%d Sts Command Fail\n", die.channel, bank, p);
      break;
    }
    if (r.status == 0) {
      MptDbgPrint("Read Uart C:%d B:%d Page:%d Status Fail\n", die.channel, bank, p);
      break;
    }
    MptDbgPrint("Read Uart C:%d B:%d Page:%d Success\n", die.channel, bank, p);
    const auto name = FormatText("Sorting_CH%02x_BK%02x_Lun%02x_UartLog_Page%u.raw", die.channel, die.bank, lun, p);
    // At most 16384 bytes are saved, fewer when the channel's place lies closer than that to the
    // end of the buffer.
    const std::span<const uint8_t> bytes(buffer.data() + slot, std::min(kUartFileBytes, buffer.size() - slot));
    if (made.Ok() && platform::WriteFileAtomically(folder / name, bytes)) result.files.push_back(folder / name);
    else MptDbgPrint("######### - cannot write %s\n", (folder / name).c_str());
  }
  return result;
}
