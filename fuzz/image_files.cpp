// The firmware, image and table files beside the program, read from
// arbitrary bytes: GDP.bin, the system firmware bin, the LDPC, command and
// key files of DAT\ and BIN\ (their names taken from the settings, so from
// the input too), a bin's firmware parameter block, and a system info page
// or loader page as a drive hands it back. Besides memory errors it checks
// what callers rely on: a path a check stores always lies inside the program
// folder, and the GDP image counts as loaded only when it fits and is tagged;
// and the firmware's DPD block, built from the settings a settings file
// loads and the system info page a drive hands back, is written inside its
// place in the page and nowhere else, or refused with a reason.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/Scratch.h"
#include "platform/DebugOutput.h"
#include "platform/ProgramFolder.h"
#include "settings/ApIniState.h"
#include "settings/ApParam.h"
#include "settings/FlashConfig.h"
#include "settings/FlashPart.h"
#include "settings/IniEngine.h"
#include "settings/ToolSettings.h"
#include "tables/FileChecks.h"
#include "tables/FwDpd.h"
#include "tables/ImageRecords.h"
#include "tables/SysInfoPage.h"

namespace {

using fuzzsupport::Check;

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    platform::SetDebugOutputSink([](std::string_view) {});
    auto f = fuzzsupport::ScratchFolder("image-files");
    platform::SetProgramFolder(f);
    return f;
  }();
  return folder;
}

bool InsideFolder(const std::filesystem::path& path) {
  if (path.empty()) return true;
  const std::filesystem::path relative = path.lexically_relative(Folder());
  if (relative.empty()) return false;
  for (const auto& part : relative)
    if (part == "..") return false;
  return true;
}

void StoredPathsStayInside() {
  for (const auto* path : {&AP_Param.sGDPBin, &AP_Param.sSysBin, &AP_Param.sFwBin, &AP_Param.sLDPCBin1,
                           &AP_Param.sLDPCBin2, &AP_Param.sDefaultCmdBin, &AP_Param.sDefaultOpBin,
                           &AP_Param.sOPALBin, &AP_Param.sDummyBin})
    Check(InsideFolder(*path));
}

// A file name from the input; it may try to climb out of the folder.
std::string NameFromInput(FuzzedDataProvider& in) {
  std::string name = in.ConsumeRandomLengthString(24);
  name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
  return name.empty() ? std::string("x.bin") : name;
}

void GdpImage(FuzzedDataProvider& in, const std::string& bytes) {
  std::array<uint8_t, kLoaderBlockMapSize> loaderBlockMap{};
  for (uint8_t& b : loaderBlockMap) b = in.ConsumeIntegral<uint8_t>();
  fuzzsupport::WriteBytes(Folder() / "GDP.bin", bytes);
  CheckGDPBin(true, loaderBlockMap);
  if (GdpImageLoaded()) Check(bytes.size() <= kGdpImageSize && bytes.size() >= 4);
}

void SystemBin(const std::string& bytes) {
  char code[9] = {};
  MakeFlashPartCode(code);
  fuzzsupport::WriteBytes(Folder() / "SYS" / (std::string(code, strnlen(code, 8)) + ".bin"), bytes);
  fuzzsupport::WriteBytes(Folder() / "SORT" / "SORT.bin", bytes);
  BinFileChkClick(nullptr);
}

void NamedFiles(FuzzedDataProvider& in) {
  SetFieldText(AP_INIState.FlashUniName, in.ConsumeRandomLengthString(6));
  SetFieldText(AP_INIState.LDPCFile1, NameFromInput(in));
  SetFieldText(AP_INIState.LDPCFile2, NameFromInput(in));
  SetFieldText(AP_INIState.DEFAULTCmd, NameFromInput(in));
  AP_Flash.bLDPCRate = in.ConsumeIntegralInRange<uint8_t>(0, 5);
  const std::string bytes = in.ConsumeRemainingBytesAsString();
  for (const char* name : {"ldpc_rate1_page1.bin", "ldpc_rate1_page2.bin", "ldpc_rate3_page1.bin",
                           "ldpc_rate3_page2.bin", "pub_key.bin", "x509.der", "OPAL.bin", "dummy0.bin"})
    fuzzsupport::WriteBytes(Folder() / "DAT" / name, bytes);
  CheckLDPCBin();
  CheckCmdOpBin();
  CheckRsaPubKeyBin();
  CheckCERTBin();
  CheckOPALBin();
  CheckDummyBin();
  CheckROWCBin();
  fuzzsupport::WriteBytes(Folder() / "dpd.bin", bytes);
  SaveFwDpdOfBin(Folder() / "dpd.bin");
}

