/*
 * Polls a sorting drive's status and turns it into an outcome, a result line and, for a finished
 * drive, a set of dump files. PollSortPort reads the status page, checks its mark and classifies
 * the status byte; on pass or fail it may go on to DumpFinishedDrive, which reads the further
 * pages and writes the factory-bad lists. ApplySortPollResult then carries the outcome into the
 * port's record, and SortResultIniText joins the collected result lines. The geometry is taken
 * beforehand by FromRecords and passed in.
 */
#include "run/sorting/SortStatusPoll.h"

#include <algorithm>
#include <vector>

#include "QVLib/channel/DriveMode.h"
#include "QVLib/channel/VendorEncoders.h"
#include "QVLib/procedures/SortStatus.h"
#include "base/Logger.h"
#include "base/ReportText.h"
#include "platform/AtomicFile.h"
#include "platform/ProgramFolder.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "tables/SortResultPages.h"

namespace {

constexpr size_t kStatusByte = 4;
constexpr int kDieInfoSelector = 1, kFirstBitmapSelector = 2, kBitmapPages = 4;

void LogBytes(const uint8_t* b, size_t bytes) {
  // Prints whole rows of 16 only; a shorter remainder is left out.
  for (size_t at = 0; at + 16 <= bytes; at += 16)
    MptDbgPrint("%08X - %02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X \n",
                static_cast<unsigned>(at), b[at], b[at + 1], b[at + 2], b[at + 3], b[at + 4], b[at + 5], b[at + 6],
                b[at + 7], b[at + 8], b[at + 9], b[at + 10], b[at + 11], b[at + 12], b[at + 13], b[at + 14], b[at + 15]);
}

// One status page of `selector` into a zeroed buffer.
std::vector<uint8_t> ReadStatusPage(uint8_t port, uint8_t selector) {
  std::vector<uint8_t> buffer(kSortStatusBufferBytes, 0);
  if (VC_RDT_SortStatus(port, selector, buffer.data()) != 1) {
    MptDbgPrint("######### - [Port %d] sort status page %d not read\n", port + 1, selector);
    // Drops whatever a failed read left behind, so callers go on with an all-zero page instead of
    // a partial one.
    std::fill(buffer.begin(), buffer.end(), 0);
  }
  return buffer;
}

void DumpPage(int index, const std::vector<uint8_t>& page, size_t bytes) {
  DumpRawFile(FormatText("CheckSORT_Page%d.raw", index).c_str(), page.data(), bytes);
}

void WriteFactoryBadLists(const std::vector<uint8_t>& bitmap, const SortPollGeometry& g) {
  if (!DumpDebugFile.load()) return;
  // With diesPerCe 0 this is 0 and the inner loop never runs, so the divisions by diesPerCe below
  // are not reached.
  const int dies = g.banks * g.diesPerCe;
  for (int c = 0; c < g.channels; ++c)
    for (int l = 0; l < dies; ++l) {
      // Dies of one bank are consecutive: with 2 dies per CE, l = 3 is bank 1, lun 1.
      const int bank = l / g.diesPerCe, lun = l % g.diesPerCe;
      // Each channel has room for 16 dies however many are fitted: channel 1, l = 3 with 784-byte
      // regions starts at (16 + 3) * 784 = 14896.
      const uint64_t at = (uint64_t{static_cast<uint32_t>(c)} * 16 + static_cast<uint32_t>(l)) * g.regionBytes;
      if (at + g.regionBytes > bitmap.size()) {
        // What the four reads brought ends before this die's region.
        MptDbgPrint("######### - F_Bk%01d(%01d)Ch%01d: region past the factory-bad pages\n", bank, lun, c);
        continue;
      }
      const std::span<const uint8_t> region(bitmap.data() + at, g.regionBytes);
      const std::string name = FormatText("F_Bk%01d(%01d)Ch%01d.ms0", bank, lun, c);
      if (const auto written = platform::WriteFileAtomically(platform::ProgramFolder() / name,
                                                             FactoryBadListText(region, bank, c, lun, g.planes));
          !written)
        MptDbgPrint("######### - %s: %s\n", name.c_str(), written.error.c_str());
    }
}

// The finished drive's dumps; returns its result line.
std::string DumpFinishedDrive(uint8_t port, const std::string& devicePath, bool pass, const SortPollGeometry& g) {
  // Capped at the buffer size, so the dumps and the decoder below do not run past what
  // ReadStatusPage returns.
  const size_t page = std::min<size_t>(g.pageBytes, kSortStatusBufferBytes);
  const std::vector<uint8_t> status = ReadStatusPage(port, 0);
  DumpPage(0, status, page);
  if (pass && g.logPage0) {
    MptDbgPrint("Page %d \n", 0);
    LogBytes(status.data(), 32);
  }
  const std::vector<uint8_t> dieInfo = ReadStatusPage(port, kDieInfoSelector);
  DumpPage(kDieInfoSelector, dieInfo, page);
  MptDbgPrint("Page %d \n", kDieInfoSelector);
  LogBytes(dieInfo.data(), 1024);
  const tables::RdtDieInfoList list = tables::DecodeDieInfoList(std::span<const uint8_t>(dieInfo.data(), page));
  int totalBad = 0;
  for (const tables::RdtDieInfo& r : list.records) totalBad += r.badBlockCount;
  MptDbgPrint("TotalBadCount = %d ,DieInfoNum = %d \n", totalBad, static_cast<int>(list.records.size()));
  const std::string line = devicePath + "=" + (pass ? "Pass" : "Fail");
  MptDbgPrint("Write asAutoTestResult %s\n", line.c_str());

  // The four bitmap pages lie one page apart, each read bringing the whole
  // status transfer: on a part of small pages the last transfer reaches past
  // the four pages, and the later channels' regions lie there.
  std::vector<uint8_t> bitmap((kBitmapPages - 1) * page + kSortStatusBufferBytes, 0);
  for (int k = 0; k < kBitmapPages; ++k) {
    const std::vector<uint8_t> bits = ReadStatusPage(port, static_cast<uint8_t>(kFirstBitmapSelector + k));
    DumpPage(kFirstBitmapSelector + k, bits, page);
    // Copies the whole transfer, not just one page, so each later read overwrites the tail of the
    // one before. The pages must go in ascending order; only the last tail survives, and the
    // buffer is sized to end exactly with it.
    std::copy(bits.begin(), bits.end(), bitmap.begin() + static_cast<std::ptrdiff_t>(k * page));
  }
  // Holds the four pages only; the tail of the last transfer goes to WriteFactoryBadLists but not
  // into this dump.
  DumpRawFile("CheckSORT_AllFBB.raw", bitmap.data(), kBitmapPages * page);
  WriteFactoryBadLists(bitmap, g);
  return line;
}

}  // namespace

