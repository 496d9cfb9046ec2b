/*
 * Reads back the settings text and firmware image that a drive already carries, either from the
 * sorting firmware's code blocks or from the system firmware's loader blocks. Each path wraps one
 * block in a small reader class, parses the header page, then appends the firmware pages in order
 * and cuts the image to the header's size. All reads of a run share one buffer, so whatever is
 * needed later must be copied out before the next read. Callers can tell a drive with nothing to
 * load, which keeps the default outcome, from one whose data was found but could not be used,
 * which is Failed with a problem text.
 */
#include "QVLib/procedures/PresetPages.h"

#include <algorithm>
#include <span>

#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/VendorCmd.h"
#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/procedures/LoaderBlocks.h"
#include "QVLib/procedures/SysFwTableChecks.h"
#include "base/Logger.h"
#include "base/ReportText.h"
#include "settings/FlashConfig.h"
#include "settings/FlashPart.h"
#include "settings/IniEngine.h"
#include "tables/ImageRecords.h"
#include "tables/PresetImage.h"

namespace {

using tables::PresetImage;
using tables::PresetImageHeader;

// Logs the problem and starts from an empty preset, so settings text or image bytes gathered
// before the failure are not handed out.
DrivePreset FailedPreset(std::string problem) {
  MptDbgPrint("######### - %s\n", problem.c_str());
  DrivePreset preset;
  preset.outcome = DrivePreset::Outcome::Failed;
  preset.problem = std::move(problem);
  return preset;
}

// Takes a fixed length, at most one page, and does not stop at a zero byte; the text can therefore
// carry whatever fills the rest of its area.
std::string PresetSettingsText(const uint8_t* page, size_t pageBytes) {
  return std::string(reinterpret_cast<const char*>(page), std::min(pageBytes, kIniToolTextSize));
}

// ---- the sorting firmware: pages read into their channel's slot ----

class SortingPresetBlock {
 public:
  // Keeps a reference to the caller's buffer, which needs one page slot for each channel up to
  // `ch` and must outlive this object.
  SortingPresetBlock(uint8_t port, uint8_t ch, uint8_t bank, uint16_t block, std::vector<uint8_t>& buffer)
      : port_(port), ch_(ch), bank_(bank), block_(block), buffer_(buffer) {}

  // The page of `role` (0-127), or nothing when its read failed.
  const uint8_t* Read(size_t role, uint8_t ecc) {
    const uint32_t sectors = PageSectors();
    if (!VA_ReadPage(port_, ch_, bank_, block_, PageNoOf(AP_Flash, role), ecc, kLoaderScramble, buffer_.data(),
                     buffer_.size(), 0, static_cast<uint8_t>(sectors), 0))
      return nullptr;
    // Data lands in the slot of its channel: with 32-sector pages, channel 2 starts 64 sectors
    // into the buffer. The pointer is good only until the next Read, which writes to the same
    // slot.
    return buffer_.data() + size_t{ch_} * sectors * SECTOR_SIZE;
  }
  std::string Where(size_t role) const {
    return FormatText("page %zu of block %u (channel %u, bank %u)", role, unsigned{block_}, unsigned{ch_},
                      unsigned{bank_});
  }

