#pragma once
// The device work of the flash auto-detect on one port: the partition
// guard, the GDP loads, the straps, the controller revision, the flash
// parameter page and the flash-module report. It runs on a worker with the
// port's records bound (the default timing it reads goes into them) and
// ends early at the port's stop.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "run/engineering/FlashDetect.h"
#include "tables/FlashParamPage.h"

enum class FlashProbeEnd {
  Completed,        // the report was read
  NtfsPartition,    // the drive carries an NTFS partition: nothing sent
  LoadGdpFailed,
  JumpFailed,
  ParamPageFailed,  // the part number is cleared
  ModuleReadFailed,
  Stopped,
};

struct FlashProbeInput {
  uint8_t port = 0;
  bool skipPartitionCheck = false;             // EnNoCheckPartition
  std::filesystem::path paramDump;             // where FlashParam.raw goes
  std::atomic<int>* progress = nullptr;        // 0-100, may be null
};

struct FlashProbeResult {
  FlashProbeEnd end = FlashProbeEnd::Stopped;
  bool strapsRead = false;
  StrapBits straps;
  bool pageRead = false;  // the parameter page was read: `model` is the part number
  FlashParamModel model;
  std::vector<uint8_t> report;  // the report's 512 bytes once read
};

// Steps from the partition guard to the flash-module report.
FlashProbeResult ProbeFlashDrive(const FlashProbeInput& input);
// The last GDP load, with the drive's lists in the settings.
bool LoadDetectGdp(uint8_t port);
