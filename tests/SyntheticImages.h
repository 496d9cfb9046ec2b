#pragma once
// The synthetic images the tests and the benchmarks give the tool: a system
// firmware of two code parts, a GDP image, and the LDPC, NAND memory and
// command/op tables, all made from a byte pattern here and nowhere else.
// Plain functions with no test framework, so the benchmarks use them too;
// the job fixture folder (tests/data/job) holds their bytes, and a test
// checks the stored files still equal what these functions make.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "QVLib/procedures/PagePlan.h"
#include "settings/ApIniState.h"
#include "settings/ApParam.h"
#include "settings/FwSet.h"
#include "settings/RDTParam.h"
#include "tables/FileChecks.h"
#include "tables/FwBin.h"

namespace synthetic {

inline constexpr uint32_t kImagePageBytes = 8192;  // the simulated parts' page
inline constexpr size_t kLdpcBytes = 4096;
inline constexpr size_t kNandMemBytes = 3000;

inline std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return bytes;
}

inline std::filesystem::path WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

inline void PutText(std::vector<uint8_t>& bytes, size_t at, const std::string& text) {
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

inline void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A system firmware bin of two code parts: 3 pages and 100 bytes (laid out
// in whole code blocks, so it spans 4 pages), then one page. Its header has
// the tag and the part table, the version text and customer ID lie where
// the file checks read them. With `systemPage` its first code page carries
// the system firmware's mark, so the download writes the drive's identity
// into it.
inline std::vector<uint8_t> SystemFirmware(bool systemPage) {
  const uint32_t part0 = 3 * kImagePageBytes + 100, part1 = kImagePageBytes;
  std::vector<uint8_t> bytes = Pattern(kFirstCodeOffset + 5 * kImagePageBytes, 3);
  std::fill(bytes.begin(), bytes.begin() + kFirstCodeOffset, 0);
  PutText(bytes, 0, std::string(kSysBinTag));
  bytes[kSysBinTag.size()] = 2;
  PutU32(bytes, 16, 0x100);
  PutU32(bytes, 20, part0);
  PutU32(bytes, 24, 0x200);
  PutU32(bytes, 28, part1);
  // The AA AA after part 0 lays it out in whole code blocks.
  bytes[kFirstCodeOffset + part0] = bytes[kFirstCodeOffset + part0 + 1] = 0xAA;
  if (systemPage) PutText(bytes, kFirstCodeOffset + 720, "TZSSD");
  PutText(bytes, kSysVersionOffset, "1SY001JOB000010101");
  PutU32(bytes, kCustomerIdOffset, 1);
  return bytes;
}

// A GDP image: its "GDP_" mark at 768 and a six-character version after it.
inline std::vector<uint8_t> GdpImage() {
  std::vector<uint8_t> bytes = Pattern(0x2000, 0x47);
  PutText(bytes, 768, "GDP_123456");
  return bytes;
}

// An LDPC table (`which` 1 or 2): its signature, then pattern bytes.
inline std::vector<uint8_t> LdpcTable(int which, uint8_t seed) {
  std::vector<uint8_t> bytes = Pattern(kLdpcBytes, seed);
  PutText(bytes, 0, "LDBK LDPC TABLE" + std::to_string(which));
  bytes[16] = 0;
  return bytes;
}

// A sorting firmware (SORT/SORT.bin): two pages and 300 bytes whose first
// page carries the sorting firmware's mark "RDT_S" at 768, its version text
// following the mark's "S".
inline std::vector<uint8_t> SortingFirmware() {
  std::vector<uint8_t> bytes = Pattern(2 * kImagePageBytes + 300, 5);
  std::fill(bytes.begin() + 768, bytes.begin() + 768 + 4 + 18, 0);
  PutText(bytes, 768, "RDT_SORT_SIM_01");
  return bytes;
}

// The code map the file checks read from a system firmware bin.
inline void UseCodeMapOf(const std::vector<uint8_t>& firmware) {
  const SysBinParse parse = ParseSysFwBin(firmware, {}, "firmware");
  SysBinCodeMap = {};
  std::copy(parse.info.parts.begin(), parse.info.parts.end(), SysBinCodeMap.begin());
  AP_FwSet.bCodeCount = static_cast<uint8_t>(parse.info.parts.size());
}

// The download's input files in `folder`, chosen as the file checks would
// choose them: the system firmware (no system page mark), the LDPC tables
// and the two NAND memory pages. Returns the firmware's bytes.
inline std::vector<uint8_t> UseDownloadFiles(const std::filesystem::path& folder) {
  std::vector<uint8_t> firmware = SystemFirmware(false);
  UseCodeMapOf(firmware);
  AP_Param.sFwBin = AP_Param.sSysBin = WriteBytes(folder / "fw.bin", firmware);
  SetSingleCodeFile(AP_Param.sFwBin);
  AP_Param.sLDPCBin1 = WriteBytes(folder / "ldpc1.bin", LdpcTable(1, 11));
  AP_Param.sLDPCBin2 = WriteBytes(folder / "ldpc2.bin", LdpcTable(2, 12));
  AP_Param.NandMENSDR = WriteBytes(folder / "sdr.bin", Pattern(kNandMemBytes, 13));
  AP_Param.NandMENDDR = WriteBytes(folder / "ddr.bin", Pattern(kNandMemBytes, 14));
  return firmware;
}

// The diagnostics the simulated GDP image runs on a four-channel part, with
// its DRAM profile and program-time blocks.
inline void UseDiagnosticSettings(AP_INIState_t& s) {
  s.bCheckSectorBuf = s.bCheckNandReset = s.bCheckDataPath = s.bCheckECCEngine = 1;
  s.bEnNandSweep = s.bEnNandSweepMP = 0;
  s.ucFlashTestDataPathThreshold = s.ucNandSweepThreshold = 0;
  s.dwNandSweepLoop = 1000;
  s.dwNandSweepBLK = 10;
  s.bDramProfile = 3;
  s.bDRAM_DM_RATIO = 2;
  s.dwDRAM_MCLK_FREQ = 800;
  s.dwDRAM_PARA_TYPE = 1;
  s.wAssignBLK = 0xFFFF;
  AP_RDT_Param.tProgThreshold = 200;
  AP_RDT_Param.ChecktproCount = 0;
  for (uint16_t i = 0; i < 10; ++i) AP_RDT_Param.TproBlock[i] = static_cast<uint16_t>(10 + i);
}

// The image files of the job fixture folder (tests/data/job), by their path
// in the folder: the names the file checks derive from its flash part
// (short name SY4C64, op command type 7, LDPC rate index 2, NPU 100 from
// TMC.ini) and the part code of its system firmware.
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> JobImageFiles() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
      {"GDP.bin", GdpImage()},
      {"SYS/AO#BB#2C.bin", SystemFirmware(true)},
      {"BIN/SY4C/nandmem_SY4C_sdr_page1.bin", Pattern(kNandMemBytes, 13)},
      {"BIN/SY4C/nandmem_SY4C_ddr_page2.bin", Pattern(kNandMemBytes, 14)},
      {"DAT/ldpc_rate1_page1.bin", LdpcTable(1, 11)},
      {"DAT/ldpc_rate1_page2.bin", LdpcTable(2, 12)},
      {"DAT/ldpc_rate3_page1.bin", LdpcTable(1, 21)},
      {"DAT/ldpc_rate3_page2.bin", LdpcTable(2, 22)},
  };
  uint8_t seed = 31;
  for (const char* table : {"sdr_cmd.bin", "sdr_op.bin", "ddr23_cmd.bin", "ddr23_op.bin", "cmd_sdr.map",
                            "cmd_ddr23.map", "op_map.map"})
    files.emplace_back(std::string("BIN/SY4C/007_100/SY4C_007_") + table, Pattern(512, seed++));
  return files;
}

// The images the sorting folder (tests/data/sort) adds to the job's.
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> SortImageFiles() {
  return {{"SORT/SORT.bin", SortingFirmware()}};
}

}  // namespace synthetic