 private:
  uint8_t port_, ch_, bank_;
  uint16_t block_;
  std::vector<uint8_t>& buffer_;
};

// Settings text first, then header, then image. The text is copied into the preset at once because
// the header read overwrites its slot.
DrivePreset ReadSortingPresetBlock(SortingPresetBlock& b, size_t pageBytes) {
  DrivePreset preset;
  const uint8_t* text = b.Read(tables::kRdtPresetTextPage, ECC_DATA_RATE);
  if (!text) return FailedPreset("The settings copy could not be read: " + b.Where(tables::kRdtPresetTextPage) + ".");
  preset.settingsText = PresetSettingsText(text, pageBytes);
  const uint8_t* headerPage = b.Read(tables::kRdtPresetHeaderPage, ECC_DATA_RATE);
  if (!headerPage)
    return FailedPreset("The firmware header could not be read: " + b.Where(tables::kRdtPresetHeaderPage) + ".");
  const tables::PresetHeaderCheck checked =
      tables::ParseRdtPresetHeader({headerPage, pageBytes}, static_cast<uint32_t>(pageBytes));
  if (!checked.header) return FailedPreset(checked.problem);
  const PresetImageHeader h = *checked.header;
  MptDbgPrint("bin file Size %d FWBinStartPageNo %d RemainPage %d\n", static_cast<int>(h.size), h.firstPage, h.pages);
  PresetImage image;
  // The header gives a first page and a count: 12 and 3 read pages 12, 13 and 14. The sum is
  // formed in size_t so that it cannot wrap in a narrower type.
  for (size_t role = h.firstPage; role < size_t{h.firstPage} + h.pages; ++role) {
    const uint8_t* page = b.Read(role, ECC_DATA_RATE);
    if (!page) return FailedPreset("A firmware page could not be read: " + b.Where(role) + ".");
    if (!image.Append({page, pageBytes})) break;  // the header's bounds keep the pages needed within the buffer
  }
  // Decides whether enough bytes were gathered, also when the loop ended early; the last page's
  // surplus is cut off here.
  auto bytes = image.Take(h.size);
  if (!bytes) return FailedPreset("The drive's firmware image is shorter than its header says.");
  preset.image = std::move(*bytes);
  preset.outcome = DrivePreset::Outcome::Found;
  return preset;
}

// ---- the system firmware: pages of the loader die, read through it ----

class SystemPresetBlock {
 public:
  // The loader die is copied when the object is made, so all reads and messages of one block refer
  // to the same die.
  SystemPresetBlock(uint8_t port, uint16_t block, std::vector<uint8_t>& buffer)
      : port_(port), block_(block), die_(gPortSysLoaderDie[port]), buffer_(buffer) {}

  const uint8_t* Read(uint16_t role) {
    const uint32_t sectors = PageSectors();
    // Passes the block both as its plane-divided unit and as its plain number, along with the page
    // number that PageNoOf gives for the role.
    if (!VA_SysReadPageChecked(port_, die_.channel, die_.bank, DivideByPlane(block_, AP_Flash), block_,
                               PageNoOf(AP_Flash, role), ECC_DATA_RATE, kLoaderScramble, buffer_.data(), sectors))
      return nullptr;
    return buffer_.data() + size_t{die_.channel} * sectors * SECTOR_SIZE;
  }
  std::string Where(uint16_t role) const {
    return FormatText("page %u of loader block %u (channel %u, bank %u)", unsigned{role}, unsigned{block_},
                      unsigned{die_.channel}, unsigned{die_.bank});
  }

 private:
  uint8_t port_;
  uint16_t block_;
  SysLoaderDie die_;
  std::vector<uint8_t>& buffer_;
};

// Unlike the sorting layout, the image starts on a fixed head page outside the range the header
// gives. That page adds at most kSysPresetHeadBytes and must be appended first; with first page 20
// and 3 pages, the order is head, 20, 21, 22. The settings text is not read here, as
// ReadSystemFirmwarePreset already has it.
DrivePreset ReadSystemPresetBlock(SystemPresetBlock& b, size_t pageBytes) {
  const uint8_t* headerPage = b.Read(tables::kSysPresetHeaderPage);
  if (!headerPage)
    return FailedPreset("The firmware header could not be read: " + b.Where(tables::kSysPresetHeaderPage) + ".");
  const tables::PresetHeaderCheck checked =
      tables::ParseSysPresetHeader({headerPage, pageBytes}, static_cast<uint32_t>(pageBytes));
  if (!checked.header) return FailedPreset(checked.problem);
  const PresetImageHeader h = *checked.header;
  PresetImage image;
  const uint8_t* head = b.Read(tables::kSysPresetHeadPage);
  if (!head) return FailedPreset("A firmware page could not be read: " + b.Where(tables::kSysPresetHeadPage) + ".");
  image.Append({head, std::min(pageBytes, tables::kSysPresetHeadBytes)});
  for (uint16_t i = 0; i < h.pages; ++i) {
    const uint16_t role = static_cast<uint16_t>(h.firstPage + i);
    const uint8_t* page = b.Read(role);
    if (!page) return FailedPreset("A firmware page could not be read: " + b.Where(role) + ".");
    if (!image.Append({page, pageBytes})) break;
  }
  auto bytes = image.Take(h.size);
  if (!bytes) return FailedPreset("The drive's firmware image is shorter than its header says.");
  DrivePreset preset;
  preset.image = std::move(*bytes);
  preset.outcome = DrivePreset::Outcome::Found;
  return preset;
}

}  // namespace

