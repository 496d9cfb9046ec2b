/*
 * Runs the device steps of the flash detection on one port in a fixed order, sharing one work
 * buffer between them. After the partition guard it loads the GDP, reads straps and revision,
 * brings the controller to its loader, loads again, then reads the parameter page and the module
 * report. Each result is stored as soon as it is read, so an early end keeps what came before.
 * Along the way it changes bAutoDetect and bChiprevision in AP_INIState.
 */
#include "run/engineering/FlashDetectProbe.h"

#include <algorithm>
#include <cstring>

#include "QVLib/channel/DriveMode.h"
#include "QVLib/channel/PortWait.h"
#include "QVLib/channel/VendorChannel.h"
#include "QVLib/ports/PartitionDetect.h"
#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/procedures/GdpExec.h"
#include "QVLib/procedures/ImageLoad.h"
#include "base/Logger.h"
#include "settings/ApIniState.h"
#include "settings/Switches.h"
#include "settings/TmcDram.h"

namespace {

constexpr size_t kDetectWorkBytes = 128 * 1024;
constexpr uint32_t kDetectRevisionRegisters[4] = {0xFFFFFFF0, 0xFFFFFFF4, 0xFFFFFFF8, 0xFFFFFFFC};
constexpr uint8_t kLoaderEventSpi = 3, kLoaderEventNormal = 1;

void DetectProgress(const FlashProbeInput& in, int percent) {
  if (in.progress) in.progress->store(percent);
}

// Reduces any non-zero answer to 1, which StrapCode needs for its shifts.
uint8_t StrapBit(uint8_t port, uint8_t bit) { return VA_ReadRegBit(port, bit) != 0 ? 1 : 0; }

// A read that fails gives 0, so no revision row matches by chance.
uint8_t RevisionByte(uint8_t port, uint32_t address) {
  uint8_t value = 0;
  if (!VA_ReadReg(port, address, &value)) value = 0;
  return value;
}

// The partition is looked for only in the drive's own firmware; a drive
// that did not answer IDENTIFY is not known to be in the loader or GDP.
bool PartitionBlocksDetect(const FlashProbeInput& in) {
  if (VP_IsLoaderMode(in.port) == MODE_YES) return false;
  if (VP_IsGDPMode(in.port) == MODE_YES) return false;
  if (VP_FindNTFSPartition(in.port) == 0) return false;
  // The setting overrides only the outcome; the partition search has already run by now.
  return !in.skipPartitionCheck;
}

bool LoadGdpFor(uint8_t port, uint8_t* work, const char* failLine) {
  // VP_LoadGDP reports success as 0, the reverse of the bool returned here.
  if (VP_LoadGDP(port, work, nullptr, 0) != 0) return true;
  MptDbgPrint("%s", failLine);
  return false;
}

bool ReachLoader(uint8_t port, uint8_t event) {
  // The jump is sent only when the mode is MODE_NO; any other answer counts as being in the loader
  // already.
  if (VP_IsLoaderMode(port) != MODE_NO || VA_JumpToLoader(port, event, 0)) return true;
  MptDbgPrint("JumpToLoader Fail\n");
  return false;
}

StrapBits ReadStraps(uint8_t port) {
  StrapBits bits;
  bits.gpio6 = StrapBit(port, 6);
  bits.gpio7 = StrapBit(port, 7);
  bits.gpio15 = StrapBit(port, 15);
  bits.gpio16 = StrapBit(port, 16);
  const std::string text = GpioStringOf(bits);
  MptDbgPrint("#########GPIOString - GPIO 16:%d, GPIO 15:%d, GPIO 7:%d, GPIO 6:%d\n", text[0], text[1], text[2], text[3]);
  MptDbgPrint("######### - GPIO 16:%d, GPIO 15:%d, GPIO 7:%d, GPIO 6:%d\n", bits.gpio16, bits.gpio15, bits.gpio7,
              bits.gpio6);
  return bits;
}

void TakeDefaultTiming(uint16_t code) {
  const std::optional<uint8_t> timing = DefaultTimingOfStraps(code);
  // For other strap codes bAutoDetect keeps the 0 that ProbeFlashDrive set just before, and the
  // timing file is not read.
  if (!timing) return;
  MptDbgPrint(*timing == 1 ? "######### - Load GDP for default toggle Bic3\n" : "######### - Load GDP for default ONFI\n");
  AP_INIState.bAutoDetect = *timing;
  ReadTMCIni(TmcIniPath);
}

void ReadRevision(uint8_t port) {
  std::array<uint8_t, 4> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = RevisionByte(port, kDetectRevisionRegisters[i]);
  // Unknown bytes leave the earlier bChiprevision in place, and the log line below then prints
  // that earlier value.
  if (const std::optional<uint8_t> revision = ChipRevisionOf(bytes)) AP_INIState.bChiprevision = *revision;
  MptDbgPrint("######### - ADDR1 is 0x%2.2X - ADDR2 is 0x%2.2X - ADDR3 is 0x%2.2X - ADDR4 is 0x%2.2X, Version %d\n",
              bytes[0], bytes[1], bytes[2], bytes[3], AP_INIState.bChiprevision);
}

bool ReadParameterPage(const FlashProbeInput& in, uint8_t* work, FlashParamModel& model) {
  if (!VP_PROC_GetFlashParam(in.port, work, 0, 0)) {
    MptDbgPrint("######### - Get Flash parameter failed!\n");
    return false;
  }
  // Dumped before it is interpreted, so the raw page is on disk even when its kind is not
  // recognised.
  DumpRawFile(in.paramDump.string().c_str(), work, 512);
  model = ReadFlashParamModel(std::span<const uint8_t>(work, 512));
  if (model.kind == FlashParamKind::None) {
    MptDbgPrint("######### - None ONFI flash\n");
    // An unrecognised page is not a failure: the read itself worked, and the probe goes on to the
    // module report.
    return true;
  }
  MptDbgPrint(model.kind == FlashParamKind::Onfi ? "######### - ONFI flash\n" : "######### - JESD flash\n");
  const std::string name(model.model.data(), strnlen(model.model.data(), model.model.size()));
  MptDbgPrint("######### - Flash full name is %s\n", name.c_str());
  return true;
}

bool ReadModuleReport(uint8_t port, uint8_t* work, std::vector<uint8_t>& report) {
  // Wipes the parameter page left in the shared buffer. Bytes that the module read does not fill
  // then show as AA in the log.
  std::fill_n(work, kDetectWorkBytes, uint8_t{0xAA});
  IsAutoDetect = 1;
  const bool read = VP_PROC_ReadFlashModule(port, work);
  // Cleared before the result is tested, so a failed read does not leave the flag set.
  IsAutoDetect = 0;
  if (!read) {
    MptDbgPrint("ReadFlashModule Fail \n");
    return false;
  }
  // Copied out because the work buffer is freed when the probe returns.
  report.assign(work, work + kFlashModuleReportBytes);
  for (const std::string& line : ReportLogLines(report)) MptDbgPrint("%s", line.c_str());
  return true;
}

}  // namespace

