/*
 * Measures a drive's current while its blocks are erased, programmed and read, and counts the
 * readings above each step's threshold. VP_CheckPower looks for the board, takes the configured
 * block range on each channel and bank slot through CheckBlock, then stores the counts and writes
 * the text report. CheckRun carries one run's board path, report and counts, so ports checked at
 * the same time do not mix their readings. What the ports share has three locks: accessMutex for
 * the installed callbacks, boardMutex for the board's command sequences, resultMutex for the
 * stored counts.
 */
#include "QVLib/procedures/PowerCheck.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "QVLib/channel/AccessLog.h"
#include "base/ReportText.h"
#include "QVLib/procedures/GdpExec.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/PortWait.h"
#include "QVLib/channel/VendorEncoders.h"
#include "base/Logger.h"
#include "platform/AtomicFile.h"
#include "platform/ProgramFolder.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"

namespace {

constexpr uint8_t kArmCdb[3] = {0xC0, 0xCC, 0xCC};
constexpr uint8_t kReadCdb[3] = {0xC1, 0xA5, 0xB6};

std::mutex accessMutex;
PowerBoardAccess boardAccess;
// One board for the station: an arm and the read that follows it belong
// together, so one port's pair never interleaves with another's.
std::mutex boardMutex;
std::mutex resultMutex;
PowerCounts portResults[MAX_PORT_NUM];

// Returns a copy, so the callbacks run without accessMutex held and a SetPowerBoardAccess in the
// meantime cannot change them under the caller.
PowerBoardAccess Access() {
  std::lock_guard lock(accessMutex);
  return boardAccess;
}

// An empty path fails here before an opener is tried; a run whose FindCurrentMeter found nothing
// ends up in this case.
platform::OpenResult OpenBoard(const std::string& path) {
  const PowerBoardAccess access = Access();
  if (path.empty()) return {nullptr, ENOENT, "no power board"};
  return access.open ? access.open(path) : platform::OpenPassThrough(path);
}

// Nine zero bytes pad the head to the 12-byte command. Null data means no data phase, and `length`
// is then ignored.
bool SendBoard(platform::PassThrough& board, const uint8_t (&head)[3], uint8_t* data, uint32_t length) {
  uint8_t cdb[12] = {};
  std::memcpy(cdb, head, sizeof head);
  platform::ScsiCommand command;
  command.cdb = cdb;
  command.cdbLen = 12;
  command.dir = data ? platform::Direction::FromDevice : platform::Direction::None;
  command.data = data;
  command.len = data ? length : 0;
  command.timeoutSec = POWER_BOARD_TIMEOUT_SEC;
  const platform::PassThroughResult r = board.execute(command, {});
  return r.osError == 0 && r.status == platform::kStatusGood && r.hostStatus == platform::kHostOk;
}

// The values index kStepNames, CheckRun::thresholds and the last dimension of PowerCounts, so all
// of them must keep this order.
enum PowerStep { kProgram = 0, kRead = 1, kErase = 2 };
const char* const kStepNames[] = {"Program", "Read", "Erase"};

struct CheckRun {
  uint8_t port;
  std::string board;
  std::string text;
  PowerCounts counts{};
  uint16_t thresholds[3];

