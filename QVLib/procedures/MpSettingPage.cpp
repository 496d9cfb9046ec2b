/*
 * Lays the 32-byte head and the settings record into one page image and writes it to the loader
 * blocks. WriteMPSettingPage checks the buffer and port, renders the record with the port's own
 * DPD block, has BuildMpSettingPageImage fill and checksum slot 0, then replicates that slot for
 * the other channels before the write. The sum covers record bytes alone, so a change in the head
 * does not alter it.
 */
#include "QVLib/procedures/MpSettingPage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "QVLib/channel/PortInstance.h"
#include "QVLib/procedures/PageRows.h"
#include "QVLib/procedures/LoaderPages.h"
#include "QVLib/procedures/TablePagesIo.h"
#include "base/Logger.h"
#include "platform/AtomicFile.h"
#include "platform/ProgramFolder.h"
#include "settings/ApIniState.h"
#include "settings/ApIniStateFields.h"
#include "settings/ApIniStateImage.h"

namespace {

constexpr uint8_t kPageFill = 0xCC;
constexpr uint8_t kHeadMark = 0x5A;
constexpr char kTag[] = "MP SETTING PAGE ";
constexpr size_t kVersionBytes = 12;
constexpr size_t kSumFirst = 4726;  // ProductModel, the first [Setting] field

// Both ends are inclusive: {8408, 8409} drops two bytes, and offset 8410 is summed again.
struct Range {
  size_t first, last;
};
// Record offsets inside the summed span that the sum leaves out.
constexpr std::array<Range, 12> kLeftOut = {{{5780, 5821},
                                             {7993, 7998},
                                             {8364, 8403},
                                             {8408, 8409},
                                             {8415, 9077},
                                             {9098, 9105},
                                             {9428, 10595},
                                             {10792, 10798},
                                             {10801, 10809},
                                             {10814, 10825},
                                             {10830, 10831},
                                             {10833, kMpSettingImageBytes - 1}}};

// Offsets count from the start of the record, not of the page, so a change of the record layout
// must move the ranges too. Past 10831 only byte 10832 is still summed, since the last range runs
// to the record's end.
bool Summed(size_t offset) {
  return std::none_of(kLeftOut.begin(), kLeftOut.end(),
                      [offset](const Range& r) { return offset >= r.first && offset <= r.last; });
}

// The record as the earlier edition lays it out, with this port's DPD block:
// one port's page never carries another drive's block.
std::vector<uint8_t> PortRecordImage(uint8_t port) {
  std::vector<uint8_t> image = settings::ApIniStateImage(AP_INIState, enSupport2T, settings::Edition::Earlier);
  // Patches the rendered image, bounded by the smaller of field and source; without an FWDPD entry
  // the image stays as rendered.
  if (const ApIniField* dpd = FindApIniField("FWDPD", settings::Edition::Earlier))
    std::memcpy(image.data() + dpd->earlierOffset, AP_INIState.FWDPD[port],
                std::min<size_t>(dpd->bytes, sizeof AP_INIState.FWDPD[port]));
  return image;
}

// A failed copy is logged and does not fail the page.
void KeepPageCopy(std::span<const uint8_t> page) {
  const auto path = platform::ProgramFolder() / "MPSetting.raw";
  MptDbgPrint("MPSetting Path:%s\n", path.string().c_str());
  if (auto written = platform::WriteFileAtomically(path, page); !written)
    MptDbgPrint("MPSetting.raw could not be written: %s\n", written.error.c_str());
}

}  // namespace

uint8_t MpSettingRecordSum(std::span<const uint8_t, kMpSettingImageBytes> image) {
  uint8_t sum = 0;
  for (size_t i = kSumFirst; i < image.size(); ++i)
    if (Summed(i)) sum = static_cast<uint8_t>(sum + image[i]);
  return sum;
}

uint8_t BuildMpSettingPageImage(std::span<uint8_t> buffer, uint32_t pageBytes,
                                std::span<const uint8_t, kMpSettingImageBytes> image, const char (&version)[16]) {
  uint8_t* page = buffer.data();
  std::memset(page, kPageFill, pageBytes);
  std::memcpy(page, kTag, 16);
  std::memcpy(page + 16, version, kVersionBytes);
  // The length goes in low byte first: 11702 is 0x2DB6, so byte 28 is 0xB6 and byte 29 is 0x2D.
  page[28] = static_cast<uint8_t>(kMpSettingImageBytes);
  page[29] = static_cast<uint8_t>(kMpSettingImageBytes >> 8);
  std::memcpy(page + kMpSettingHeadBytes, image.data(), image.size());
  const uint8_t sum = MpSettingRecordSum(image);
  page[30] = kHeadMark;
  // Makes the record sum plus this byte 0 modulo 256: a sum of 0x3C gives 0xC4, and a sum of 0
  // gives 0.
  page[31] = static_cast<uint8_t>(0x100 - sum);
  return sum;
}

bool WriteMPSettingPage(uint8_t port, std::span<uint8_t> buffer, uint16_t logical) {
  const uint32_t pageBytes = LoaderPageBytes();
  const int channels = LoaderChannels();
  const size_t needed = std::max(size_t{pageBytes} * channels, kMpSettingHeadBytes + kMpSettingImageBytes);
  // The port is checked before it indexes the per-port DPD blocks, and the size must cover the
  // whole record even on small pages.
  if (buffer.size() < needed || port >= MAX_PORT_NUM) return false;
  const std::vector<uint8_t> image = PortRecordImage(port);
  char version[16];
  std::memcpy(version, gMpRunTexts.toolVersion.data(), sizeof version);
  const std::span<const uint8_t, kMpSettingImageBytes> record(image.data(), kMpSettingImageBytes);
  const uint8_t sum = BuildMpSettingPageImage(buffer, pageBytes, record, version);
  MptDbgPrint("VP WriteMPSettingPage pParamS-> checkSum : %02X\t, %02X  , checkSum %02X \n", buffer[30], buffer[31],
              sum);
  LogPageRows(buffer.data(), 48);
  // Must follow the build, because the other slots are copies of the finished slot 0, checksum
  // included.
  ReplicatePerChannel(buffer.data(), pageBytes, channels);
  KeepPageCopy(buffer.first(pageBytes));
  MptDbgPrint("WriteMPSettingPage\n");
  if (WriteDataPage(port, logical, buffer.data())) return true;
  MptDbgPrint("VP DownloadToLoaderBlock Fail - WriteMPSettingPage\n");
  return false;
}