DrivePreset ReadSortingFirmwarePreset(uint8_t port) {
  const size_t pageBytes = size_t{PageSectors()} * SECTOR_SIZE;
  // The loader check below views kLoaderPageBytes bytes of a slot through a fixed-size span, which
  // would run past a smaller page.
  if (pageBytes < kLoaderPageBytes) return FailedPreset("The selected part's pages are too small for a code block.");
  const int channels = std::clamp<int>(AP_Flash.bMPChannel, 1, 4), banks = std::clamp<int>(AP_Flash.bMPBank, 1, 8);
  // One slot per channel, although each read fills only its own, because Read offsets by the
  // channel number.
  std::vector<uint8_t> buffer(size_t(channels) * pageBytes);
  for (int ch = 0; ch < channels; ++ch)
    for (int bank = 0; bank < banks; ++bank)
      for (uint16_t block = 0; block < 4; ++block) {
        SortingPresetBlock b(port, static_cast<uint8_t>(ch), static_cast<uint8_t>(bank), block, buffer);
        // The loader page is read at the code rate, the pages after it at the data rate. An
        // unreadable or invalid one just moves the search to the next block.
        const uint8_t* loader = b.Read(0, ECC_CODE_RATE);
        if (!loader || !IsValidLoaderPage(std::span<const uint8_t, kLoaderPageBytes>(loader, kLoaderPageBytes)))
          continue;
        MptDbgPrint("Port(%d) settings copy and firmware from CH%d BK%d block %d\n", port + 1, ch, bank, block);
        // The first block with a valid loader page settles the result: if a later page of it
        // fails, the other blocks are not tried.
        return ReadSortingPresetBlock(b, pageBytes);
      }
  MptDbgPrint("Port(%d): no code block with a valid loader page\n", port + 1);
  return {};
}

DrivePreset ReadSystemFirmwarePreset(uint8_t port) {
  std::vector<uint8_t> buffer(SYS_READ_PAGE_BUFFER);
  // This call also leaves the settings page in `buffer`; the text must be taken from there before
  // the block reads below reuse it.
  if (!VP_FW_CheckZARoduIni(port, buffer)) {
    MptDbgPrint("Port(%d): the settings page was not found; nothing is loaded from this drive\n", port + 1);
    return {};
  }
  const size_t pageBytes = size_t{PageSectors()} * SECTOR_SIZE;
  DrivePreset found;
  found.settingsText = PresetSettingsText(buffer.data(), std::min(pageBytes, buffer.size()));
  const AP_Instance_t& inst = AP_Instance[port];
  // At most the first two loader blocks are read. With none recorded the loop is skipped, and the
  // preset returns with its settings text but without the Found outcome.
  const int blocks = std::min<int>(inst.ucLoaderBlockNum, 2);
  for (int j = 0; j < blocks; ++j) {
    const uint16_t block = inst.aLoaderBlockNo[j];
    const SysLoaderDie die = gPortSysLoaderDie[port];
    MptDbgPrint("ucLdBKBK = %d ,ucLdBKCH = %d, ucLoaderBlockCount = %d\t\n", die.bank, die.channel,
                inst.ucLoaderBlockNum);
    MptDbgPrint("VP_PROC CheckTables  Index =%d ,  codeBlockUnit = %d, codeBlock = %d  \n", j,
                DivideByPlane(block, AP_Flash), block);
    SystemPresetBlock b(port, block, buffer);
    DrivePreset read = ReadSystemPresetBlock(b, pageBytes);
    // Every block visited must read completely. One failure returns that block's report instead of
    // `found`, even when the block before it gave a full image.
    if (read.outcome != DrivePreset::Outcome::Found) return read;
    found.image = std::move(read.image);  // the last block's image stays, as each replaces the one before
    found.outcome = DrivePreset::Outcome::Found;
  }
  return found;
}
