// The bus interface, flash interface and DRAM tests.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <string>

#include "QVLib/channel/AccessLog.h"
#include "QVLib/procedures/Diagnostics.h"
#include "QVLib/procedures/GdpExec.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/PortWait.h"
#include "QVLib/channel/VendorCmd.h"
#include "QVLib/channel/VendorEncoders.h"
#include "base/Logger.h"
#include "platform/ProgramFolder.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"

namespace {

constexpr int kBufferRounds = 10;
constexpr uint16_t kBufferStart = 0x1000;
constexpr int kLdpcParameters = 10;
constexpr uint16_t kDiagParameter = 602;
constexpr size_t kPatternBytes = 16384;
constexpr uint32_t kPatternSectors = kPatternBytes / SECTOR_SIZE;
constexpr int kPatternPollFailures = 60;
constexpr uint8_t kPatternMode = 3;
constexpr int kMinDqsWindow = 8;
const std::string kRule(97, '=');

// Guards the two arrays below. It isn't recursive, so no function may call PortDqsDelays while
// holding it.
std::mutex dqsMutex;
std::array<uint32_t, 4> dqsDelays[MAX_PORT_NUM];
// Says whether the port's entry in dqsDelays counts. All start false, so the settings are used
// until a sweep succeeds.
bool dqsSwept[MAX_PORT_NUM];

uint16_t WordAt(const uint8_t* buffer, uint32_t i) { return GetLE16(buffer + 2 * i); }

// Each word is one more than the word before it and wraps at 16 bits. VA_TST_ReadBuffer rebuilds
// the same values from `start`, so the two must change together.
void FillPattern(uint8_t* buffer, uint16_t start) {
  for (uint32_t i = 0; i < TST_BUFFER_WORDS; ++i) PutLE16(buffer + 2 * i, static_cast<uint16_t>(start + i));
}

// ---- flash interface ----

void ReadErrorLogInto(uint8_t port, uint8_t* result) {
  if (!VA_GetErrorLog(port, result)) MptDbgPrint("Get Error Log Fail ! \n");
}

// One diagnostic step: true passed; else the error byte is set.
bool DiagStep(uint8_t port, uint8_t type, uint16_t parameter, uint8_t option, uint8_t failError, uint8_t* result,
              uint8_t* error, uint8_t* errCB) {
  // Result 2 means that the command failed, so there is no drive verdict and no log is read.
  // Result 0 is a real test failure, and the drive's error log then replaces the contents of
  // `result`.
  const int r = VA_FlashDiagnostic(port, type, parameter, option, errCB);
  if (r == 1) return true;
  if (r == 2) {
    *error = FIT_COMMAND_FAILED;
    return false;
  }
  *error = failError;
  ReadErrorLogInto(port, result);
  return false;
}

// Ten distinct even parameters from 256 to 1790.
std::array<uint16_t, kLdpcParameters> LdpcParameters(uint8_t port) {
  // The port number is part of the seed, so ports that start in the same second draw different
  // sequences.
  std::mt19937 random(static_cast<uint32_t>(port + std::time(nullptr)));
  std::array<uint16_t, kLdpcParameters> p{};
  for (;;) {
    for (auto& v : p) {
      // Gives 256 to 1791; an odd value is lowered by one, so 1791 becomes 1790 and 257 becomes
      // 256.
      v = static_cast<uint16_t>(random() % 1536 + 256);
      if (v & 1) --v;
    }
    // Sorting a copy puts equal values side by side and leaves the drawn order alone. One
    // duplicate throws away all ten and draws again.
    auto sorted = p;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) return p;
  }
}

bool LdpcStep(uint8_t port, uint8_t option, uint8_t* error, uint8_t* errCB) {
  // One passing parameter is enough. The step fails only when all ten fail, or at once when a
  // command fails.
  for (uint16_t parameter : LdpcParameters(port)) {
    const int r = VA_FlashDiagnostic(port, DIAG_LDPC_ENGINE, parameter, option, errCB);
    if (r == 1) return true;
    if (r == 2) {
      *error = FIT_COMMAND_FAILED;
      return false;
    }
  }
  *error = FIT_LDPC_ENGINE;
  return false;
}

