/*
 * Runs the drive's long jobs in two phases: a command usually starts one, then the status read is
 * repeated until the answer is no longer busy. The start-and-poll functions go through
 * StartAndPoll, which hands a GdpPollRule to PollStatus; those with a result to fetch ask for it
 * only after that succeeded. A non-busy status means the job ended, not that it passed, so the
 * verdict lies in the status value. The remaining functions send a single read and turn its return
 * code into a bool.
 */
#include "QVLib/procedures/GdpExec.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "QVLib/channel/AccessLog.h"
#include "QVLib/channel/PortWait.h"
#include "QVLib/channel/VendorCmd.h"
#include "QVLib/channel/VendorEncoders.h"
#include "base/FileHelpers.h"
#include "base/Logger.h"
#include "platform/Clock.h"
#include "platform/ProgramFolder.h"

namespace {

// Atomic because a poll may read it while another thread sets it; it is loaded afresh on each
// check, so a change reaches a running poll.
std::atomic<uint32_t> unsupervisedBusyLimitMs{GDP_UNSUPERVISED_BUSY_LIMIT_MS};

// With 30 tolerated failures the 31st failed read ends the poll, so a drive that fails every read
// costs about 30 intervals of 1000 ms.
constexpr GdpPollRule kExecProgRule{30, 1000, 30, false};  // loop from the wait flag
constexpr GdpPollRule kLongTestRule{30, 3000, -1, true};
constexpr GdpPollRule kScanRsltBlkRule{100, 1000, 60, true};
constexpr GdpPollRule kNandSweepRule{1000, 1000, 60, false};
// No first wait: no command goes out ahead of this poll, so the status is asked for at once.
constexpr GdpPollRule kSortStatusRule{0, 3000, 60, false};

// Changes a copy, so the shared constant stays as it is; the loop value written in a rule passed
// through here has no effect.
GdpPollRule WithLoop(GdpPollRule rule, uint8_t waitFlag) {
  rule.loop = waitFlag != 0;
  return rule;
}

// Polls the status read by `rule`; true when a non-busy status arrived (it
// is then in *status). A failed read leaves *status as it was.
bool PollStatus(uint8_t port, const GdpPollRule& rule, const char* function, uint8_t* status) {
  if (rule.firstWaitMs && !PortSleepMs(port, rule.firstWaitMs)) return false;
  // Decided once per call: where a stop is possible no time limit applies, otherwise the elapsed
  // time has to end the loop.
  const bool supervised = PortStop(port).stop_possible();
  const uint64_t started = platform::TickCountMs();
  int failures = 0;
  for (;;) {
    const GdpReturn reply = VA_GDP_GetReturn(port);
    if (reply.result == GDP_RETURN_OK) {
      // A busy answer is stored too, so after a false return *status may hold 0xAA.
      if (status) *status = reply.status;
      if (reply.status != GDP_STATUS_BUSY) return true;
    } else if (reply.result == GDP_RETURN_NO_MARK) {
      // A reply without its mark ends the poll whatever the tolerance.
      LogPosition(kAccessSource, function, __LINE__, reply.result);
      return false;
    } else if (rule.toleratedFailures < 0 || ++failures > rule.toleratedFailures) {
      // Failures add up over the whole poll; a busy answer between them does not reset the count.
      LogPosition(kAccessSource, function, __LINE__, reply.result);
      return false;
    }
    // The interval is waited even when loop is false, so a single poll that finds the drive busy
    // returns false only after it.
    if (!PortSleepMs(port, rule.intervalMs) || !rule.loop) return false;
    if (!supervised && platform::TickCountMs() - started > unsupervisedBusyLimitMs) {
      MptDbgPrint("%s: no result after %u ms of polling\n", function, unsupervisedBusyLimitMs.load());
      return false;
    }
  }
}

// Start command result 1, then the poll; the failure line on any failure.
bool StartAndPoll(uint8_t port, int started, const GdpPollRule& rule, const char* function, uint8_t* status,
                  const char* failureLine) {
  // A command that did not start is not polled, and *status then stays untouched.
  if (started == 1 && PollStatus(port, rule, function, status)) return true;
  if (failureLine) MptDbgPrint("%s", failureLine);
  return false;
}

// A number without a case gives 0, which VA_GDP_ExecProg takes as nothing sent, skipping both the
// poll and the failure line.
int StartProgram(uint8_t port, uint8_t program, uint8_t parameter, uint8_t searchType, uint8_t cbThreshold) {
  switch (program) {
    case GDP_PROG_SCAN_BAD_BLOCKS: return VC_GDP_Prog2(port, parameter);
    case GDP_PROG_3: return VC_GDP_Prog3(port, parameter);
    case GDP_PROG_ERASE_SPI: return VC_GDP_EraseSPI(port, parameter);
    case GDP_PROG_PRECHECK_CODE_BLOCKS: return VC_GDP_PreCheckCodeBlock(port, searchType, cbThreshold);
    // Two fields share the parameter byte, the top two bits and the low six: 0xC5 is sent as 3 and
    // 5.
    case GDP_PROG_7: return VC_GDP_Prog7(port, parameter >> 6, parameter & 0x3F);
    default: return 0;
  }
}

// Reads DAT\Pattern.bin (up to 32 KB) into the buffer; a missing file
// leaves the buffer as it is.
void LoadSweepPattern(uint8_t port, uint8_t* buffer) {
  const auto path = platform::ProgramFolder() / "DAT" / "Pattern.bin";
  MptDbgPrint("%s file\n", path.string().c_str());
  const uint64_t length = GetFileLength(path);
  FILE* file = std::fopen(path.string().c_str(), "rb");
  if (!file) {
    MptDbgPrint("Read File fail \n");
    return;
  }
  // The cap keeps a long file from overrunning the 32 KB buffer: 40000 bytes are cut to 32768,
  // while a 1000-byte file gives 1000.
  const size_t wanted = length < NAND_SWEEP_PATTERN_BYTES ? static_cast<size_t>(length) : NAND_SWEEP_PATTERN_BYTES;
  const size_t got = std::fread(buffer, 1, wanted, file);
  (void)got;  // a short read leaves the rest of the buffer as it was
  PortSleepMs(port, 200);
  std::fclose(file);
}

}  // namespace