// Values without a case, such as 3, 7 or 9 and above, count as not sorting.
SortPollOutcome SortPollOutcomeOf(uint8_t status) {
  switch (status) {
    case 0: case 1: case 8: return SortPollOutcome::Sorting;
    case 4: case 5: case 6: return SortPollOutcome::Pass;
    case 2: return SortPollOutcome::Fail;
    default: return SortPollOutcome::NotSorting;
  }
}

SortPollGeometry SortPollGeometry::FromRecords(bool earlierEdition) {
  SortPollGeometry g;
  if (earlierEdition) {
    // Every part of cell type 3, whatever its name.
    g.regionBytes = AP_Flash.bCellType == 3 ? 1000 : 784;
    g.logPage0 = false;
  } else {
    g.regionBytes = tables::FactoryBadRegionBytes(AP_INIState.FlashUniName, AP_Flash.bNandType,
                                                  tables::FactoryRegionReader::StatusPoll, false);
  }
  // Sectors are 512 bytes: 32 sectors per page give 16384.
  g.pageBytes = uint32_t{AP_Flash.bPageSectors} * 512;
  g.planes = AP_Flash.ucPlanes;
  g.channels = AP_Flash.bMPChannel;
  g.banks = AP_Flash.bMPBank;
  g.diesPerCe = AP_Flash.ucDiePerCE;
  return g;
}