// The DQS result: windows at least 8 wide, then the port's delays. False
// when a window is too narrow.
bool ApplyDqsSweep(uint8_t port, const uint8_t* r) {
  MptDbgPrint("Nand Interface: 0x%02X\n", r[0]);
  for (int c = 0; c < 4; ++c) MptDbgPrint("CH%d Best DQSI : 0x%02X\n", c, r[1 + c]);
  for (int c = 0; c < 4; ++c) MptDbgPrint("CH%d Best DQSO : 0x%02X\n", c, r[5 + c]);
  for (int c = 0; c < 4; ++c) MptDbgPrint("CH%d Safe DQSI : 0x%02X ~ 0x%02X\n", c, r[9 + 2 * c], r[10 + 2 * c]);
  MptDbgPrint("CH0 Safe DQSO : 0x%02X ~ 0x%02X\n", r[17], r[18]);
  // Eight low and high pairs from byte 9 to byte 24, the four DQSI windows first. 0x10 to 0x18 is
  // 8 wide and passes; 0x10 to 0x17 is 7 and fails. The subtraction is done in int, so a reversed
  // pair is negative and fails too.
  for (int w = 0; w < 8; ++w)
    if (int{r[10 + 2 * w]} - int{r[9 + 2 * w]} < kMinDqsWindow) return false;
  // Must come before the lock below, since this call takes the same mutex. Nothing has been stored
  // up to here, so a window that is too narrow leaves the port's earlier delays as they were.
  std::array<uint32_t, 4> delays = PortDqsDelays(port);
  for (int c = 0; c < 4; ++c) {
    // DQSI goes into the low byte and DQSO into the high byte; the two middle bytes stay.
    // 0x11223344 with DQSI 0x20 and DQSO 0x30 becomes 0x30223320.
    delays[c] = (delays[c] & 0x00FFFF00u) | r[1 + c] | uint32_t{r[5 + c]} << 24;
    MptDbgPrint("dnphy_io_delay[%d] : 0x%08X\n", c, delays[c]);
  }
  std::lock_guard lock(dqsMutex);
  dqsDelays[port] = delays;
  dqsSwept[port] = true;
  return true;
}

bool LoadPattern(uint8_t* pattern) {
  // Cleared before the read, so a file shorter than 16 KB is padded with zeros. A file that can't
  // be opened fails the step before anything is sent to the drive.
  std::memset(pattern, 0, kPatternBytes);
  const auto path = platform::ProgramFolder() / "DAT" / "Pattern.bin";
  FILE* file = std::fopen(path.string().c_str(), "rb");
  if (!file) {
    MptDbgPrint("Read File fail \n");
    return false;
  }
  const size_t got = std::fread(pattern, 1, kPatternBytes, file);
  (void)got;  // a shorter file leaves the rest zero
  std::fclose(file);
  return true;
}

// Sleeps, then polls the status every second until it is not busy. False
// after a status without its mark, more than 60 failed reads, or a stop.
bool PollPatternLoop(uint8_t port) {
  if (!PortSleepMs(port, 1000)) return false;
  // Counts failed reads over the whole wait; a good read in between doesn't set it back. Busy
  // replies don't count.
  int failures = 0;
  for (;;) {
    const GdpReturn reply = VA_GDP_GetReturn(port);
    if (reply.result == GDP_RETURN_OK && reply.status != GDP_STATUS_BUSY) return true;
    if (reply.result == GDP_RETURN_NO_MARK) {
      LogPosition(kProcSource, "VP_PROC_FlashInterfaceTest", __LINE__, reply.result);
      MptDbgPrint("%s\tFail 2\n", kRule.c_str());
      return false;
    }
    if (reply.result != GDP_RETURN_OK && ++failures > kPatternPollFailures) {
      LogPosition(kProcSource, "VP_PROC_FlashInterfaceTest", __LINE__, reply.result);
      MptDbgPrint("%s\tFail 3\n", kRule.c_str());
      return false;
    }
    if (!PortSleepMs(port, 1000)) return false;
  }
}

struct PatternTotals {
  uint32_t loops = 0, totalBits = 0, totalCount = 0, maxBits = 0;
  uint8_t maxCh = 0, maxBank = 0;
};