void SetGdpUnsupervisedBusyLimitMs(uint32_t ms) { unsupervisedBusyLimitMs = ms; }

GdpReturn VA_GDP_GetReturn(uint8_t port) {
  GdpReturn reply;
  reply.result = VC_GDP_GetReturn(port, &reply.status, &reply.second);
  return reply;
}

bool VA_GDP_ExecProg(uint8_t port, uint8_t program, uint8_t parameter, uint8_t* status, uint8_t waitFlag,
                     uint8_t searchType, uint8_t cbThreshold) {
  const int started = StartProgram(port, program, parameter, searchType, cbThreshold);
  if (started == 0) return false;  // not a program of the image: nothing sent
  MptDbgPrint("VA_GDP_ExecProg : 0x%02x, nRet=0x%02x \n", program, started);
  return StartAndPoll(port, started, WithLoop(kExecProgRule, waitFlag), "VA_GDP_ExecProg", status,
                      "FAILED(VA_GDP_ExecProg)\r\n");
}

bool VA_GDP_CheckM26N28(uint8_t port, void* result, uint16_t block, uint8_t* status) {
  // The && keeps the result from being fetched before the poll has ended with a non-busy status.
  return StartAndPoll(port, VC_GDP_CheckM26N28(port, block), kLongTestRule, "VA_GDP_CheckM26N28", status, nullptr) &&
         VC_GDP_GetM26N28Result(port, result, 1) == 1;
}

bool VA_GDP_TestProgramTime(uint8_t port, void* result, uint8_t ch, uint8_t bank, uint16_t block, uint8_t* status) {
  return StartAndPoll(port, VC_GDP_TestProgramTime(port, ch, bank, block), kLongTestRule, "VA_GDP_TestProgramTime",
                      status, "FAILED(VA GDP_TestProgramTime)\r\n") &&
         VC_GDP_GetProgramTime(port, result, 1) == 1;
}

// Nothing is fetched after the power checks: the poll's bool becomes 1 or 0, and the drive's
// answer is in *status.
int VA_GDP_CheckPower_ProgramBlock(uint8_t port, void* /*unused*/, uint8_t ch, uint8_t bank, uint16_t block,
                                   uint8_t* status) {
  return StartAndPoll(port, VC_GDP_CheckPower_ProgramBlock(port, ch, bank, block), kLongTestRule,
                      "VA_GDP_CheckPower_ProgramBlock", status, "FAILED(GDP_CheckPower_ProgramBlock)\r\n");
}

int VA_GDP_CheckPower_ReadBlock(uint8_t port, void* /*unused*/, uint8_t ch, uint8_t bank, uint16_t block,
                                uint8_t* status) {
  return StartAndPoll(port, VC_GDP_CheckPower_ReadBlock(port, ch, bank, block), kLongTestRule,
                      "VA_GDP_CheckPower_ReadBlock", status, "FAILED(GDP_CheckPower_ReadBlock)\r\n");
}

