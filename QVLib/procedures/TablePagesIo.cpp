/*
 * Carries the loader blocks' table pages between a drive and one packed byte stream. VP_GetTables
 * fills the stream from the preformat's work buffer or from the first die that reads each page;
 * VP_WriteTables takes it back, replaces or completes some pages and writes each to the mapped
 * dies. StreamHolds decides which pages have a place in the stream, so RemapEnable must not change
 * between the two calls, or later pages would shift. The PSID stays readable in the working
 * buffers, while dumps are made from masked copies.
 */
#include "QVLib/procedures/DownloadOnly.h"
#include "QVLib/procedures/TablePagesIo.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/procedures/LoaderBlocks.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/ports/PortRunValues.h"
#include "base/Logger.h"
#include "base/Secrets.h"
#include "settings/ApIniState.h"
#include "settings/ApParam.h"
#include "settings/FlashConfig.h"
#include "settings/FlashPart.h"
#include "tables/TablePages.h"

MpRunTexts gMpRunTexts;

namespace {

constexpr int kOpalFirstPage = 30;
constexpr int kOpalPages = 16;
// Byte offset within the whole OPAL image, not within a page. With 8192-byte pages the PSID falls
// into logical page 37 at offset 65492 - 57344 = 8148.
constexpr size_t kOpalPsidAt = 65492;
constexpr size_t kOpalMsidAt[2] = {8260, 8404};
constexpr size_t kMpPairPageAt = 1024;

size_t TablePageBytes() { return size_t{PageSectors()} * 512; }

// Pages 11 to 14 take no bytes in the stream while RemapEnable is 0; page 15 then follows page 10
// directly.
bool StreamHolds(int p) { return !(p >= 11 && p <= 14 && AP_INIState.RemapEnable == 0); }

// The PSID field of the OPAL image as it falls into logical page `p` (one
// page of `page.size()` bytes): masked unless it holds no text (erased or
// filled). A drive's earlier PSID reaches the dumps this way too.
void MaskOpalPsid(int p, std::span<uint8_t> page) {
  if (p < kOpalFirstPage || p >= kOpalFirstPage + kOpalPages || page.empty()) return;
  const size_t pageStart = size_t(p - kOpalFirstPage) * page.size();
  // Overlap of the field with this page, so a field split by a page boundary is masked in parts.
  // Pages without a share leave at the next check.
  const size_t from = std::max(pageStart, kOpalPsidAt), to = std::min(pageStart + page.size(), kOpalPsidAt + 32);
  if (from >= to) return;
  uint8_t* field = page.data() + (from - pageStart);
  const size_t width = to - from;
  if (std::all_of(field, field + width, [&](uint8_t b) { return b == field[0]; })) return;
  const std::string text(reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), width));
  const std::string masked = MaskedSecret(text);
  std::memcpy(field, masked.data(), masked.size());
}

// Dumps table page `p` (one copy per channel in `size`) with its PSID masked.
void DumpTablePage(const char* format, int p, const uint8_t* data, size_t size) {
  char name[40];
  std::snprintf(name, sizeof name, format, PageNoOf(AP_Flash, p));
  // Masking works on a copy because VP_WriteTables dumps a page before writing it; masked in
  // place, the drive would get the mask instead of its PSID.
  std::vector<uint8_t> copy(data, data + size);
  const size_t pageBytes = TablePageBytes();
  // A page size of 0 would never advance this loop, hence the check.
  for (size_t at = 0; pageBytes && at + pageBytes <= copy.size(); at += pageBytes)
    MaskOpalPsid(p, std::span<uint8_t>(copy.data() + at, pageBytes));
  DumpRawFile(name, copy.data(), copy.size());
}