// The result is a row of 32-bit words: word 0 the loops, words 1 to 32 the error bits and words 33
// to 64 the error counts, 8 for each channel. Channel 2, bank 3 has its bits in word 20 and its
// count in word 52.
PatternTotals SumPatternResult(const uint8_t* result) {
  PatternTotals t;
  t.loops = GetLE32(result);
  const int channels = std::min<int>(AP_Flash.bMPChannel, 4), banks = std::min<int>(AP_Flash.bMPBank, 8);
  bool first = true;
  for (int ch = 0; ch < channels; ++ch) {
    for (int bank = 0; bank < banks; ++bank) {
      const uint32_t bits = GetLE32(result + 4 * (1 + ch * 8 + bank));
      const uint32_t count = GetLE32(result + 4 * (33 + ch * 8 + bank));
      t.totalBits += bits;
      t.totalCount += count;
      // The first CE is always taken, and after that only a larger value, so of equal CEs the
      // earliest is kept.
      if (first || bits > t.maxBits) {
        first = false;
        t.maxBits = bits;
        t.maxCh = static_cast<uint8_t>(ch);
        t.maxBank = static_cast<uint8_t>(bank);
      }
      MptDbgPrint("dwErrorBitCnt[%d][%d] = %d  \n", ch, bank, bits);
      MptDbgPrint("dwErrCnt[%d][%d] = %d\t\n", ch, bank, count);
    }
  }
  return t;
}

void LogTotals(const PatternTotals& t) {
  for (int i = 0; i < 2; ++i) {
    MptDbgPrint("dwMaxLoop = %d  \n", t.loops);
    MptDbgPrint("dwTotalErrorBit = %d  \n", t.totalBits);
    MptDbgPrint("dwTotalErrorCnt = %d  \n", t.totalCount);
    MptDbgPrint("%s\t\n", kRule.c_str());
  }
}

// The failure summary the worker keeps: loops, per-CE words, totals and
// the worst CE.
void WritePatternSummary(uint8_t* result, const PatternTotals& t) {
  uint8_t perCe[4 * 64];
  // Put aside first, because the next line clears the first 276 bytes of the same buffer, per-CE
  // words included.
  std::memcpy(perCe, result + 4, sizeof perCe);
  std::memset(result, 0, 276);
  PutLE32(result, t.loops);
  std::memcpy(result + 4, perCe, sizeof perCe);
  // The totals follow the 65 words of the drive's result: bits at byte 260 and count at 264. The
  // worst CE follows at 270 to 275, with its 32-bit value not on a word boundary.
  PutLE32(result + 4 * 65, t.totalBits);
  PutLE32(result + 4 * 66, t.totalCount);
  PutLE16(result + 268, 0);
  PutLE32(result + 270, t.maxBits);
  result[274] = t.maxCh;
  result[275] = t.maxBank;
}

// A start that was refused counts as a failed loop: there is no result to judge.
bool PatternLoopStep(uint8_t port, uint8_t* result) {
  MptDbgPrint("######### Sweep_start_BtnClick \n");
  uint8_t pattern[kPatternBytes];
  if (!LoadPattern(pattern)) return false;
  const uint32_t loops = AP_INIState.dwNandSweepLoop;
  MptDbgPrint("==============>\tpg %d, Loop %d \n", 0, loops);
  // After a start or a poll that failed, the totals below are summed from these zeros and not from
  // what an earlier step left in the buffer.
  std::memset(result, 0, SECTOR_SIZE);
  // The poll runs only when the start was accepted, and the result is fetched only after the poll
  // saw the loop end.
  bool ok = VC_GDP_InterfacePatternTest(port, AP_INIState.dwNandSweepBLK, 0, loops, kPatternMode, pattern,
                                        kPatternSectors) == 1 &&
            PollPatternLoop(port);
  if (ok) {
    ok = VC_GDP_GetInterfaceTestResult(port, result) == 1;
    MptDbgPrint("%s\tFail 1\n", kRule.c_str());
  }
  const PatternTotals totals = SumPatternResult(result);
  LogTotals(totals);
  // The threshold applies to the error bits of all CEs together, and a sum equal to it still
  // passes. Zero totals don't help when `ok` is false.
  if (ok && totals.totalBits <= AP_INIState.ucNandSweepThreshold) return true;
  WritePatternSummary(result, totals);
  return false;
}

}  // namespace

// ---- controller test buffer ----

bool VA_TST_WriteBuffer(uint8_t port, uint8_t* buffer, uint8_t mode, uint16_t start) {
  FillPattern(buffer, start);
  if (VC_TST_WriteBuffer(port, mode, TST_BUFFER_ADDRESS, buffer, TST_BUFFER_SECTORS) == 1) return true;
  MptDbgPrint("FAILED(VC_TST_WriteBuffer)\r\n");
  return false;
}

