/*
 * Takes one port's production run from START's snapshot to its booked final state. TakeRunSnapshot
 * copies the live records once; ExecuteThread joins that copy and the port's worker in a
 * WorkerRun, which passes through the device checks and then the test items. The checks here
 * report by returning false and leaving flags on the WorkerRun, and EndRun turns those flags into
 * the port's status, so it has to run last on both the preset-failure path and the normal one.
 * Device procedures that can be replaced are called through one table shared by all ports.
 */
#include "run/production/ExecuteThread.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <system_error>

#include "QVLib/channel/DeviceContext.h"
#include "QVLib/procedures/Download.h"
#include "QVLib/channel/DriveMode.h"
#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/procedures/ImageLoad.h"
#include "QVLib/ports/PortRunValues.h"
#include "QVLib/ports/PortScan.h"
#include "QVLib/channel/PortWait.h"
#include "QVLib/procedures/SortStatus.h"
#include "QVLib/procedures/SysFwTableChecks.h"
#include "QVLib/procedures/TablePagesIo.h"
#include "QVLib/procedures/Upload.h"
#include "QVLib/channel/VendorChannel.h"
#include "QVLib/channel/VendorEncoders.h"
#include "base/Logger.h"
#include "run/production/PanelArrays.h"
#include "run/production/WorkerRun.h"
#include "settings/ApParam.h"
#include "settings/Edition.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/RDTParam.h"
#include "settings/Switches.h"
#include "tables/FileChecks.h"
#include "tables/FwBin.h"