  // Arms the board, runs `step` and reads the board, all under the board's
  // lock; counts the reading. False when the step failed.
  template <typename Step>
  bool Measure(PowerStep kind, uint8_t ch, uint8_t bank, uint16_t block, Step step) {
    uint32_t value = 0;
    {
      // boardMutex is not recursive: CurrentMeterCommand and ReadCurrentMeter take no lock
      // themselves, and FindCurrentMeter, which does, must not be called from a step.
      std::lock_guard lock(boardMutex);
      CurrentMeterCommand(board);
      if (!step()) return false;
      value = ReadCurrentMeter(board);
    }
    AppendFormat(text, "CH%d,Bank%d  Block 0x%x, %s Value : %u \n", ch, bank, block, kStepNames[kind], value);
    // Strictly above: with a threshold of 300, a reading of 300 is not counted and 301 is. Without
    // a board the reading is POWER_NO_BOARD, which exceeds any lower threshold.
    if (thresholds[kind] < value) ++counts[ch][bank][kind];
    return true;
  }
};

bool EraseForPower(uint8_t port, uint8_t ch, uint8_t bank, uint16_t block) {
  if (VC_EraseBlock(port, ch, bank, block, 0, 0) == 1) return true;
  MptDbgPrint("Erase Fail Block wBlockNo=%d \n", block);
  return false;
}

// The unmeasured erase comes first because flash can only be programmed after an erase. The read
// then runs on the block just programmed, and the measured erase leaves the block empty again. The
// first failing step ends the block, and later steps add no reading.
void CheckBlock(CheckRun& run, uint8_t ch, uint8_t bank, uint16_t block) {
  const uint8_t port = run.port;
  uint8_t status = 0;
  if (!EraseForPower(port, ch, bank, block)) return;
  if (!run.Measure(kProgram, ch, bank, block, [&] {
        return VA_GDP_CheckPower_ProgramBlock(port, nullptr, ch, bank, block, &status) == 1;
      }))
    return;
  if (!run.Measure(kRead, ch, bank, block, [&] {
        return VA_GDP_CheckPower_ReadBlock(port, nullptr, ch, bank, block, &status) == 1;
      }))
    return;
  run.Measure(kErase, ch, bank, block, [&] { return EraseForPower(port, ch, bank, block); });
}

}  // namespace

void SetPowerBoardAccess(PowerBoardAccess access) {
  std::lock_guard lock(accessMutex);
  boardAccess = std::move(access);
}

// Full scale is 3300 mV over 4096 counts, rounded down: 2048 gives 1650 and 4095 gives 3299. The
// widening to 32 bits keeps the product from overflowing for any 16-bit count.
uint32_t AdcToMillivolts(uint16_t count) { return uint32_t{count} * 3300 / 4096; }

// From 500 mV on, the first channel decides: 1500 and 500 for `cMv` give 1000 * 12 / 10 = 1200,
// and `bMv` is not used. Below that, `aMv` only selects the branch: `bMv` 200 and `cMv` 100 give
// 727 - (120 + 17) = 590. Both branches compare before subtracting, since the unsigned result
// would otherwise wrap.
uint32_t PowerValue(uint32_t aMv, uint32_t bMv, uint32_t cMv) {
  if (aMv >= 500) return aMv >= cMv ? (aMv - cMv) * 12 / 10 : 0;
  const uint32_t subtracted = cMv * 12 / 10 + bMv * 85 / 1000;
  return subtracted < 727 ? 727 - subtracted : 0;
}

uint32_t PowerValueOfReply(const uint8_t* reply, size_t length) {
  // The last field read is the 16-bit value at offset 12, hence the minimum of 14 bytes.
  if (!reply || length < 14 || std::memcmp(reply, POWER_BOARD_SIGNATURE, sizeof POWER_BOARD_SIGNATURE) != 0) return 0;
  return PowerValue(AdcToMillivolts(GetLE16(reply + 4)), AdcToMillivolts(GetLE16(reply + 8)),
                    AdcToMillivolts(GetLE16(reply + 12)));
}

bool CurrentMeterCommand(const std::string& path) {
  platform::OpenResult opened = OpenBoard(path);
  return opened.device && SendBoard(*opened.device, kArmCdb, nullptr, 0);
}

// A board that cannot be opened gives POWER_NO_BOARD; a failed read or a reply without the
// signature gives 0.
uint32_t ReadCurrentMeter(const std::string& path) {
  platform::OpenResult opened = OpenBoard(path);
  if (!opened.device) return POWER_NO_BOARD;
  uint8_t reply[POWER_BOARD_REPLY_SIZE] = {};
  SendBoard(*opened.device, kReadCdb, nullptr, 0);
  if (!SendBoard(*opened.device, kReadCdb, reply, sizeof reply)) return 0;
  return PowerValueOfReply(reply, sizeof reply);
}

