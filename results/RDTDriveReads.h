#pragma once
// The two reads of the RDT detail window that talk to the drive themselves:
// the flash IDs of every die and the sorting firmware's UART log pages. Both
// run on a worker; the window shows what they return.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Notice.h"
#include "results/RDTReadout.h"

// The flash-ID rows, LUN outer, bank, channel innermost; the first failed
// read ends the walk (`complete` false) and keeps the rows read so far.
struct FlashIdWalk {
  std::vector<RdtRow> rows;
  bool complete = true;
};
FlashIdWalk ReadFlashIdRows(uint8_t port);

// The die whose UART log pages are read (LUN 0).
struct UartLogDie {
  uint8_t channel = 0, bank = 0;
  uint16_t block = 0;
};
// The three edits checked against the part: each an integer below the
// channels, the banks, the blocks per die. Nothing, with the operator's
// message in `error` naming the edit, otherwise.
std::optional<UartLogDie> ParseUartLogDie(const std::string& ch, const std::string& bank, const std::string& block,
                                          std::string& error);

struct UartLogResult {
  platform::Notices notices;  // one per failed page command, and a folder failure
  std::vector<std::filesystem::path> files;
};
// Reads pages 128 up to the pages per block of the die and saves each good
// one under `reportDir`/SORTFWUartLog/; a failed or bad status ends the walk.
UartLogResult SaveUartLog(uint8_t port, const UartLogDie& die, const std::string& reportDir);
