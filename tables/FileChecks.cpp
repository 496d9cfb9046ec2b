/*
 * Finds the firmware, image and table files under the program folder, records their paths in
 * AP_Param and copies what later steps need into process-wide buffers, maps and settings.
 * ImagePath builds and resolves a path, Exists tests it, the ReadFile helpers fetch bytes, and
 * failures collect in a FileCheckReport. BinFileChkClick runs the firmware sequence: dummy-bin
 * switches, then the system bin through CheckSystemBin and ApplySysBin, then the SORT bin, which
 * in tool mode 1 replaces the selection just made. CheckGDPBin fills the GDP buffer separately and
 * sets the flag that GdpImageLoaded returns.
 */
#include "tables/FileChecks.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "base/Logger.h"
#include "base/ReportText.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "settings/ApIniState.h"
#include "settings/ApParam.h"
#include "settings/FlashConfig.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "tables/ImageBytes.h"
#include "tables/FwDpd.h"
#include "tables/ImageRecords.h"
#include "tables/NandClass.h"

using namespace image_bytes;

namespace {

alignas(64) uint8_t gdpCode[kGdpImageSize];
alignas(64) uint8_t gdpLdpc1[kGdpLdpcSize];
alignas(64) uint8_t gdpLdpc2[kGdpLdpcSize];
std::atomic<bool> gdpImageLoaded{false};  // set on the UI thread, read by the workers

// The four tag bytes occupy 768 to 771 and the GDP version text follows directly at 772 to 777, so
// reading the version takes a file of at least 778 bytes.
constexpr size_t kGdpTagOffset = 768;
constexpr size_t kGdpVersionOffset = 772;
constexpr size_t kGdpVersionSize = 6;
constexpr size_t kSortVersionOffset = 772;
constexpr size_t kSortVersionSize = 18;
constexpr uint8_t kGdpFill = 0x66;
// A wPECycleValue equal to this means that the flash part's own dwPECycle is used instead.
constexpr uint16_t kPeFromPart = 0xFFFF;

std::string NotFound(const std::string& name) { return FormatText("The \"%s\" file cann't be found!\n", name.c_str()); }

// A file beside the program: the folder parts and name joined under the
// program folder and found ignoring case. Names that would climb out of the
// program folder give nothing.
std::optional<std::filesystem::path> ImagePath(std::initializer_list<std::string_view> parts) {
  // Appending an absolute part with /= replaces everything joined before it, so the finished path
  // is checked rather than the parts one by one; a root then shows up as a component of its own.
  std::filesystem::path relative;
  for (std::string_view part : parts) relative /= platform::ToSlashes(part);
  for (const auto& component : relative)
    if (component == ".." || component.has_root_directory() || component.has_root_name()) return std::nullopt;
  const std::filesystem::path full = platform::ProgramFolder() / relative;
  // A path that matches nothing on disk is still returned as spelled, so callers can store it and
  // name it in their message. An empty result therefore means a refused name, not a missing file.
  if (auto found = platform::FindIgnoringCase(full)) return *found;
  return full;
}

// Accepts an empty optional, so callers can pass ImagePath's result straight in. A folder doesn't
// count as present, and the error_code overload turns a file system error into false instead of an
// exception.
bool Exists(const std::optional<std::filesystem::path>& path) {
  std::error_code ec;
  return path && std::filesystem::is_regular_file(*path, ec);
}

// Bytes of a file, or nothing when it can't be read.
std::optional<std::vector<uint8_t>> ReadFileBytes(const std::filesystem::path& path) {
  std::string text;
  if (platform::ReadWholeFile(path, text) != platform::ReadStatus::Ok) return std::nullopt;
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The first `size` bytes of a file; nothing when it can't be read or is shorter.
std::optional<std::vector<uint8_t>> ReadFileHead(const std::filesystem::path& path, size_t size) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::vector<uint8_t> bytes(size);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  // A short read sets the stream's fail state but still leaves the count of bytes delivered, and
  // that count decides here. A file longer than size passes and its rest is ignored.
  if (static_cast<size_t>(file.gcount()) != size) return std::nullopt;
  return bytes;
}

// Text of `size` bytes at `offset`; empty when the file is shorter.
std::string ReadFileText(const std::filesystem::path& path, size_t offset, size_t size) {
  // Reads everything from the start of the file up to the end of the text; 772 + 18 needs 790
  // bytes for the SORT version.
  auto head = ReadFileHead(path, offset + size);
  return head ? ReadFixedText(*head, offset, size) : std::string();
}

// The shared presence pattern: store the path, log when found, complain when not.
bool CheckPresent(FileCheckReport& report, std::filesystem::path& field, const std::optional<std::filesystem::path>& path,
                  const char* foundLog, const std::string& shownName) {
  // The path is stored before the file is tested, so the field names the expected place even when
  // the file is missing. With a refused or unset path the field keeps its former value.
  if (path) field = *path;
  if (Exists(path)) {
    MptDbgPrint("%s", foundLog);
    return true;
  }
  report.Fail(NotFound(shownName));
  return false;
}

// The first four characters of FlashUniName; a shorter name comes back whole, since substr at
// position 0 accepts even an empty string.
std::string ProcessCode() { return FieldString(AP_INIState.FlashUniName).substr(0, 4); }

}  // namespace

