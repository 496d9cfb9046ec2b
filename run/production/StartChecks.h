#pragma once
// START's checks, in their fixed order, before any drive is touched: this
// copy's hold on its program folder, the serial mask, the test list, the
// firmware and setting files, the preformat mode, thermal limits, the PARA,
// TMC and DRAM sections, the capacity figures, the room on the station's
// disks for what the run writes, then each taking-part port's own check and
// the firmware-file check. The first refusal shows its message and ends the
// checks. What the window owns (its controls, its own checks) comes in as
// functions.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "settings/IniEngine.h"

struct StartEnv {
  std::function<bool()> programFolderHeld;  // false refuses (it showed why)
  int testListItems = 0;        // entries of the test list
  bool anyTestChecked = true;   // at least one of them ticked
  bool dieRemapUnsaved = false;
  int preformatItem = 1;        // the preformat radio group's item
  std::function<bool()> serialEditsOk;    // the serial edits taken and checked (shows its own message)
  std::function<void()> updateUI2Struct;  // the controls into the settings
  std::function<bool()> cmdOpBinOk, ldpcBinOk, opalBinOk;  // the OPAL check shows its own message
  std::function<void()> checkGdpBin;
  std::function<bool()> readSortIni;
  std::function<bool(uint8_t& flags)> paraMatch;
  std::function<bool(IniText file, const std::string& section)> sectionExists;
  std::function<void()> readTmc, readDram;
  std::function<bool()> calcCapacity;  // the capacity planner; false refuses (it showed why)
  std::function<void()> setNandClass;
  std::function<bool()> roomForRun;  // the run's folders are the station's alone, its daily log's lock to be had, and hold what it writes; false refuses
  std::function<bool()> preCheckPorts;       // false refuses (it showed why)
  std::function<bool()> checkBeforeExecute;  // false refuses (it showed why)
};

// The real file checks and readers of the layers below; the window adds
// its controls.
StartEnv DefaultStartEnv();

// Runs START's checks; true when the run may start. Changes the settings
// as START does (preformat flags, erase-all with inherited bad blocks).
bool RunStartChecks(StartEnv& env);

// The HSPD capacity limit of the selected part's cell type (1 to 3); none
// for other types, whose check is skipped.
bool HspdThreshold(float dieCapacity, uint8_t cellType, int& threshold);

// What START does with one taking-part port before the run.
struct PortPreCheckOps {
  std::function<uint8_t(int port)> systemMode;      // 1 system firmware, 2 IDENTIFY failed, 0 other
  std::function<bool(int port)> hasDataPartition;   // an NTFS (data) partition on the drive
  std::function<bool(int port)> removePartitions;   // unmount and wipe the partition table, once
  std::function<bool(int port)> zeroFirstSectors;   // 8 sectors of zeros at LBA 0
  uint32_t retryWaitMs = 1500;
  int removeAttempts = 5;
};

// 1 to go on, 0 to refuse (message shown). Marks a port whose IDENTIFY
// failed (state 6). Writes to no drive: the ports whose data partition is
// to be removed (EnDeleteVolumeBeforeMP) go to `volumesToRemove`, removed by
// RemoveVolumes once the run's serial counters are saved, so a START
// refused before that has touched no drive.
int PortPreCheck(const std::vector<int>& ports, const PortPreCheckOps& ops, std::vector<int>& volumesToRemove);

// Removes the data partitions of `ports` as DelVolumeMode says (the table
// wiped until the partition is gone, or 8 sectors of zeros, which sets
// `rescanDue`). Empty when done, else the refusal's text, which names the
// ports whose volumes were already removed.
std::string RemoveVolumes(const std::vector<int>& ports, const PortPreCheckOps& ops, bool& rescanDue);

// The firmware-file and defect-ratio check. With show, the first finding
// is shown and ends the check; without, every finding is listed.
struct BeforeExecuteResult {
  bool ok = true;
  std::vector<std::string> errors;
  uint64_t firmwareSizeKB = 0;
};
BeforeExecuteResult CheckBeforeExecute(bool show, const std::filesystem::path& firmware,
                                       const std::function<void()>& checkFirmware);