// The first die (channel, bank order) that reads the page gives it.
bool ReadPageFromSomeDie(uint8_t port, int p, uint8_t* out, std::span<uint8_t> buffer) {
  const size_t pageBytes = TablePageBytes();
  for (int ch = 0; ch < std::min<int>(AP_Flash.bMPChannel, 4); ++ch)
    for (int bank = 0; bank < std::min<int>(AP_Flash.bMPBank, 8); ++bank) {
      // 0xFF marks a position to pass over. The limits of 4 channels and 8 banks keep the indexes
      // inside this 32-byte table.
      if (AP_INIState.bBank_Ch_Remap[ch][bank] == 0xFF) {
        MptDbgPrint("continue ChNo %d,BankNo %d  \n", ch, bank);
        continue;
      }
      const DiePosition pos = LogDieReadPosition(ch, bank);
      const LoaderRead r = ReadLoaderPage(port, pos, AP_Instance[port].aLoaderBlockNo[0], static_cast<uint16_t>(p),
                                          ECC_DATA_RATE, buffer.data(), buffer.size());
      if (r == LoaderRead::StatusZero) MptDbgPrint("Read C:%d B:%d Page:%d Status Fail\n", ch, bank, p);
      if (r == LoaderRead::StatusCommandFailed) MptDbgPrint("Read C:%d B:%d Page:%d Sts Command Fail\n", ch, bank, p);
      if (r != LoaderRead::Good) continue;
      MptDbgPrint("Read C:%d B:%d Page:%d Success\n", ch, bank, p);
      // The data is taken from the slot of the channel really read, pos.ch, which need not equal
      // ch; the buffer must reach that far.
      std::memcpy(out, buffer.data() + size_t{pos.ch} * pageBytes, pageBytes);
      return true;
    }
  return false;
}

// The OPAL image of 16 pages, or nothing when OPAL is off or its file cannot be read.
std::vector<uint8_t> BuildOpalImage(const char* psid32) {
  if (!AP_INIState.bEnOPAL) return {};
  std::ifstream file(AP_Param.sOPALBin, std::ios::binary);
  if (!file) {
    MptDbgPrint("######### - Can't open OPAL.bin!\n");
    return {};
  }
  const size_t pageBytes = TablePageBytes();
  // Whatever the steps below leave alone stays 0x5A. Signature, length at byte 16 and file from
  // byte 20 go in first, and PSID and MSID then overwrite their places in the file's data. A file
  // that is too long is cut at the image's end.
  std::vector<uint8_t> image(kOpalPages * pageBytes, 0x5A);
  std::vector<uint8_t> content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto& sig = tables::OpalSignature();
  std::memcpy(image.data(), sig.data(), sig.size());
  const uint32_t length = static_cast<uint32_t>(content.size());
  std::memcpy(image.data() + 16, &length, 4);
  std::memcpy(image.data() + 20, content.data(), std::min(content.size(), image.size() - 20));
  // The PSID is a drive's secret: it goes into the image, never into a log.
  const std::string psid = psid32 ? std::string(psid32, strnlen(psid32, 32)) : std::string();
  RegisterSecret(psid);
  MptDbgPrint("write PSID : %s\n", psid.empty() ? "(none)" : MaskedSecret(psid).c_str());
  // Copies all 32 bytes, so psid32 must point at that many even when its text is shorter. Where
  // small pages make the image end before the field, no PSID is written.
  if (AP_INIState.EnPSID && psid32 && kOpalPsidAt + 32 <= image.size()) std::memcpy(image.data() + kOpalPsidAt, psid32, 32);
  for (size_t at : kOpalMsidAt)
    if (at + 32 <= image.size()) std::memcpy(image.data() + at, AP_INIState.MSID, 32);
  // Only this copy is masked; the returned image keeps the PSID for the drive.
  std::vector<uint8_t> shown = image;
  for (int p = kOpalFirstPage; p < kOpalFirstPage + kOpalPages; ++p)
    MaskOpalPsid(p, std::span<uint8_t>(shown.data() + size_t(p - kOpalFirstPage) * pageBytes, pageBytes));
  DumpRawFile("WritetoNandOpalBin.raw", shown.data(), shown.size());
  return image;
}

