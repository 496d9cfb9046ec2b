#pragma once
// The production run's worker: one per taking-part port, started by the run
// dispatcher under the run controller. It arms its port's watchdog, checks
// the drive (sorting-board straps, GDP load, controller stepping and
// firmware version, efuse, temperature), looks at what the drive already
// carries (the keep and inherit stage), runs the enabled test items in
// their fixed order and books the port's final state.
//
// The worker never reads a widget or the live settings record: START takes
// one snapshot of the settings and of the window's values for the whole run
// (TakeRunSnapshot, on the UI thread) and every worker reads that; the
// procedures it calls work on its port's own copies of the records, seeded
// from the snapshot (QVLib/channel/DeviceContext.h). What the
// worker learns that the settings record holds once for all ports (the
// stepping, the dummy-bin switches, an inherited model number, the sorting
// result blocks) is kept per port (QVLib/ports/PortRunValues.h) and merged into
// the record after the join with MergePortRunValues.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "run/production/RunController.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"

// The entries of the "Preformat Mode" group, by index.
inline constexpr int PREFORMAT_MODE_ERASE_SEARCH = 2;

// What the window shows that the worker needs, taken on the UI thread.
struct RunStartInputs {
  int checkedItemCount = 0;       // checked entries of the test list
  int preformatMode = -1;         // the chosen entry of "Preformat Mode", -1 none
  std::string logFolder;          // the log folder, ending with a separator
};

// One run's settings as START left them, shared read-only by its workers.
struct RunSnapshot {
  AP_INIState_t settings{};
  // The flash part's record and the firmware set as START found them: each
  // worker's port starts its own copies from these.
  AP_Flash_t flash{};
  AP_FwSet_t fwSet{};
  // [RDT] and [RDSetting] values outside the record.
  uint8_t runSortingMode = 0;
  uint8_t rdtStop = 0;
  uint8_t rdtBin = 0;
  bool checkEfuse = false;
  // The selected flash part's strap text and the system firmware's version.
  std::string flashGpio;
  std::string sysVersionDisplay;  // " (1.23.456.789.01234.56.78)", empty when unknown
  int svnMajorVersion = 0;
  RunStartInputs ui;
};

// Takes the snapshot of the settings, the flash part and the firmware
// versions for a run; also fills the download's flag and size blocks, which
// every worker's download writes unchanged, and clears every port's kept
// values (the run starts from the record as it stands).
std::shared_ptr<const RunSnapshot> TakeRunSnapshot(const RunStartInputs& ui);

// What the dispatcher gives each worker.
struct ExecuteThreadParam {
  int port = 0;
  std::shared_ptr<const RunSnapshot> run;
};

// The worker's body: run it with RunController::Launch(port,
// WorkerRole::Production, ...). `worker.port()` must equal `param.port`.
// Returns THREAD_EXIT_FINISHED on every path; a killed worker unwinds
// through it with its writes dropped (the killer's state stays final).
int32_t ExecuteThread(PortWorker& worker, const ExecuteThreadParam& param);

// The device procedures the items call that other parts of the program
// provide. Each is a function that the program may point at the real
// procedure; the defaults are what exists here (a missing procedure fails
// its item with a log line).
struct DownloadArgs {
  std::string serial;
  std::string wwn;
  std::string psid;
  std::string errorBlockFile;
};
struct WorkerProcedures {
  std::function<bool(uint8_t port, uint8_t* buffer, const DownloadArgs& args)> download;
  std::function<bool(uint8_t port, uint8_t* buffer)> upload;
  // The sorting firmware's status page: "SORT" at 0, the status at 4.
  std::function<bool(uint8_t port, uint8_t* buffer)> sortStatus;
  std::function<bool(uint8_t port, uint8_t* buffer)> checkTables;
  std::function<bool(uint8_t port, uint8_t* buffer, uint32_t counters[5])> qcCheckTables;
  // The die bad-block summary of the result layer; its answer is not used.
  std::function<int(int port)> dieBadBlockInfo;
};
WorkerProcedures& ItemProcedures();
// Back to the defaults.
void ResetItemProcedures();

// The download's 16-byte flag block and 5-byte firmware size block.
std::array<uint8_t, 16> DownloadFlagBlockOf(const AP_INIState_t& settings);
std::array<uint8_t, 5> FwSizeBlockOf(uint64_t fileBytes, uint32_t pageBytes);

// The part's GPIO value, which the earlier edition compares with the straps:
// the number its GPIO text holds after any leading letters ("GPIO11" and
// "11" are 11, "0x0B" is 11). None for a text without one or past 16 bits.
std::optional<uint16_t> PartGpioValue(std::string_view text);