void PageFromDrive(const std::string& bytes) {
  std::vector<uint8_t> page(std::max(bytes.size(), kSysInfoPageBytes));
  std::copy(bytes.begin(), bytes.end(), page.begin());
  const ConstSysInfoPage info(page.data(), kSysInfoPageBytes);
  (void)ReadSysInfoPage(info);
  ParseSysInfoPage(info);
  std::array<uint16_t, 2> loaderBlocks{0xFFFF, 0xFFFF};
  Check(GetFirstTwoMaskBits(info, loaderBlocks) <= 2);
  const std::span<const uint8_t, kLoaderPageBytes> loaderPage(page.data(), kLoaderPageBytes);
  if (IsValidLoaderPage(loaderPage)) CopySysPageNoTable(AP_Flash, loaderPage);
}

void DpdBlock(FuzzedDataProvider& in) {
  struct Forget {
    ~Forget() {
      ForgetSettingsLoad();
      IniResetAll();
    }
  } forget;
  PortImageFacts port;
  for (uint8_t& b : port.loaderBlockMap) b = in.ConsumeIntegral<uint8_t>();
  port.wScanBlockUnit = in.ConsumeIntegral<uint16_t>();
  port.wTotalGoodBU = in.ConsumeIntegral<uint16_t>();
  port.wHSPD_BLK_Qnty_Count = in.ConsumeIntegral<uint16_t>();
  port.FixHSPD_BadBlkNum = in.ConsumeIntegral<uint16_t>();
  port.wThermalReadingBase = in.ConsumeIntegral<uint16_t>();
  port.wLogBlkUnit = in.ConsumeIntegral<uint16_t>();
  port.sDriveSN = in.ConsumeRandomLengthString(24);
  fuzzsupport::WriteBytes(Folder() / "ZARODU.ini", in.ConsumeRandomLengthString(1 << 16));
  (void)ReadIni((Folder() / "ZARODU.ini").string());
  const std::string info = in.ConsumeRemainingBytesAsString();
  if (!info.empty()) PageFromDrive(info);

  // The page with room on both sides, each byte of it marked.
  constexpr size_t kAround = 64, kPage = kFwDpdPageOffset + kFwDpdSize + 16;
  static std::vector<uint8_t> buffer(kAround + kPage + kAround);
  std::fill(buffer.begin(), buffer.end(), 0xA5);
  const FwDpdResult result = FillFWDPDParam(0, port, std::span(buffer).subspan(kAround, kPage));
  if (!result.ok) Check(!result.message.empty());
  for (size_t i = 0; i < buffer.size(); ++i)
    if (i < kAround + kFwDpdPageOffset || i >= kAround + kFwDpdPageOffset + kFwDpdSize) Check(buffer[i] == 0xA5);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Folder();
  FuzzedDataProvider in(data, size);
  const uint8_t which = in.ConsumeIntegralInRange<uint8_t>(0, 4);
  AP_INIState.bEnCodeBank = in.ConsumeBool();
  AP_INIState.bToolMode = in.ConsumeIntegralInRange<uint8_t>(0, 2);
  switch (which) {
    case 0: GdpImage(in, in.ConsumeRemainingBytesAsString()); break;
    case 1: SystemBin(in.ConsumeRemainingBytesAsString()); break;
    case 2: NamedFiles(in); break;
    case 3: PageFromDrive(in.ConsumeRemainingBytesAsString()); break;
    default: DpdBlock(in); break;
  }
  StoredPathsStayInside();
  return 0;
}