// A namespace-scope const has internal linkage by default; the extern declarations in the header
// are what let other sources link to these three pointers.
uint8_t* const pGDPCodeBuf = gdpCode;
uint8_t* const pGDPLdpc1Buf = gdpLdpc1;
uint8_t* const pGDPLdpc2Buf = gdpLdpc2;
bool GdpImageLoaded() { return gdpImageLoaded; }

// Only the first AP_FwSet.bCodeCount entries of the map, and the first bCodeBankCount entries of
// the banks, describe the selected firmware. Change the map or the banks together with their
// count.
std::array<CodePart, kMaxCodeParts> SysBinCodeMap{};
std::array<CodeBank, kMaxCodeBanks> SysBinCodeBanks{};
std::array<uint8_t, 256> abRsaPubKey{};
FwVersionRecord gFwVersion;

void FileCheckReport::Fail(std::string text) {
  ok = false;
  // Logged before the move, which would leave text unspecified. The text goes through "%s" because
  // a file name in it may hold percent signs.
  MptDbgPrint("%s", text.c_str());
  messages.push_back({platform::MessageKind::Error, "Error", std::move(text)});
}

void FileCheckReport::Append(const FileCheckReport& other) {
  // A failure is sticky: appending a good report never turns ok back to true.
  ok = ok && other.ok;
  messages.insert(messages.end(), other.messages.begin(), other.messages.end());
}

// "123456" gives "1.23.456". The start positions are clamped to the length because substr throws
// when it starts past the end; an empty version therefore gives "..".
std::string GdpVersionDots(const std::string& v) {
  return v.substr(0, 1) + "." + v.substr(std::min<size_t>(1, v.size()), 2) + "." +
         v.substr(std::min<size_t>(3, v.size()), 3);
}

FileCheckReport CheckGDPBin(bool windowReady, std::span<const uint8_t, kLoaderBlockMapSize> loaderBlockMap) {
  FileCheckReport report;
  const auto path = ImagePath({"GDP.bin"});
  AP_Param.sGDPBin = *path;
  if (!Exists(path)) {
    report.Fail(NotFound("GDP.bin"));
    return report;
  }
  // The version is read on every call, even when the window isn't ready. An empty text is reported
  // as corrupt, but that alone doesn't stop the loading below.
  gFwVersion.gdpVersion = ReadFileText(*path, kGdpVersionOffset, kGdpVersionSize);
  if (gFwVersion.gdpVersion.empty())
    report.Fail(FormatText("The \"%s\" is a corrupt file, please check it.\n", "GDP.bin"));
  if (!windowReady) return report;

  const auto bytes = ReadFileBytes(*path);
  if (!bytes) {
    MptDbgPrint("Open GDP Fail");
    return report;
  }
  // The limit keeps the copy below inside gdpCode. The KB figure in the log is rounded up: 245761
  // bytes, one over the limit, give 241.
  if (bytes->size() > kGdpImageSize) {
    const uintmax_t kb = (bytes->size() + 1023) / 1024;
    MptDbgPrint("GDP size is too large ! dwFileSize = %zu, %ju(KB) \n", bytes->size(), kb);
    gdpImageLoaded = false;
    report.Fail(FormatText("The \"%s\" is too large (%zu bytes, at most %zu), please check it.\n", "GDP.bin",
                       bytes->size(), kGdpImageSize));
    return report;
  }
  // The size is tested first so that memcmp never reads past the end of a file shorter than 772
  // bytes.
  const bool tagged = bytes->size() >= kGdpTagOffset + 4 && std::memcmp(bytes->data() + kGdpTagOffset, "GDP_", 4) == 0;
  if (!tagged) {
    MptDbgPrint("Check Fail!!!!!   This is not GDP.bin!");
    gdpImageLoaded = false;
    report.Fail(FormatText("The \"%s\" is not a GDP image, please check it.\n", "GDP.bin"));
    return report;
  }
  // The whole buffer is filled first, so the space behind a shorter image holds a fixed byte
  // instead of the tail of an image loaded earlier.
  std::fill(gdpCode, gdpCode + kGdpImageSize, kGdpFill);
  std::copy(bytes->begin(), bytes->end(), gdpCode);
  DumpRawFile("Org_WriteGDPToMem.bin", gdpCode, kGdpImageSize);
  // The parameter area is written into the buffer copy, not the file, and must follow the copy,
  // which would overwrite it. The flag takes this call's result last, once the buffer is complete.
  gdpImageLoaded = Write_GDP_DPD_Param(loaderBlockMap, std::span<uint8_t>(gdpCode, kGdpImageSize));
  MptDbgPrint("Open GDP Bin");
  return report;
}