namespace {

constexpr uint32_t kEfuseRegister = 0xF0013804;
constexpr uint32_t kSteppingRegisters[4] = {0xFFFFFFF0, 0xFFFFFFF4, 0xFFFFFFF8, 0xFFFFFFFC};
// The row index is the stepping number that SteppingOf returns and SteppingChecks stores as the
// chip revision, so the rows must stay in this order. Column i is compared with the byte read from
// kSteppingRegisters[i].
constexpr uint8_t kSteppings[4][4] = {
    {0xFC, 0x05, 0xCA, 0x80},  // A0
    {0x40, 0x2C, 0x3F, 0x55},  // A1
    {0x85, 0x96, 0xCA, 0x75},  // A2
    {0x48, 0x54, 0x0E, 0x45},  // A3
};
constexpr uint8_t kJumpEventSpiBoot = 3;
constexpr uint32_t kEfuseReadPauseMs = 200;
constexpr int32_t kTemperatureReadPercent = 15;

// ---- sorting-board straps ----

struct Straps {
  uint8_t bits = 0;  // GPIO16 x 8 + GPIO15 x 4 + GPIO7 x 2 + GPIO6
  std::string text;  // "%d%d%d%d" of GPIO16, GPIO15, GPIO7, GPIO6
};

Straps ReadStraps(uint8_t port) {
  // Reduced to exactly 0 or 1, because both the weighted sum and the digit characters below depend
  // on it.
  auto bit = [port](uint8_t gpio) { return VA_ReadRegBit(port, gpio) ? 1 : 0; };
  const int g6 = bit(6), g7 = bit(7), g15 = bit(15), g16 = bit(16);
  Straps s;
  // With GPIO16=1, GPIO15=0, GPIO7=1 and GPIO6=1 this gives 8+0+2+1 = 11, and the text is "1011".
  s.bits = static_cast<uint8_t>(g16 * 8 + g15 * 4 + g7 * 2 + g6);
  s.text = {char('0' + g16), char('0' + g15), char('0' + g7), char('0' + g6)};
  MptDbgPrint("#########Port(%d) bGpio=%d - GPIO 16:%d, GPIO 15:%d, GPIO 7:%d, GPIO 6:%d\n", port + 1, s.bits, g16,
              g15, g7, g6);
  return s;
}

// The earlier edition compares the straps as a number with the part's
// GPIO value, the number its GPIO text holds.
bool StrapsMatchAsNumber(const Straps& straps, const std::string& part) {
  const std::optional<uint16_t> value = PartGpioValue(part);
  MptDbgPrint("bGpio - %x ,AP_Flash.GPIO - %x \n", straps.bits, value ? *value : 0u);
  // A part text that holds no usable number never matches, although the log line above prints 0
  // for it.
  return value && *value == straps.bits;
}

// False (the GPIO reason set) when the check is on and the straps differ
// from the part's strap text.
bool StrapsMatch(WorkerRun& w, const Straps& straps) {
  if (!w.S().CheckGPIO) return true;
  const std::string& part = w.Run().flashGpio;
  bool match = false;
  if (settings::CurrentEdition() == settings::Edition::Earlier) {
    match = StrapsMatchAsNumber(straps, part);
  } else {
    MptDbgPrint("bGpio - %s ,AP_Flash.GPIO - %s \n", straps.text.c_str(), part.c_str());
    // Only the first four characters of the part's text count. A longer text may end in anything;
    // one shorter than four characters cannot match.
    match = part.compare(0, 4, straps.text) == 0;
  }
  if (match) return true;
  // `failed` ends the run as a failure and `gpioReason` makes EndState choose STATUS_GPIO_FAIL, so
  // the two are set together.
  w.failed = w.gpioReason = true;
  return false;
}

// The sorting board with SPI boot: straps, then a controller in its loader.
bool SortingBoardChecks(WorkerRun& w) {
  const uint8_t mode = w.Run().runSortingMode;
  // Any other mode passes here; its straps are first read after the GDP load in RunChecksAndItems.
  if (!w.Sort() || (mode != 6 && mode != 14)) return true;
  MptDbgPrint("######### - SPI mode \n");
  const Straps straps = ReadStraps(w.Port());
  if (!StrapsMatch(w, straps)) return false;
  // The loader test below is only for a board with all four straps high (8+4+2+1 = 15).
  if (straps.bits != 0x0F) return true;
  MptDbgPrint("######### - SPI mode \n");
  const uint8_t inLoader = VP_IsLoaderMode(w.Port());
  // The jump is tried only on the answer MODE_NO. A port that cannot be identified fails at once,
  // and any other answer counts as being in the loader.
  if (inLoader == MODE_NO_IDENTIFY || (inLoader == MODE_NO && !VA_JumpToLoader(w.Port(), kJumpEventSpiBoot, 0))) {
    w.failed = true;
    return false;
  }
  return true;
}

// ---- stepping and firmware version ----

int SteppingOf(const uint8_t (&bytes)[4]) {
  for (int s = 0; s < 4; ++s)
    if (std::memcmp(bytes, kSteppings[s], 4) == 0) return s;
  return -1;
}

bool SteppingChecks(WorkerRun& w) {
  const uint8_t port = w.Port();
  uint8_t bytes[4] = {};
  for (int i = 0; i < 4; ++i) VA_ReadReg(port, kSteppingRegisters[i], &bytes[i]);
  const int stepping = SteppingOf(bytes);
  // An unknown stepping (-1) stores nothing, so the revision below is the one the port already
  // holds or, without one, the snapshot's setting.
  if (stepping >= 0) SetPortChipRevision(port, static_cast<uint8_t>(stepping));
  const PortRunValues mine = PortRunValuesOf(port);
  const uint8_t revision = mine.chipRevision ? *mine.chipRevision : w.S().bChiprevision;
  const std::string flashName(w.S().FlashUniName, strnlen(w.S().FlashUniName, 4));
  // Steppings 0 and 1 with a flash name starting with "BIC" refuse firmware above major version 5:
  // version 6 fails here, version 5 passes. An unknown stepping is not refused.
  if ((stepping == 0 || stepping == 1) && flashName.compare(0, 3, "BIC") == 0 && w.Run().svnMajorVersion > 5) {
    char text[160];
    std::snprintf(text, sizeof text, "Please change Port(%d) Chip(%d) or FW version(%s)!", port + 1, stepping,
                  w.Run().sysVersionDisplay.c_str());
    MptDbgPrint("%s \n", text);
    w.ShowMessage(text);
    w.failed = true;
    return false;
  }
  // Kept per port, because the settings in the snapshot are shared read-only by all workers and
  // another port may have a different revision.
  if (revision == 3 || w.S().bForceDisableDummyBin) SetPortDummyBinsOff(port);
  MptDbgPrint("Port(%d) is A%d\t\n", port + 1, revision);
  return true;
}

// ---- efuse and temperature ----

bool ReadThermal(WorkerRun& w, uint8_t mode) {
  // Only the answer 2 is treated as a failed command.
  if (VC_GDP_GetThermal(w.Port(), mode, w.Buffer(), 1) != 2) return true;
  MptDbgPrint("%s \n", "GetThermal Command fail !");
  w.failed = true;
  return false;
}

bool EfuseCheck(WorkerRun& w) {
  if (!w.Run().checkEfuse) return true;
  if (w.Sort()) {
    MptDbgPrint("SORT Not Check EFUSE version \n");
    return true;
  }
  // The reading itself is not used here; the call must merely not fail before the pause and the
  // register read that follow.
  if (!ReadThermal(w, 1)) return false;
  PortSleepMs(w.Port(), kEfuseReadPauseMs);
  uint8_t fuse = 0;
  VA_ReadReg(w.Port(), kEfuseRegister, &fuse);
  MptDbgPrint("######### - Port(%d) is 0x%2.2X\t [TZ(1) YJ(0)] \n", w.Port() + 1, fuse);
  // Bit 0 alone decides: 0x02 passes, 0x03 fails and is shown as 0x01 in the message.
  if ((fuse & 1) == 0) return true;
  char text[80];
  std::snprintf(text, sizeof text, "Please Use TZ RIR!,Port(%d)Err(0x%2.2X)", w.Port() + 1, fuse & 1);
  MptDbgPrint("%s \n", text);
  w.ShowMessage(text);
  w.failed = true;
  return false;
}

bool TemperatureCheck(WorkerRun& w) {
  if (!ReadThermal(w, 0)) return false;
  uint16_t reading = 0;
  // The reading is the first two bytes of the buffer, taken in the machine's own byte order.
  std::memcpy(&reading, w.Buffer(), sizeof reading);
  AP_Instance[w.Port()].wThermalReadingBase = reading;
  w.SetPercent(kTemperatureReadPercent);
  return true;
}

// ---- the run ----

// A state START left on the port: the run fails without touching the drive.
bool PresetState(WorkerRun& w) {
  // Must be read before RunChecksAndItems, which overwrites nExecuteStatus with STATUS_RUNNING.
  const int32_t state = PortDevInfo[w.Port()].nExecuteStatus;
  if (state == STATUS_SATA_TIMEOUT) w.sataTimeoutReason = true;
  else if (state == STATUS_SN_FAIL) w.serialReason = true;
  else return false;
  w.failed = true;
  return true;
}

bool BarcodeLengths(WorkerRun& w) {
  const AP_INIState_t& s = w.S();
  // Only a serial number that is too short fails: with a set length of 12, 11 characters fail
  // while 12 or 13 pass. The WWN test below works the same way.
  if (s.EnBarCode && w.Serial().size() < s.iSNLength) {
    w.Record([](PortDevInfo_t& p) { p.nExecuteStatus = STATUS_SN_FAIL; });
    w.failed = w.serialReason = true;
    return false;
  }
  if (s.EnBarCodeWWN && w.Wwn().size() < s.WWNBarCodeLength) {
    w.Record([](PortDevInfo_t& p) { p.nExecuteStatus = STATUS_WWN_FAIL; });
    w.failed = w.wwnReason = true;
    return false;
  }
  return true;
}

void RunChecksAndItems(WorkerRun& w) {
  w.Record([](PortDevInfo_t& p) {
    p.nResult = 0;
    p.nErrorCode = 0;
    p.nFailItem = 0;  // a pre-check failure records no code: the last run's must not show
    p.nExecuteStatus = STATUS_RUNNING;
  });
  // Armed before this function's first device access; EndRun disarms it after booking the final
  // state.
  w.Worker().ArmWatchdog();
  if (!SortingBoardChecks(w)) return;
  if (!VP_LoadGDP(w.Port(), w.Buffer(), nullptr, 0)) {
    w.failed = true;
    return;
  }
  MptDbgPrint("Port(%d) LoadGDP GDP Success ! \n", w.Port() + 1);
  // Read again now that the GDP is loaded. This read is made in every mode, not only for the
  // sorting board.
  if (!StrapsMatch(w, ReadStraps(w.Port()))) return;
  if (!SteppingChecks(w) || !EfuseCheck(w) || !TemperatureCheck(w)) return;
  // The table has no default for this procedure, hence the test for an empty entry before the
  // call.
  if (w.Run().rdtBin && w.Rir() && ItemProcedures().dieBadBlockInfo) ItemProcedures().dieBadBlockInfo(w.Port());
  if (!RunKeepInheritStage(w) || !BarcodeLengths(w)) return;
  RunTestItems(w);
}

int32_t EndState(const WorkerRun& w) {
  // Several reasons can be set at once and the first in this order wins: with both gpioReason and
  // wwnReason the port ends as STATUS_GPIO_FAIL.
  if (w.gpioReason) return STATUS_GPIO_FAIL;
  if (w.sataTimeoutReason) return STATUS_SATA_TIMEOUT;
  if (w.serialReason) return STATUS_SN_FAIL;
  if (w.wwnReason) return STATUS_WWN_FAIL;
  return STATUS_FAIL;
}

void EndRun(WorkerRun& w) {
  // Tested before `failed`, so a run that has both flags ends as a station fault and its error
  // code is cleared.
  if (w.stationFault) {
    // Neither booked nor reported as the drive's failure.
    w.Record([](PortDevInfo_t& p) {
      p.nExecuteStatus = STATUS_STATION_FAULT;
      p.nResult = 0;
      p.nErrorCode = p.nFailItem = 0;
    });
  } else if (w.failed) {
    const int32_t state = EndState(w);
    // The error code and fail item are left alone, so the values recorded by the failing item stay
    // with the result.
    w.Record([state](PortDevInfo_t& p) {
      p.nExecuteStatus = state;
      p.nResult = -1;
    });
  } else {
    if (w.FillsPanel()) w.SetStateText("Pass");
    w.Record([](PortDevInfo_t& p) {
      p.nExecuteStatus = STATUS_PASS;
      p.nResult = 1;
    });
  }
  w.SetPercent(100);
  w.Worker().DisarmWatchdog();
}

// ---- procedures provided elsewhere ----


WorkerProcedures DefaultProcedures() {
  WorkerProcedures p;
  // The table's functions receive a bare pointer, so each wrapper states the buffer length its
  // procedure may use. A replacement gets no length and must keep to the same sizes.
  p.download = [](uint8_t port, uint8_t* buffer, const DownloadArgs& args) {
    return VP_PROC_DownloadProgram(port, std::span<uint8_t>(buffer, kDownloadResultBytes), args.serial.c_str(), 0,
                                   args.wwn.c_str(), args.psid.c_str());
  };
  p.upload = [](uint8_t port, uint8_t* buffer) {
    return VP_PROC_UploadProgram(port, std::span<uint8_t>(buffer, WorkerRun::kBufferBytes));
  };
  p.sortStatus = [](uint8_t port, uint8_t* buffer) {
    return VP_PROC_SORT_STATUS(port, std::span<uint8_t>(buffer, kSortStatusBufferBytes));
  };
  static_assert(WorkerRun::kBufferBytes >= SYS_READ_PAGE_BUFFER);
  p.checkTables = [](uint8_t port, uint8_t* buffer) {
    return VP_FW_CheckTables(port, std::span<uint8_t>(buffer, SYS_READ_PAGE_BUFFER));
  };
  p.qcCheckTables = [](uint8_t port, uint8_t* buffer, uint32_t* counters) {
    // The caller's array must have five elements; the view made here covers exactly that many.
    return VP_QCCheckTables(port, std::span<uint8_t>(buffer, SYS_READ_PAGE_BUFFER), SysBadCounts(counters, 5));
  };
  return p;
}

// One table for all ports, used without a lock, so entries must be set while no worker is running.
WorkerProcedures gProcedures = DefaultProcedures();

uint64_t FileBytes(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  // A missing or unreadable file counts as 0 bytes instead of throwing, which makes the size block
  // all zeros.
  return error ? 0 : size;
}

}  // namespace