bool VA_TST_ReadBuffer(uint8_t port, uint8_t* buffer, uint8_t mode, uint16_t start) {
  // The same buffer still holds the pattern just written. Without this clearing, a read that
  // brought no data would compare as correct.
  std::memset(buffer, 0, TST_BUFFER_BYTES);
  if (VC_TST_ReadBuffer(port, mode, TST_BUFFER_ADDRESS, buffer, TST_BUFFER_SECTORS) != 1) return false;
  // The first 512 words, 1,024 bytes, aren't compared; the other 15,872 are.
  for (uint32_t i = TST_BUFFER_FIRST_COMPARED_WORD; i < TST_BUFFER_WORDS; ++i)
    if (WordAt(buffer, i) != static_cast<uint16_t>(start + i)) return false;
  return true;
}

bool VA_TST_BufferTest(uint8_t port, uint8_t* buffer, uint8_t mode) {
  for (int r = 0; r < kBufferRounds; ++r) {
    // The start moves by 11 each round, from 0x1000 to 0x1063 in the tenth. Data left over from
    // the round before therefore doesn't match.
    const auto start = static_cast<uint16_t>(kBufferStart + 11 * r);
    if (!VA_TST_WriteBuffer(port, buffer, mode, start) || !VA_TST_ReadBuffer(port, buffer, mode, start)) return false;
  }
  return true;
}

bool VP_PROC_BusInterfaceTest(uint8_t port, uint8_t* buffer) {
  MptDbgPrint("######### - Port[%d]VP PROC_BusInterfaceTest\n", port);
  // Mode 1 is tried only when all rounds of mode 0 passed.
  return VA_TST_BufferTest(port, buffer, 0) && VA_TST_BufferTest(port, buffer, 1);
}

// ---- flash interface ----

int VA_FlashDiagnostic(uint8_t port, uint8_t type, uint16_t parameter, uint8_t option, uint8_t* errCB) {
  uint8_t code = 0xFF;
  if (VC_GDP_FlashDiagnostic(port, type, parameter, option, &code) != 1) {
    MptDbgPrint("CMD FAILED(VA_FlashDiagnostic)\r\n");
    return 2;
  }
  // Written only when the command worked; after a failed command the caller still has its earlier
  // value.
  if (errCB) *errCB = code;
  if (code == 0xFF) {
    MptDbgPrint("(VA_FlashDiagnostic) TYPE:%d PASS\n", type);
    return 1;
  }
  MptDbgPrint("(VA_FlashDiagnostic) TYPE:%d FAIL ErrCB:0x%X\n", type, code);
  return 0;
}

std::array<uint32_t, 4> PortDqsDelays(uint8_t port) {
  std::lock_guard lock(dqsMutex);
  if (port < MAX_PORT_NUM && dqsSwept[port]) return dqsDelays[port];
  // A port without a sweep, or with a number out of range, gets the delays from the settings.
  std::array<uint32_t, 4> tmc{};
  for (int c = 0; c < 4; ++c) tmc[c] = AP_FwSet.timing_setting_after_setfeature.dnphy_io_delay[c];
  return tmc;
}

void ResetPortDqsDelays(uint8_t port) {
  std::lock_guard lock(dqsMutex);
  // Clearing the flag is enough: the old delays stay in the array but are no longer returned.
  if (port < MAX_PORT_NUM) dqsSwept[port] = false;
}