// Two rules apply in turn, the later one winning for swl. With pe 3000, ifVersion2 21 and cell
// type 3 the first gives 3000 / 15 = 200 and 3000 / 10 = 300; with pe 300 the quotients 20 and 30
// are raised to the floors 32 and 64. For "N18A" with cell type 3 swl then becomes 64, while
// switchEc keeps what it had.
WearThresholds AutoWearThresholds(uint32_t pe, int ifVersion2, uint8_t cellType, std::string_view processCode,
                                  uint16_t currentSwl, uint16_t currentSwitchEc) {
  // Starts from the current values, so a caller may store both thresholds back without looking at
  // changed.
  WearThresholds w{false, currentSwl, currentSwitchEc};
  if ((ifVersion2 == 21 && (cellType == 3 || cellType == 2)) || (ifVersion2 == 22 && cellType == 2)) {
    w.changed = true;
    w.swl = static_cast<uint16_t>(pe / 15 > 32 ? pe / 15 : 32);
    w.switchEc = static_cast<uint16_t>(pe / 10 > 64 ? pe / 10 : 64);
  }
  if (cellType == 3 && processCode == "N18A") {
    w.changed = true;
    w.swl = 64;
  }
  return w;
}

namespace {

// Exactly one of the two switches is on after the first step: the 8K one for 16-sector pages in
// tool mode 0, the ordinary one otherwise. The overrides must come after it. EnBinEraseBuild
// clears only the ordinary switch, so the 8K one can stay on; bForceDisableDummyBin clears both.
void SetDummyBinSwitches() {
  AP_INIState_t& s = AP_INIState;
  const bool eightKPages = AP_Flash.bPageSectors == 16;
  if (eightKPages && s.bToolMode == 1) {
    s.bEnWriteDummyBin = 1;
    s.bEnWrite8KpageDummyBin = 0;
  } else if (eightKPages && s.bToolMode == 0) {
    s.bEnWriteDummyBin = 0;
    s.bEnWrite8KpageDummyBin = 1;
    MptDbgPrint("For 8K page \n");
  } else {
    s.bEnWriteDummyBin = 1;
    s.bEnWrite8KpageDummyBin = 0;
  }
  MptDbgPrint("This is nornal tool !\n");
  if (s.EnBinEraseBuild) s.bEnWriteDummyBin = 0;
  if (s.bForceDisableDummyBin) {
    s.bEnWriteDummyBin = 0;
    s.bEnWrite8KpageDummyBin = 0;
  }
}

void LogCodeMap(size_t count) {
  MptDbgPrint("T____________T######### CodeCount is %zu #########T____________T\n", count);
  for (size_t i = 0; i < count; ++i) {
    const CodePart& p = SysBinCodeMap[i];
    MptDbgPrint("T____________T######### SysBinCodeMap[%zu].dwCodePartOffset is 0x%08X\n", i, p.dwCodePartOffset);
    MptDbgPrint("T_____________________________________________________T######### SysBinCodeMap[%zu].dwCodePartLenth is 0x%08X\n",
                i, p.dwCodePartLenth);
    MptDbgPrint("T_____________________________________________________T######### SysBinCodeMap[%zu].dwBinCodeOffset is 0x%08X\n",
                i, p.dwBinCodeOffset);
  }
}

// Takes what the parse found into the code map, the version record and the settings.
void ApplySysBin(const SysBinInfo& info, uint32_t peCycles, FirmwareCheckResult& out) {
  // The version record must be filled before the wear thresholds below, which read IFVersion2 from
  // it. Without a version the record keeps the cleared values set by BinFileChkClick.
  if (info.version) {
    const FwVersionText& v = *info.version;
    out.statusPanel1 += v.DisplayForm();
    gFwVersion.sysVersion = v.text;
    gFwVersion.SVN_MajorVersion = v.svnMajorVersion;
    gFwVersion.IFVersion1 = v.ifVersion1;
    gFwVersion.IFVersion2 = v.ifVersion2;
    MptDbgPrint("SVN_MajorVersion = %d, IFVersion-1 = %d, IFVersion-2 = %d\n", v.svnMajorVersion, v.ifVersion1,
                v.ifVersion2);
  }
  if (info.oldRsaLayout) {
    AP_INIState.bRSABin = 1;
    MptDbgPrint("This is Old RSA bin !\n");
    // A missing or short key makes the firmware result fail, yet the code map and settings below
    // are still applied.
    out.report.Append(CheckRsaPubKeyBin());
  }
  // Cleared first so that entries past the new count don't keep parts of the previous bin. The
  // copy has no bound of its own: info.parts must hold at most kMaxCodeParts entries, and the
  // banks below at most kMaxCodeBanks.
  SysBinCodeMap = {};
  std::copy(info.parts.begin(), info.parts.end(), SysBinCodeMap.begin());
  AP_FwSet.bCodeCount = static_cast<uint8_t>(info.parts.size());
  if (!info.oldRsaLayout) {
    for (const CodePart& p : info.parts) {
      MptDbgPrint("dwcodeoffset 0x%X \n", p.dwBinCodeOffset + p.dwCodePartLenth);
      MptDbgPrint("BinValue 0x%X , 0x%X , 0x%X , 0x%X \n", p.probe[0], p.probe[1], p.probe[2], p.probe[3]);
    }
  }
  if (AP_INIState.bEnSwThrAuto) {
    const WearThresholds w = AutoWearThresholds(peCycles, gFwVersion.IFVersion2, AP_Flash.bCellType, ProcessCode(),
                                                AP_INIState.wSWLThreshold, AP_INIState.wswith_ec_Threshold);
    AP_INIState.wSWLThreshold = w.swl;
    AP_INIState.wswith_ec_Threshold = w.switchEc;
  }
  LogCodeMap(info.parts.size());
  AP_INIState.dwCustomerID = info.customerId;
  MptDbgPrint("Bin File CustomerID = %04X\n", info.customerId);
  if (AP_INIState.bEnCodeBank) {
    SysBinCodeBanks = {};
    std::copy(info.banks.begin(), info.banks.end(), SysBinCodeBanks.begin());
    AP_FwSet.bCodeBankCount = static_cast<uint8_t>(info.banks.size());
  }
}

void CheckSystemBin(uint32_t peCycles, FirmwareCheckResult& out) {
  // Eight characters plus the terminator; strnlen limits the name to those eight even if the code
  // fills them all.
  char code[9] = "########";
  MptDbgPrint("BinFileName = %s \n", "########.bin");
  MakeFlashPartCode(code);
  const std::string name = std::string(code, strnlen(code, 8)) + ".bin";
  MptDbgPrint("FW Bin File Name = %s \n", name.c_str());
  const auto path = ImagePath({"SYS", name});
  if (path) AP_Param.sSysBin = *path;
  MptDbgPrint("FW Bin File Path = %s \n", AP_Param.sSysBin.string().c_str());
  gFwVersion.sysBinName = name;
  out.statusPanel1 = name;
  // A missing system bin is not reported as a failure here; the status panel then shows the bare
  // file name without a version.
  if (!Exists(path)) return;

  AP_Param.sFwBin = AP_Param.sFwBinCopy = *path;
  const auto bytes = ReadFileBytes(*path);
  SysBinParse parse;
  if (bytes) {
    parse = ParseSysFwBin(*bytes, SysBinOptions{AP_INIState.bEnCodeBank != 0}, path->string());
  } else {
    parse.error = FormatText("The %s can't be read, please check it.", path->string().c_str());
  }
  // Read apart from the parse so that the log shows the version text of a refused bin too.
  const std::string versionText = bytes ? ReadFixedText(*bytes, kSysVersionOffset, kSysVersionSize) : std::string();
  MptDbgPrint("5 ! %s \n", versionText.c_str());
  if (!parse.ok) {
    // A refused bin is never downloaded: nothing of it stays selected.
    AP_Param.sFwBin.clear();
    AP_Param.sFwBinCopy.clear();
    AP_FwSet.bCodeCount = 0;
    AP_FwSet.bCodeBankCount = 0;
    SysBinCodeMap = {};
    out.report.Fail(parse.error);
    return;
  }
  ApplySysBin(parse.info, peCycles, out);
}

void CheckSortBin(FirmwareCheckResult& out) {
  const std::string name = AP_INIState.EnBinEraseBuild ? "SYS_S.bin" : "SORT.bin";
  MptDbgPrint("SORT Bin File Name = %s \n", name.c_str());
  gFwVersion.sortBinName = name;
  const auto path = ImagePath({"SORT", name});
  if (!Exists(path)) {
    out.statusPanel3 = "NO Found SORT.bin";
    return;
  }
  const std::string version = ReadFileText(*path, kSortVersionOffset, kSortVersionSize);
  gFwVersion.sortVersion = version;
  if (!version.empty()) {
    out.statusPanel3 = name + " (" + version + ")";
    out.currentSettingRdt = version;
  }
  // In this mode the SORT bin itself is the firmware: it replaces the selection CheckSystemBin
  // made, so it has to run after it. The whole file becomes a single part starting at offset 0,
  // with a length of 0 if the size can't be read and capped at 32 bits.
  if (AP_INIState.bToolMode == 1) {
    std::error_code ec;
    const uintmax_t length = std::filesystem::file_size(*path, ec);
    AP_Param.sFwBin = *path;
    AP_FwSet.bCodeCount = 1;
    SysBinCodeMap[0].dwCodePartOffset = 0;
    SysBinCodeMap[0].dwCodePartLenth = ec ? 0 : static_cast<uint32_t>(std::min<uintmax_t>(length, UINT32_MAX));
  }
}

}  // namespace