// Copies bytes rather than text: what follows a terminator in the source goes along, and a source
// shorter than width leaves the rest of the field as it was.
template <size_t N>
void CopyText(uint8_t* to, const char (&from)[N], size_t width) {
  std::memcpy(to, from, std::min(N, width));
}

}  // namespace

std::vector<uint8_t> TableStreamForDump(std::span<const uint8_t> stream) {
  std::vector<uint8_t> copy(stream.begin(), stream.end());
  const size_t pageBytes = TablePageBytes();
  size_t at = 0;
  for (int p = kFirstTablePage; p <= kLastStreamPage && pageBytes; ++p) {
    if (!StreamHolds(p)) continue;
    if (at + pageBytes > copy.size()) break;
    MaskOpalPsid(p, std::span<uint8_t>(copy.data() + at, pageBytes));
    at += pageBytes;
  }
  return copy;
}

// Pages 3 to 53 make 51 pages, or 47 without the remap pages: 417,792 or 385,024 bytes with
// 8192-byte pages.
size_t TableStreamBytes() {
  size_t pages = 0;
  for (int p = kFirstTablePage; p <= kLastStreamPage; ++p) pages += StreamHolds(p);
  return pages * TablePageBytes();
}

size_t TableStreamOffset(int page) {
  if (page < kFirstTablePage || page > kLastStreamPage || !StreamHolds(page)) return SIZE_MAX;
  size_t pages = 0;
  // Counts only the held pages before this one: with RemapEnable 0, page 15 starts after 8 pages,
  // not 12.
  for (int p = kFirstTablePage; p < page; ++p) pages += StreamHolds(p);
  return pages * TablePageBytes();
}

bool VP_GetTables(uint8_t port, std::span<uint8_t> pageBuffer, std::span<uint8_t> stream) {
  MptDbgPrint("######### - [%d]VP GetTables\n", port);
  // The earlier edition's download-only run keeps the drive's NAND info page.
  const bool keepInfoPage = EarlierDownloadOnly();
  const size_t pageBytes = TablePageBytes();
  if (stream.size() < TableStreamBytes()) return false;
  const bool generated = PreformatItemEnabled();
  const uint8_t* work = AP_Instance[port].pWorkBuf;
  if (generated && !work) return false;
  size_t at = 0;
  for (int p = kFirstTablePage; p <= kLastStreamPage; ++p) {
    if (p >= 48 && p <= 51) MptDbgPrint("PARTIAL_GOOD_PAGE%d_NO \n", p - 48);
    if (!StreamHolds(p)) continue;
    uint8_t* out = stream.data() + at;
    // Moved on before the page 23 cases, whose continue would otherwise leave the next page to
    // overwrite this one.
    at += pageBytes;
    // An info page to be kept takes the normal path below; otherwise, with enKeepSmartInfo off, it
    // becomes 0xFF and is neither read nor dumped.
    if (p == 23 && keepInfoPage) {
      MptDbgPrint("Download only keep smart info !\n");
    } else if (p == 23 && !AP_INIState.enKeepSmartInfo) {
      std::memset(out, 0xFF, pageBytes);
      continue;
    }
    if (generated) {
      // The work buffer keeps a slot for each logical number, held or not, so its offset can
      // differ from the stream's: page 23 lies at 20 x 0x4000 = 0x50000.
      const size_t from = size_t(p - kFirstTablePage) * kWorkPageStride;
      std::memset(out, 0, pageBytes);
      std::memcpy(out, work + from, std::min(pageBytes, kWorkPageStride));
    } else if (!ReadPageFromSomeDie(port, p, out, pageBuffer)) {
      return false;
    }
    DumpTablePage("10_TP%2.2d.raw", p, out, pageBytes);
  }
  MptDbgPrint("######### - VP GetTables DONE\n");
  return true;
}