WorkerProcedures& ItemProcedures() { return gProcedures; }
void ResetItemProcedures() { gProcedures = DefaultProcedures(); }

std::array<uint8_t, 16> DownloadFlagBlockOf(const AP_INIState_t& s) {
  // The position of each byte is the format, so entries must not be reordered. The last byte is
  // fixed at 0 to fill the sixteen.
  return {AP_FwSet.bIfClass,      AP_FwSet.bSet_Timingmode,   s.enEarlyBad,     s.enLaterToEarly,
          s.enEraseReBuildBad,   s.enInheritRDT,             s.enInheritSORTING, s.enAutoInherit,
          s.bEnVirtualDieRaid,   s.bEnPureTLC,               s.bEnPureSLC,     s.bEnTurboMode,
          s.beNandClassification, s.bUnbalance,              s.bChipMode,      0};
}

std::array<uint8_t, 5> FwSizeBlockOf(uint64_t fileBytes, uint32_t pageBytes) {
  // Size first, high byte leading, then the page count rounded up: 1000000 bytes with 16384-byte
  // pages give 00 0F 42 40 and 62 pages. A page size of 0 gives 0 pages rather than a division by
  // zero.
  const uint32_t size = static_cast<uint32_t>(fileBytes);
  const uint64_t pages = pageBytes ? (fileBytes + pageBytes - 1) / pageBytes : 0;
  return {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8),
          static_cast<uint8_t>(size), static_cast<uint8_t>(pages)};
}