FirmwareCheckResult BinFileChkClick(const std::function<void()>& reloadFlashPart) {
  FirmwareCheckResult out;
  const uint32_t peCycles = AP_INIState.wPECycleValue == kPeFromPart ? AP_Flash.dwPECycle : AP_INIState.wPECycleValue;
  MptDbgPrint("PECycleValue %u !\n", peCycles);
  // Calling an empty std::function would throw, so the callback is optional.
  if (reloadFlashPart) reloadFlashPart();
  // Results of the previous run are wiped before the checks, because a missing bin returns early
  // and would otherwise leave its old version showing. gdpVersion isn't touched, as CheckGDPBin
  // maintains it.
  gFwVersion.sysVersion.clear();
  gFwVersion.sortVersion.clear();
  gFwVersion.SVN_MajorVersion = gFwVersion.IFVersion1 = gFwVersion.IFVersion2 = 0;
  AP_INIState.bRSABin = 0;
  SetNandClass();
  SetDummyBinSwitches();
  CheckSystemBin(peCycles, out);
  const auto gdp = ImagePath({"GDP.bin"});
  const std::string gdpVersion = gdp ? ReadFileText(*gdp, kGdpVersionOffset, kGdpVersionSize) : std::string();
  // Only the version text is read here, the image buffer stays as it is. Without a GDP.bin the
  // panel shows "GDP.bin (..)".
  out.statusPanel2 = (gdp ? gdp->filename().string() : std::string("GDP.bin")) + " (" + GdpVersionDots(gdpVersion) + ")";
  CheckSortBin(out);
  return out;
}