SortPollResult PollSortPort(int port, const std::string& devicePath, bool writeResults, const SortPollGeometry& geometry) {
  SortPollResult r;
  r.port = port;
  const auto p = static_cast<uint8_t>(port);
  VP_EnableVendorCmd(p, 1);  // a refused channel shows in the status read
  std::vector<uint8_t> reply(kSortStatusBufferBytes, 0);
  // ReadFailed and NoMark return with no result line, so a drive that could not be asked is not
  // written down as failed.
  if (!VP_PROC_SORT_STATUS(p, reply)) {
    r.outcome = SortPollOutcome::ReadFailed;
    return r;
  }
  if (std::string_view(reinterpret_cast<const char*>(reply.data()), 4) != "SORT") {
    MptDbgPrint("VP PROC_SORT_STATUS return no log \n");
    r.outcome = SortPollOutcome::NoMark;
    return r;
  }
  // The status byte directly follows the four mark bytes, so it means something only after the
  // mark was checked.
  r.status = reply[kStatusByte];
  r.outcome = SortPollOutcomeOf(r.status);
  switch (r.outcome) {
    case SortPollOutcome::Pass:
    case SortPollOutcome::Fail: {
      const bool pass = r.outcome == SortPollOutcome::Pass;
      if (pass) MptDbgPrint("SORT_RESULT_PASS \n");
      else MptDbgPrint("SORT_RESULT_FAIL \n");
      // The further page reads and the dump files happen only when results are wanted; otherwise
      // just the outcome and status are returned.
      if (writeResults) r.resultLine = DumpFinishedDrive(p, devicePath, pass, geometry);
      break;
    }
    case SortPollOutcome::NotSorting:
      MptDbgPrint("PROC_SORT_STATUS  not SORT ongoing string \n");
      // Neither pass nor fail is no pass: the result file says so.
      if (writeResults) r.resultLine = devicePath + "=Fail";
      break;
    default: break;
  }
  return r;
}

// Returns true while the drive is still sorting, false once it has ended, and nothing when the
// poll gave no usable answer; in that last case the record is left untouched.
std::optional<bool> ApplySortPollResult(PortDevInfo_t& rec, const SortPollResult& r) {
  switch (r.outcome) {
    case SortPollOutcome::Sorting:
      rec.nSortStatus = r.status;
      rec.nExecuteStatus = rec.nSortState = STATUS_SORTING;
      return true;
    case SortPollOutcome::Pass:
    case SortPollOutcome::Fail:
    case SortPollOutcome::NotSorting:
      // NotSorting is recorded as 2, the status that means fail, whatever byte the drive sent, in
      // line with its "=Fail" result line.
      rec.nSortStatus = r.outcome == SortPollOutcome::NotSorting ? 2 : r.status;
      rec.nExecuteStatus = rec.nSortState = STATUS_SORTED;
      return false;
    default: return std::nullopt;
  }
}

std::string FactoryBadListText(std::span<const uint8_t> region, int bank, int channel, int lun, uint8_t planes) {
  // The bits of a byte are split into groups of `planes`, so only counts that divide 8 evenly and
  // have a use here pass; 0 would divide by zero below.
  if (planes != 1 && planes != 2 && planes != 4) {
    MptDbgPrint("######### - %d planes: no factory-bad list\n", planes);
    return {};
  }
  const unsigned mask = (1u << planes) - 1;
  std::string text;
  for (size_t i = 0; i < region.size(); ++i) {
    if (region[i] == 0) continue;
    for (unsigned u = 0; u < 8u / planes; ++u) {
      // Each bit is one block and each group of `planes` bits one unit. With 2 planes, byte 3 =
      // 0x0C has only group u = 1 set: unit 24 / 2 + 1 = 0x000d, blocks 24 + 2 + 0 and 24 + 2 + 1,
      // listed as 0x001a,0x001b on one line.
      const unsigned bits = (region[i] >> (u * planes)) & mask;
      if (bits == 0) continue;
      const unsigned unit = static_cast<unsigned>(8 * i) / planes + u;
      std::string blocks;
      for (unsigned b = 0; b < planes; ++b)
        if (bits >> b & 1) blocks += FormatText("%s0x%04x", blocks.empty() ? "" : ",", static_cast<unsigned>(8 * i + u * planes + b));
      text += FormatText("Bank:%d Ch:%d LUN:%d\tunit:0x%04x  block:%s\r\n", bank, channel, lun, unit, blocks.c_str());
    }
  }
  return text;
}

std::string SortResultIniText(const std::vector<std::string>& lines) {
  std::string text;
  // The last line gets its line end too, and an empty list gives an empty text.
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string SortResultIniNotWrittenText(const std::string& error) {
  return "The SORT status poll has judged the drives, but their results were not written to sort_result.ini:\n" +
         error;
}