void BuildMpSettingPage(uint8_t port, std::span<uint8_t> page, const char* serial20, const char* wwn9) {
  // Gaps, an absent serial or WWN and the ends of short ones stay 0xFF. The page must reach past
  // the pair-page table; only the 2 KB block at 5120 depends on the size.
  std::fill(page.begin(), page.end(), 0xFF);
  uint8_t* d = page.data();
  const AP_Instance_t& inst = AP_Instance[port];
  if (AP_INIState.enKeepSmartInfo && inst.pSmartBuf) std::memcpy(d, inst.pSmartBuf, 512);
  const MpRunTexts& run = gMpRunTexts;
  std::memcpy(d + 512, run.toolVersion.data(), 16);
  std::memcpy(d + 528, run.gdpVersion.data(), 16);
  std::memcpy(d + 544, run.startTime.data(), 16);
  std::memcpy(d + 560, AP_INIState.bBank_Ch_Remap, 32);
  std::memcpy(d + 592, run.settingsBlock.data(), 16);
  // Zero-filled, so a short model ends in zero bytes up to 40 and a longer one is cut.
  char model[40] = {};  // this drive's model: the run may have inherited it from the drive
  const std::string modelText = ModelNumFor(port);
  std::memcpy(model, modelText.data(), std::min(modelText.size(), sizeof model));
  CopyText(d + 624, model, 40);
  if (serial20) std::memcpy(d + 664, serial20, strnlen(serial20, 20));
  CopyText(d + 684, AP_INIState.FirmwareVer, 8);
  CopyText(d + 692, AP_INIState.OUI, 6);
  if (wwn9) std::memcpy(d + 698, wwn9, strnlen(wwn9, 9));
  const SortResultBlocks resultBlocks = SortResultBlocksFor(port);
  std::memcpy(d + 720, resultBlocks.data(), 64);
  // 15 characters without the terminator, which puts the name's length byte at 784 + 15 = 799.
  std::memcpy(d + 784, "AUTOGETNANDINFO", 15);
  const size_t nameLength = strnlen(AP_Flash.sFullName, sizeof AP_Flash.sFullName);
  d[799] = static_cast<uint8_t>(nameLength);
  std::memcpy(d + 800, AP_Flash.sFullName, nameLength);
  std::memcpy(d + 832, AP_INIState.ExtParaFile, 48);
  std::memcpy(d + 880, run.firmwareBlock.data(), 16);
  std::memcpy(d + 896, AP_INIState.b_die_2_cech_GDP, 64);
  // The pair-page table the GDP image was given, little-endian words.
  uint16_t pairPage[kPageRoles];
  UpdatePairPageGDP(pairPage, AP_Flash.bPageLayout);
  for (size_t i = 0; i < kPageRoles; ++i) {
    d[kMpPairPageAt + 2 * i] = static_cast<uint8_t>(pairPage[i]);
    d[kMpPairPageAt + 2 * i + 1] = static_cast<uint8_t>(pairPage[i] >> 8);
  }
  // 5120 + 2048 = 7168: an 8192-byte page has room for this block, a 4096-byte page goes without.
  if (inst.pWorkBuf2K && page.size() >= 7168) std::memcpy(d + 5120, inst.pWorkBuf2K, 2048);
}

bool WriteLoaderPageToAllDies(uint8_t port, uint16_t logical, const uint8_t* page) {
  const AP_Instance_t& inst = AP_Instance[port];
  const uint32_t sectors = PageSectors();
  for (int ch = 0; ch < std::min<int>(AP_Flash.bMPChannel, 4); ++ch)
    for (int bank = 0; bank < std::min<int>(AP_Flash.bMPBank, 8); ++bank) {
      const uint8_t entry = AP_INIState.bBank_Ch_Remap[ch][bank];
      if (entry == 0xFF) continue;
      const DiePosition pos = DieReadPosition(entry, AP_INIState.b_die_2_cech_GDP);
      // An unmapped position is skipped, but a mapped die without a read position fails the page.
      if (pos.ch == 0xFF) return false;
      // One bit per block 0 to 3; the lowest set bits are used first, up to LDBK_BLOCK_NUM. With
      // 0x0A block 1 is written, then block 3 if a second is allowed.
      const uint8_t blocks = inst.LdrBlkStatus[ch * 8 + bank];
      for (uint16_t b = 0, n = 0; b < 4 && n < LDBK_BLOCK_NUM; ++b) {
        if (!(blocks >> b & 1)) continue;
        ++n;
        if (!VA_WritePage(port, pos.ch, pos.ce, b, PageNoOf(AP_Flash, logical), ECC_DATA_RATE, kLoaderScramble, page,
                          sectors, static_cast<uint8_t>(sectors)))
          return false;
        // The earlier edition's download-only run reads every written page back.
        if (EarlierDownloadOnly() &&
            !CompareWrittenPage(port, pos.ch, pos.ce, b, PageNoOf(AP_Flash, logical), ECC_DATA_RATE, kLoaderScramble,
                                page, sectors, static_cast<uint8_t>(sectors),
                                "[Fail] VP WriteDataToLoaderBlock\tdwBufIndex = %d \n"))
          return false;
      }
    }
  return true;
}