FileCheckReport CheckCmdOpBin() {
  FileCheckReport report;
  const std::string code = ProcessCode();
  const std::string type = FormatText("%03d", AP_Flash.bOPCmdType);
  const std::string clock = std::to_string(AP_FwSet.wNPU);
  MptDbgPrint("Check Cmd Op Bin OPCmdType(%s)_TMC_clk(%s)_FlashBINType(%s)\n", type.c_str(), clock.c_str(),
              code.c_str());
  // With process code "ABCD", command type 7 and wNPU 200 a table is sought as
  // BIN/ABCD/007_200/ABCD_007_ followed by its configured name.
  const std::string folder = type + "_" + clock;
  const std::string prefix = code + "_" + type + "_";
  struct Table {
    std::filesystem::path AP_Param_t::*field;
    std::string name;
  };
  const Table tables[] = {
      {&AP_Param_t::sDefaultCmdBin, FieldString(AP_INIState.DEFAULTCmd)},
      {&AP_Param_t::sDefaultOpBin, FieldString(AP_INIState.DEFAULTOp)},
      {&AP_Param_t::sBestCmdBin, FieldString(AP_INIState.BESTCmd)},
      {&AP_Param_t::sBestOpBin, FieldString(AP_INIState.BESTOp)},
      {&AP_Param_t::sSDRCmdTALBin, FieldString(AP_INIState.SDRCmdTAL)},
      {&AP_Param_t::sDDRCmdTALBin, FieldString(AP_INIState.DDRCmdTAL)},
      {&AP_Param_t::sOpTALBin, FieldString(AP_INIState.OpTAL)},
  };
  // The first missing file ends the check, so one message is shown at most, and the fields of the
  // tables after it keep their former paths.
  for (const Table& t : tables) {
    const auto path = ImagePath({"BIN", code, folder, prefix + t.name});
    if (path) AP_Param.*t.field = *path;
    if (!Exists(path)) {
      report.Fail(NotFound(path ? path->string() : prefix + t.name));
      return report;
    }
    MptDbgPrint("######### - Check CmdOpBin - Find %s file\n", path->string().c_str());
  }
  const std::pair<std::filesystem::path AP_Param_t::*, std::string> mems[] = {
      {&AP_Param_t::NandMENSDR, "nandmem_" + code + "_sdr_page1.bin"},
      {&AP_Param_t::NandMENDDR, "nandmem_" + code + "_ddr_page2.bin"},
  };
  for (const auto& [field, name] : mems) {
    const auto path = ImagePath({"BIN", code, name});
    if (path) AP_Param.*field = *path;
    if (!Exists(path)) {
      report.Fail(NotFound(path ? path->string() : name));
      return report;
    }
  }
  return report;
}