// Runs the enabled steps in order and ends at the first failure: sector buffer, NAND reset, data
// path, LDPC engine, DQS sweep, pattern loop. The steps share `result`, so it holds what the last
// step that wrote to it left there.
bool VP_PROC_FlashInterfaceTest(uint8_t port, uint8_t* result, uint8_t* error, uint8_t* errCB) {
  uint8_t scratchError = 0, scratchCB = 0;
  // The steps write through both pointers without checking them, so a null one is replaced by a
  // local byte first.
  if (!error) error = &scratchError;
  if (!errCB) errCB = &scratchCB;
  *error = FIT_OK;
  MptDbgPrint("######### - Port[%d]VP PROC_FlashInterfaceTest ErrCB(0x%08Xh)\n", port, *errCB);
  if (port >= MAX_PORT_NUM || !result) return false;
  uint8_t option = 0;
  if (AP_INIState.bCheckSectorBuf &&
      !DiagStep(port, DIAG_SECTOR_BUFFER, kDiagParameter, option, FIT_SECTOR_BUFFER, result, error, errCB))
    return false;
  if (AP_INIState.bCheckNandReset &&
      !DiagStep(port, DIAG_NAND_RESET, kDiagParameter, option, FIT_NAND_RESET, result, error, errCB))
    return false;
  if (AP_INIState.bCheckDataPath) {
    ReadErrorLogInto(port, result);
    // This value stays in `option` for the LDPC step below, which gets 0 when the data path check
    // is off.
    option = AP_INIState.ucFlashTestDataPathThreshold;
    if (!DiagStep(port, DIAG_DATA_PATH, 0, option, FIT_DATA_PATH, result, error, errCB)) return false;
  }
  if (AP_INIState.bCheckECCEngine && !LdpcStep(port, option, error, errCB)) return false;
  if (!AP_INIState.bEnNandSweep) return true;
  if (AP_INIState.bEnNandSweepMP && AP_INIState.bToolMode == 1) {
    uint8_t status = 0;
    // The port's delays change only when the sweep returned 1 and its windows were wide enough.
    if (VA_GDP_NandSweep(port, result, &status, 1, 0) == 1 && !ApplyDqsSweep(port, result)) return false;
  }
  if (PatternLoopStep(port, result)) return true;
  *error = FIT_PATTERN_LOOP;
  return false;
}

// ---- DRAM ----

bool BuildDramInitBlock(uint8_t sector[SECTOR_SIZE]) {
  const AP_INIState_t& s = AP_INIState;
  // Checked before the sector is touched; the division further down needs a ratio other than 0.
  if (s.bDRAM_DM_RATIO == 0) {
    MptDbgPrint("DRAM_DM_RATIO is 0: the DRAM clock ratio has no value\n");
    return false;
  }
  std::memset(sector, 0, SECTOR_SIZE);
  const uint8_t head[] = {s.bDramProfile,     s.bDRAM_LPD_TYPE, s.bDRAM_BURST_TYPE, s.bDRAM_ENV_TYPE, s.bDRAM_DM_RATIO,
                          s.bDRAM_SYNC_TYPE,  s.bDRAM_DEN_SIZE, s.bDRAM_DQ_WIDTH,   s.bDRAM_CSB_NUM,  s.bDRAM_INIT_TIME,
                          s.bDRAM_ODT_SET,    s.bDRAM_RTT_SET,  s.bDRAM_ODI_SET};
  // The 13 single-byte settings take bytes 0 to 12, so the order of the list above is the layout
  // the drive receives. Three 32-bit values follow at 13, 17 and 21, low byte first, and the rest
  // stays 0.
  std::memcpy(sector, head, sizeof head);
  PutLE32(sector + 13, s.dwDRAM_PARA_TYPE);
  PutLE32(sector + 17, s.dwDRAM_MCLK_FREQ);
  // Whole-number division: 1600 with a ratio of 4 gives 400, and a remainder is dropped.
  PutLE32(sector + 21, s.dwDRAM_MCLK_FREQ / s.bDRAM_DM_RATIO);
  return true;
}

bool VA_InitDram(uint8_t port, uint8_t* sector) { return VC_GDP_InitDram(port, sector) == 1; }

bool VA_DramDiagnostic(uint8_t port, uint8_t* buffer) { return VC_GDP_DramDiagnostic(port, buffer, 1) == 1; }

bool VP_PROC_DramInterfaceTest(uint8_t port, uint8_t* result, uint8_t* error) {
  MptDbgPrint("######### - [%d]VP PROC_DramInterfaceTest\n", port);
  if (error) *error = 0;
  uint8_t init[SECTOR_SIZE];
  // A sector that couldn't be built stops the test before any command goes to the drive.
  if (!BuildDramInitBlock(init) || !VA_InitDram(port, init)) {
    MptDbgPrint("FAILED(VA_InitDram)\r\n");
    return false;
  }
  // Two seconds between the initialisation and the diagnostic, which works on the DRAM just set
  // up.
  PortSleepMs(port, 2000);
  if (!VA_DramDiagnostic(port, result)) {
    MptDbgPrint("FAILED(VA DramDiagnostic)\r\n");
    MptDbgPrint("Dram Diagnostic Fail! \n");
    return false;
  }
  MptDbgPrint("Dram Diagnostic OK! \n");
  return true;
}