bool VA_GDP_ScanRsltBlk(uint8_t port, void* result, uint8_t* status) {
  return StartAndPoll(port, VC_GDP_ScanResultBlk(port), kScanRsltBlkRule, "VA_GDP_ScanRsltBlk", status,
                      "FAILED(VA GDP_ScanRsltBlk)\r\n") &&
         VC_GDP_GetResultBlk(port, result, 1) == 1;
}

bool VA_GDP_TestRemapTable(uint8_t port, void* table, uint32_t sectors, uint8_t selector) {
  // The caller gets no status, so it is judged here: 0x1C means the poll worked but the test
  // failed, and other non-busy values pass.
  uint8_t status = 0;
  if (!StartAndPoll(port, VC_GDP_TestRemapTable(port, selector, table, sectors), kLongTestRule,
                    "VA_GDP_TestRemapTable", &status, "FAILED(VA_GDP_TestRemapTable)\r\n"))
    return false;
  return status != GDP_STATUS_REMAP_FAIL;
}

int VA_GDP_NandSweep(uint8_t port, void* buffer, uint8_t* status, uint8_t waitFlag, uint8_t parameter) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  LoadSweepPattern(port, bytes);
  // A failed upload is only logged; the sweep command is still sent.
  if (VC_TST_WriteBuffer(port, 0, NAND_SWEEP_PATTERN_ADDRESS, bytes, NAND_SWEEP_PATTERN_BYTES / SECTOR_SIZE) != 1)
    MptDbgPrint("NAND SWEEP FAILED(VC TST_WriteBuffer)\r\n");
  if (!StartAndPoll(port, VC_GDP_NandSweep(port, parameter, bytes), WithLoop(kNandSweepRule, waitFlag),
                    "VA_GDP_NandSweep", status, "FAILED(VA_GDP_NandSweep)\r\n"))
    return 0;
  // The buffer still holds the pattern when the result read fails: that is
  // no result.
  return VC_GDP_NandSweepResult(port, bytes) == 1 ? 1 : 0;
}

bool VA_RDT_SORT_STATUS(uint8_t port, void* buffer, uint8_t* status, uint8_t waitFlag) {
  // Passing 1 as the start result sends StartAndPoll straight to polling, as there is no start
  // command. With waitFlag 0 a busy drive gives false after one read.
  if (!StartAndPoll(port, 1, WithLoop(kSortStatusRule, waitFlag), "VA_RDT_SORT_STATUS", status,
                    "FAILED(VA_RDT SORT_STATUS)\r\n"))
    return false;
  return VC_RDT_SortStatus(port, 0, buffer) == 1;
}

bool VA_GetFlashParam(uint8_t port, void* sector, uint8_t parameter3, uint8_t parameter4) {
  return VC_GDP_GetFlashParam(port, parameter3, parameter4, sector) == 1;
}

bool VA_CheckVID(uint8_t port, void* sector, uint8_t ch, uint8_t bank) {
  return VC_GDP_CheckVID(port, ch, bank, sector) == 1;
}

bool VA_ReadFlashModule(uint8_t port, void* buffer, uint32_t sectors) {
  return VC_GDP_ReadFlashModule(port, buffer, sectors) == 1;
}

bool VA_GetCodeBlockResult(uint8_t port, void* buffer, uint32_t sectors) {
  return VC_GDP_GetCodeBlockResult(port, buffer, sectors) == 1;
}

bool VA_GetErrorLog(uint8_t port, void* buffer) {
  // Byte 0 is the record count, so a failed read that writes nothing leaves an empty log instead
  // of stale records.
  static_cast<uint8_t*>(buffer)[0] = 0;
  return VC_GDP_GetErrorLog(port, buffer, GDP_ERROR_LOG_SECTORS) == 1;
}

// The VP_PROC functions add a trace line with the zero-based port number, then return the plain
// read's result unchanged.
bool VP_PROC_GetFlashParam(uint8_t port, void* sector, uint8_t parameter3, uint8_t parameter4) {
  MptDbgPrint("######### - [%d]VP_PROC_GetFlashParam\n", port);
  return VA_GetFlashParam(port, sector, parameter3, parameter4);
}

bool VP_PROC_CheckVID(uint8_t port, void* sector, uint8_t ch, uint8_t bank) {
  MptDbgPrint("######### - [%d]VP_PROC_CheckVID\n", port);
  return VA_CheckVID(port, sector, ch, bank);
}

bool VP_PROC_ReadFlashModule(uint8_t port, void* sector) {
  MptDbgPrint("######### - [%d]VP_PROC_ReadFlashModule\n", port);
  return VA_ReadFlashModule(port, sector, 1);
}