FileCheckReport CheckLDPCBin() {
  FileCheckReport report;
  static constexpr const char* kRate[4] = {"rate1", "rate2", "rate3", "rate4"};
  // Rates 0 to 3 select rate1 to rate4; a value outside that range falls back to rate3.
  const char* rate = AP_Flash.bLDPCRate < 4 ? kRate[AP_Flash.bLDPCRate] : kRate[2];
  const std::string gdp1 = FormatText("ldpc_%s_page1.bin", rate);
  const std::string gdp2 = FormatText("ldpc_%s_page2.bin", rate);
  // The fields hold bare names at first and are replaced by full paths when the loop reaches steps
  // 2 and 3. The loop works on the local copies gdp1 and gdp2, so overwriting the fields doesn't
  // disturb it.
  SetFieldText(AP_INIState.GDPLDPCFile1, gdp1);
  SetFieldText(AP_INIState.GDPLDPCFile2, gdp2);

  struct Step {
    std::string name;
    const char* log;
  };
  const Step steps[] = {{FieldString(AP_INIState.LDPCFile1), "######### - Loader use %s file\n"},
                        {FieldString(AP_INIState.LDPCFile2), nullptr},
                        {gdp1, "######### - GDP use %s file\n"},
                        {gdp2, nullptr}};
  std::filesystem::path found[4];
  for (size_t i = 0; i < 4; ++i) {
    const auto path = ImagePath({"DAT", steps[i].name});
    if (path) found[i] = *path;
    if (i == 0) AP_Param.sLDPCBin1 = found[i];
    if (i == 1) AP_Param.sLDPCBin2 = found[i];
    if (i == 2) SetFieldText(AP_INIState.GDPLDPCFile1, found[i].string());
    if (i == 3) SetFieldText(AP_INIState.GDPLDPCFile2, found[i].string());
    if (!Exists(path)) {
      report.Fail(NotFound(path ? path->string() : steps[i].name));
      return report;
    }
    if (steps[i].log) MptDbgPrint(steps[i].log, path->string().c_str());
  }
  AP_Param.sLDPCBin1 = found[2];
  AP_Param.sLDPCBin2 = found[3];
  uint8_t* const buffers[2] = {gdpLdpc1, gdpLdpc2};
  // Only the GDP pair, entries 2 and 3, is loaded into memory, taking the first 4096 bytes of each
  // file. The buffers are filled one after the other, so rely on them as a pair only when the
  // report is ok.
  for (size_t i = 0; i < 2; ++i) {
    const auto head = ReadFileHead(found[2 + i], kGdpLdpcSize);
    if (!head) {
      MptDbgPrint("Read AP_INIState.GDPLDPCFile%zu fail \n", i + 1);
      report.Fail(FormatText("The \"%s\" is shorter than %zu bytes or can't be read, please check it.\n",
                         found[2 + i].string().c_str(), kGdpLdpcSize));
      return report;
    }
    std::copy(head->begin(), head->end(), buffers[i]);
  }
  return report;
}