FlashProbeResult ProbeFlashDrive(const FlashProbeInput& in) {
  // The end starts as Stopped, so each plain return after a stop test below already reports the
  // right outcome.
  FlashProbeResult out;
  const uint8_t p = in.port;
  auto stopped = [&] { return PortStopRequested(p); };
  // A step that fails once the stop was asked for failed because of it.
  auto failed = [&](FlashProbeEnd end) { return stopped() ? FlashProbeEnd::Stopped : end; };
  if (PartitionBlocksDetect(in)) {
    out.end = FlashProbeEnd::NtfsPartition;
    return out;
  }
  std::vector<uint8_t> work(kDetectWorkBytes, 0);
  DetectProgress(in, 10);
  if (stopped()) return out;
  // The comma expression sets the end and then returns the whole result; the failing steps below
  // use the same form.
  if (!LoadGdpFor(p, work.data(), "LoadGDP Fail\n")) return out.end = failed(FlashProbeEnd::LoadGdpFailed), out;
  // Drops a timing choice left by an earlier detection before the straps decide anew.
  AP_INIState.bAutoDetect = 0;
  // A failure here is only logged, and the straps are read all the same.
  if (!EnableVendorCmd(p, 1)) MptDbgPrint("############ FAILED(Enable VendorCmd) Port(%d)\r\n", p + 1);
  out.straps = ReadStraps(p);
  out.strapsRead = true;
  const uint16_t code = StrapCode(out.straps);
  TakeDefaultTiming(code);
  DetectProgress(in, 25);
  // All four straps set (8 + 4 + 2 + 1 = 15) ask for the jump with the SPI event before the
  // revision is read. If the port then no longer answers MODE_NO, the ReachLoader call after the
  // revision sends no second jump.
  if (code == kSpiStrapCode) {
    MptDbgPrint("######### - SPI mode \n");
    if (!ReachLoader(p, kLoaderEventSpi)) return out.end = failed(FlashProbeEnd::JumpFailed), out;
  }
  ReadRevision(p);
  if (stopped()) return out;
  if (!ReachLoader(p, kLoaderEventNormal)) return out.end = failed(FlashProbeEnd::JumpFailed), out;
  DetectProgress(in, 40);
  if (stopped()) return out;
  if (!LoadGdpFor(p, work.data(), "LoadGDP Fail\n")) return out.end = failed(FlashProbeEnd::LoadGdpFailed), out;
  DetectProgress(in, 55);
  if (!ReadParameterPage(in, work.data(), out.model)) return out.end = failed(FlashProbeEnd::ParamPageFailed), out;
  // Also set for a page of kind None, so a true value does not promise a model name.
  out.pageRead = true;
  if (stopped()) return out;
  if (!LoadGdpFor(p, work.data(), "LoadGDP Fail \n")) return out.end = failed(FlashProbeEnd::LoadGdpFailed), out;
  DetectProgress(in, 75);
  if (!ReadModuleReport(p, work.data(), out.report)) return out.end = failed(FlashProbeEnd::ModuleReadFailed), out;
  DetectProgress(in, 85);
  out.end = FlashProbeEnd::Completed;
  return out;
}

bool LoadDetectGdp(uint8_t port) {
  // Needs a buffer of its own, since the one in ProbeFlashDrive lives only as long as that call.
  std::vector<uint8_t> work(kDetectWorkBytes, 0);
  return LoadGdpFor(port, work.data(), "LoadGDP Fail \n");
}