bool VP_WriteTables(uint8_t port, std::span<uint8_t> pageBuffer, std::span<const uint8_t> stream, const char* psid32,
                    const char* serial20, const char* wwn9) {
  if (!(AP_INIState.wDisableMptLog & MptLogGroup::Flow)) MptDbgPrint("######### - [%d]VP WriteTables\n", port);
  const size_t pageBytes = TablePageBytes();
  const int channels = std::clamp<int>(AP_Flash.bMPChannel, 1, 4);
  if (pageBuffer.size() < pageBytes * channels) return false;
  const std::vector<uint8_t> opal = BuildOpalImage(psid32);
  const AP_Instance_t& inst = AP_Instance[port];
  size_t at = 0;
  // Ends at page 45, the last OPAL page; the stream's pages 46 to 53 are not written here.
  for (int p = kFirstTablePage; p <= kLastWrittenTablePage; ++p) {
    uint8_t* page = pageBuffer.data();
    if (!StreamHolds(p)) {
      // A page with no place in the stream is still written, as filler, and takes nothing from it.
      std::memset(page, 0x5A, pageBytes);
    } else {
      if (at + pageBytes > stream.size()) return false;
      std::memcpy(page, stream.data() + at, pageBytes);
      at += pageBytes;
    }
    // The earlier edition's download-only run writes page 23 back as it was read.
    if (p == 23 && !EarlierDownloadOnly())
      BuildMpSettingPage(port, std::span<uint8_t>(page, pageBytes), serial20, wwn9);
    if (p == 24 || p == 25) {
      if (AP_INIState.enKeepEraseCount && inst.pEraseCountBuf) {
        std::memcpy(page, inst.pEraseCountBuf + (p - 24) * pageBytes, pageBytes);
        char name[40];
        std::snprintf(name, sizeof name, "EC_Buf_%2.2d_%2.2d.raw", p, 0);
        DumpRawFile(name, page, pageBytes);
      } else {
        // Makes every little-endian 32-bit word 1.
        for (size_t i = 0; i < pageBytes * channels; ++i) page[i] = i % 4 == 0 ? 1 : 0;
      }
    }
    if (p >= 26 && p <= 29 && PreformatItemEnabled())
      tables::WriteEmptyLaterBadPage(std::span<uint8_t>(page, pageBytes));
    // Without an OPAL image the page from the stream goes back unchanged.
    if (p >= kOpalFirstPage && p < kOpalFirstPage + kOpalPages && !opal.empty())
      std::memcpy(page, opal.data() + size_t(p - kOpalFirstPage) * pageBytes, pageBytes);
    // Must follow all replacements above, so that each channel's slot holds the finished page.
    for (int c = 1; c < channels; ++c) std::memcpy(page + c * pageBytes, page, pageBytes);
    DumpTablePage("WriteTable_Page%2.2d.raw", p, page, pageBytes * channels);
    if (!WriteLoaderPageToAllDies(port, static_cast<uint16_t>(p), page)) return false;
  }
  return true;
}