// Matching USB ids are not enough: the disk must also answer a read with the signature. The first
// that does wins, and `path` stays empty when none does.
int FindCurrentMeter(std::string& path) {
  path.clear();
  const PowerBoardAccess access = Access();
  if (!access.listDisks) return 0;
  for (const UsbDiskInfo& disk : access.listDisks()) {
    if (disk.vendorId != POWER_BOARD_VENDOR_ID || disk.productId != POWER_BOARD_PRODUCT_ID) continue;
    platform::OpenResult opened = OpenBoard(disk.path);
    if (!opened.device) continue;
    uint8_t reply[POWER_BOARD_REPLY_SIZE] = {};
    bool answered = false;
    {
      std::lock_guard lock(boardMutex);  // never between another port's arm and read
      SendBoard(*opened.device, kReadCdb, nullptr, 0);
      answered = SendBoard(*opened.device, kReadCdb, reply, sizeof reply);
    }
    if (answered &&
        std::memcmp(reply, POWER_BOARD_SIGNATURE, sizeof POWER_BOARD_SIGNATURE) == 0) {
      path = disk.path;
      return 1;
    }
  }
  return 0;
}

PowerCounts PortPowerResult(uint8_t port) {
  std::lock_guard lock(resultMutex);
  return port < MAX_PORT_NUM ? portResults[port] : PowerCounts{};
}

int VP_CheckPower(uint8_t port) {
  if (port >= MAX_PORT_NUM) return 0;
  // The thresholds go in as program, read, erase, the order of PowerStep; the report line below
  // prints them in another order.
  CheckRun run{port, {}, {}, {}, {AP_INIState.wCP_Pro_TH, AP_INIState.wCP_Read_TH, AP_INIState.wCP_Erase_TH}};
  const uint16_t first = AP_INIState.wCP_AssignBLK, last = AP_INIState.wCP_AssignEndBLK;
  AppendFormat(run.text, "Start BLK:0x%x, End BLK:0x%x, Erase Th:%d, Program Th:%d, Read Th:%d \n", first, last,
             AP_INIState.wCP_Erase_TH, AP_INIState.wCP_Pro_TH, AP_INIState.wCP_Read_TH);
  run.text += std::string(63, '=') + "\n";
  MptDbgPrint("============================  CheckPower \n");
  FindCurrentMeter(run.board);
  const int channels = std::min<int>(AP_Flash.bMPChannel, 4);
  // Both limits are the dimensions of PowerCounts: 8 banks with 4 dies each would make 32 slots,
  // and only the first 16 are measured.
  const int slots = std::min<int>(AP_Flash.bMPBank * AP_Flash.ucDiePerCE, 16);
  // The block counter is wider than the 16-bit bounds, so a last block of 0xFFFF still ends the
  // loop. A first block above the last measures nothing.
  for (int i = 0; i < channels; ++i)
    for (int j = 0; j < slots; ++j)
      for (uint32_t k = first; k <= last && !PortStopRequested(port); ++k)
        CheckBlock(run, static_cast<uint8_t>(i), static_cast<uint8_t>(j), static_cast<uint16_t>(k));
  // The measurement stands without the file: a failed write is logged only.
  if (auto written = platform::WriteFileAtomically(platform::ProgramFolder() / "CheckPower.txt", run.text); !written)
    MptDbgPrint("CheckPower.txt: %s\n", written.error.c_str());
  {
    std::lock_guard lock(resultMutex);
    portResults[port] = run.counts;
  }
  for (int i = 0; i < channels; ++i)
    for (int j = 0; j < slots; ++j)
      for (uint32_t count : run.counts[i][j])
        if (count != 0) return 0;
  return 1;
}