std::optional<uint16_t> PartGpioValue(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && !std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
  std::string digits(text.substr(at));
  int base = 10;
  // Hexadecimal needs the prefix and at least one character after it. Everything else is read as
  // decimal, so "010" is 10 and not an octal 8.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.erase(0, 2);
    base = 16;
  }
  // strtoul would accept a space or a sign after the removed prefix, so the first character must
  // be a hex digit: "0x-1" gives no value.
  if (digits.empty() || !std::isxdigit(static_cast<unsigned char>(digits[0]))) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(digits.c_str(), &end, base);
  // The whole rest of the text must be the number: "GPIO11" gives 11, "11A" and "70000" give none.
  // errno is cleared first because strtoul sets it only on an error.
  if (errno != 0 || end != digits.c_str() + digits.size() || value > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(value);
}

std::shared_ptr<const RunSnapshot> TakeRunSnapshot(const RunStartInputs& ui) {
  auto run = std::make_shared<RunSnapshot>();
  // Drops what the ports learned in the previous run, such as a stepping, before the new run can
  // read it.
  ResetAllPortRunValues();
  run->settings = AP_INIState;
  run->flash = AP_Flash;
  run->fwSet = AP_FwSet;
  run->runSortingMode = AP_RDT_Param.RunSortingMode;
  run->rdtStop = AP_RDT_Param.RDTStop;
  run->rdtBin = AP_RDT_Param.RDT_Bin;
  run->checkEfuse = EnCheckefuse.load() != 0;
  // Bounded by the field's size, since the text may fill it without a terminator.
  run->flashGpio = std::string(AP_Flash.GPIO, strnlen(AP_Flash.GPIO, sizeof AP_Flash.GPIO));
  const VersionParse version = ParseFwVersionText(gFwVersion.sysVersion);
  if (version.version) run->sysVersionDisplay = version.version->DisplayForm();
  run->svnMajorVersion = gFwVersion.SVN_MajorVersion;
  run->ui = ui;
  const auto flags = DownloadFlagBlockOf(AP_INIState);
  const auto size = FwSizeBlockOf(FileBytes(AP_Param.sSysBin), PageSectors() * 512);
  std::copy(flags.begin(), flags.end(), gMpRunTexts.settingsBlock.begin());
  // The size block covers only the front of this text, so the rest is zeroed first to remove bytes
  // of an earlier run.
  gMpRunTexts.firmwareBlock.fill(0);
  std::copy(size.begin(), size.end(), gMpRunTexts.firmwareBlock.begin());
  return run;
}

int32_t ExecuteThread(PortWorker& worker, const ExecuteThreadParam& param) {
  MptDbgPrint("#############################################  Port(%d) ExecuteThread "
              "#############################################\n",
              worker.port() + 1);
  // No WorkerRun exists yet, so this return books no state on the port.
  if (!param.run || param.port != worker.port()) {
    MptDbgPrint("######### - Port(%d) worker started without its run\n", worker.port() + 1);
    return THREAD_EXIT_FINISHED;
  }
  const RunSnapshot& run = *param.run;
  // Not used by name again, but it has to stay in scope until EndRun is done: the procedures work
  // on the port's copies of the records that it sets up.
  const PortRunRecords records(param.port, run.settings, run.flash, run.fwSet);
  WorkerRun w(worker, run);
  if (!PresetState(w)) RunChecksAndItems(w);
  EndRun(w);
  return THREAD_EXIT_FINISHED;
}