FileCheckReport CheckOPALBin() {
  FileCheckReport report;
  CheckPresent(report, AP_Param.sOPALBin, ImagePath({"DAT", "OPAL.bin"}), "######### - Find opal.bin file\n", "OPAL.bin");
  return report;
}

FileCheckReport CheckDummyBin() {
  FileCheckReport report;
  CheckPresent(report, AP_Param.sDummyBin, ImagePath({"DAT", "dummy0.bin"}), "######### - Find dummay0.bin file\n",
               "dummy0.bin");
  return report;
}

// Vendors 0 and 4 share one file and vendor 2 has its own. For other vendors path stays empty, so
// CheckPresent reports "rowc.bin" as missing and leaves sROWCBin unchanged.
FileCheckReport CheckROWCBin() {
  FileCheckReport report;
  std::optional<std::filesystem::path> path;
  const uint8_t kind = AP_Flash.bFlashVendor;
  if (kind == 0 || kind == 4) path = ImagePath({"rowc_b0kb.bin"});
  if (kind == 2) path = ImagePath({"rowc_15nm.bin"});
  CheckPresent(report, AP_Param.sROWCBin, path, "######### - Find rowc.bin file\n", "rowc.bin");
  return report;
}

FileCheckReport CheckRsaPubKeyBin() {
  FileCheckReport report;
  const auto path = ImagePath({"DAT", "pub_key.bin"});
  if (!CheckPresent(report, AP_Param.sPubKeyBin, path, "######### - Find pub_key.bin file\n", "pub_key.bin"))
    return report;
  std::ifstream file(*path, std::ios::binary);
  if (!file) {
    MptDbgPrint("######### - Can't open pub_key.bin!\n");
    return report;
  }
  const auto key = ReadFileHead(*path, abRsaPubKey.size());
  if (!key) {
    // Zeroed so that a key loaded earlier doesn't remain in use after a failed read.
    abRsaPubKey.fill(0);
    report.Fail(FormatText("The \"%s\" is shorter than %zu bytes, please check it.\n", "pub_key.bin", abRsaPubKey.size()));
    return report;
  }
  std::copy(key->begin(), key->end(), abRsaPubKey.begin());
  return report;
}

// Only the presence of the certificate decides the result. Whether it opens is just logged, and
// its content isn't read.
FileCheckReport CheckCERTBin() {
  FileCheckReport report;
  const auto path = ImagePath({"DAT", "x509.der"});
  if (!CheckPresent(report, AP_Param.sCertBin, path, "######### - Find x509.der file\n", "x509.der")) return report;
  std::ifstream file(*path, std::ios::binary);
  MptDbgPrint(file ? "######### - Open x509.der Success!\n" : "######### - Can't open x509.der!\n");
  return report;
}

FileCheckReport SaveFwDpdOfBin(const std::filesystem::path& bin) {
  FileCheckReport report;
  // The file must reach the end of the block: 944 + 540 = 1484 bytes. The saved block is written
  // only after the full read succeeded.
  const auto head = ReadFileHead(bin, kFwDpdPageOffset + kFwDpdSize);
  if (!head) {
    report.Fail(FormatText("The \"%s\" holds no firmware parameter block (it is shorter than %zu bytes or can't be read), "
                       "please check it.\n",
                       bin.string().c_str(), kFwDpdPageOffset + kFwDpdSize));
    return report;
  }
  std::memcpy(AP_INIState.FWDPD[0], head->data() + kFwDpdPageOffset, kFwDpdSize);
  return report;
}
