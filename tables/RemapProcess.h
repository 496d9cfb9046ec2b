#pragma once
// One drive's bad-block list turned into the complete set of table pages in
// the port's work buffer: record vectors and super-block summaries, remap
// allocation, ratio and capacity checks, the generators, the remap-table
// read-back, and the copy into place. Also the two helpers the preformat runs
// just before it: the list from a file and the dump of the list as received.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/LocalTime.h"
#include "tables/RatioChecks.h"
#include "tables/RemapAllocation.h"
#include "tables/TableGenerators.h"

namespace tables {

struct RemapRunSettings {
  TableSettings table;
  RemapPolicy policy;
  RatioCheckSettings checks;
  bool dumpPftFile = false;             // [RDSetting] DumpPftFile: per-port process logs
  std::filesystem::path programFolder;  // the logs go to its "log" folder
};

// The port record's fields that the run reads (first group) and writes.
struct RemapPortState {
  int port = 0;
  std::string driveSN;
  uint16_t loaderBlock[2] = {0xFFFF, 0xFFFF};
  uint16_t hspdBound = 0;

  PortTableFigures figures;  // wScanBlockUnit, wHSPD_BLK_Qnty_Count, ...
  RatioResults ratio;        // DefectBBCount, dwModuleBad, criterion, dwUserUnAvaiBlk
  // Why the port's log could not be made (the file and the reason): the run
  // stopped before anything was built. Empty when it was, or none was asked for.
  std::string logFailure;
};

// The port's buffers: the record list (zero-ended 32-bit records; the
// failure log once the vectors are built), the work buffer, the 512-byte
// work sector (the defect-ratio record) and the 2 KB virtual-plane map.
struct RemapBuffers {
  std::span<uint8_t> recordList;
  std::span<uint8_t> workBuf;
  std::span<uint8_t> workSector;
  std::span<uint8_t> workBuf2K;
};

// True when the tables were built, checked and copied into the work buffer.
// `sink` receives the log lines (the logger when null). Once the checks ran,
// the port's DefectBBCount and dwModuleBad and the early-bad limit are
// stored (StoreRemapCounts).
bool RemapProcess(const RemapRunSettings& run, RemapPortState& port, const RemapBuffers& buffers,
                  TableLogSink* sink = nullptr);

// "<prefix>_<port>_<serial>_MMDDhhmm.log" in the log folder of the program
// folder; the serial number is reduced to safe file-name characters.
std::filesystem::path PortLogPath(const std::filesystem::path& programFolder, const char* prefix, int port,
                                  std::string_view serial, const platform::LocalTime& at);

// Replaces the record list by the hexadecimal records of TZ_DEF_LIST.log in
// the program folder, as many as the buffer holds with a zero word after
// them (the first page is cleared first). False (with the failure kept in the log) when the file
// cannot be read: a run must then stop rather than build the tables of a
// drive without bad blocks.
bool LoadDefListFromFile(const std::filesystem::path& programFolder, std::span<uint8_t> recordList,
                         uint32_t pageSize, const TableLog& log);

// Writes the list as received to the ERA_, RDT_, L2E_ or FAC_ log chosen by
// the preformat flags; does nothing without DumpPftFile.
void DumpOriginalGDPList(const RemapRunSettings& run, const RemapPortState& port,
                         std::span<const uint8_t> recordList, uint8_t preformatFlags, TableLogSink* sink = nullptr);

// The run settings from the selected flash part and the settings record.
RemapRunSettings RemapRunSettingsOfSelectedPart();
// The early-ratio bad-block limit of the last check, for the port panels
// (the limit minus a port's DefectBBCount is its free-block count).
extern std::atomic<uint16_t> wEarlyBadLimit;

// Stores DefectBBCount and dwModuleBad of the port in the settings record,
// and the criterion as the early-bad limit.
void StoreRemapCounts(int port, const RatioResults& results);

}  // namespace tables
