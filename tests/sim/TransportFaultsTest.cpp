/*
 * Sends real commands through the port layer to a simulated drive that fails in a chosen way, then
 * checks the return code, the log and whether the port works again. Faults are armed on the drive
 * before the command that should meet them. Time-outs run on a sped-up platform clock, so delays
 * of seconds or minutes cost little real time. The later tests cover failed ATA reads and the
 * transfer size limit.
 */
#include <cstring>
#include <thread>
#include <vector>

#include "../QVLib/FakeDevice.h"
#include "QVLib/channel/StdCommands.h"
#include "QVLib/channel/VendorCmd.h"
#include "QVLib/channel/VendorEncoders.h"
#include "SimFixture.h"

namespace {

using sim::Fault;

class TransportFaults : public SimPortTest {};

// The flush moves no data and is sent with a null buffer; the identify reads one 512-byte sector.
// Between them they cover both the write and the read path of ExecDeviceCommand.
const uint8_t kFlush[12] = {0xA1, 0x06, 0, 0, 0, 0, 0, 0, 0xE0, 0xE7, 0, 0};
const uint8_t kIdentify[12] = {0xA1, 0x08, 0x0E, 0, 1, 0, 0, 0, 0xE0, 0xEC, 0, 0};

TEST_F(TransportFaults, InjectedFaultsGiveMinusTwoAndTheDriveRecovers) {
  // delayMs matters to the Delay rows: 6000 ms overruns the 5 s time-out and fails, while 1000 ms
  // fits in 100 s and succeeds. Busy is logged differently by direction: a write reports the SCSI
  // status, a read reports the missing data.
  struct Case {
    const char* name;
    Fault fault;
    uint32_t delayMs;
    uint8_t timeoutSec;
    bool read;
    int expected;
    const char* logged;
  } cases[] = {
      {"transport error on a read", Fault::TransportError, 0, 5, true, DEVCMD_FAILED, "LastError(ReadSCSI"},
      {"transport error on a write", Fault::TransportError, 0, 5, false, DEVCMD_FAILED, "LastError(WriteSCSI"},
      {"time-out", Fault::TimeOut, 0, 5, false, DEVCMD_FAILED, "host 0x0003"},
      {"no data on a read", Fault::NoData, 0, 5, true, DEVCMD_FAILED, "no data received"},
      {"answer after the time-out", Fault::Delay, 6000, 5, false, DEVCMD_FAILED, "timed out after"},
      {"answer within the time-out", Fault::Delay, 1000, 100, false, DEVCMD_OK, ""},
      {"busy on a write", Fault::Busy, 0, 5, false, DEVCMD_FAILED, "SCSI Status Fail = 8"},
      {"busy on a read", Fault::Busy, 0, 5, true, DEVCMD_FAILED, "no data received"},
      {"check condition", Fault::CheckCondition, 0, 5, false, DEVCMD_FAILED,
       "sense [70 00 04 00 00 00 00 0A 00 00 00 00 44 00 "},
      {"host error", Fault::HostError, 0, 5, false, DEVCMD_FAILED, "host 0x0007"},
  };
  platform::SetClockSpeedup(100);
  for (const Case& c : cases) {
    AP_INIState.SCSICMDTOValue = c.timeoutSec;
    auto drive = Plug(c.name);
    // Armed for a single command, so the identify at the end of the loop meets a healthy drive and
    // proves that the port recovered.
    drive->InjectFault(c.fault, 1, c.delayMs);
    uint8_t sector[512];
    const int result = c.read ? ExecDeviceCommand(kPort, 1, kIdentify, 12, sector, 512)
                              : ExecDeviceCommand(kPort, 0, kFlush, 12, nullptr, 0);
    EXPECT_EQ(result, c.expected) << c.name;
    EXPECT_NE(Log().find(c.logged), std::string::npos) << c.name;
    EXPECT_EQ(ExecDeviceCommand(kPort, 1, kIdentify, 12, sector, 512), DEVCMD_OK) << c.name << ": next command";
  }
}

TEST_F(TransportFaults, ChosenSenseAndGarbageDataIn) {
  auto drive = Plug("noisy");
  // The three values are sense key, ASC and ASCQ; in the logged fixed-format sense they appear at
  // bytes 2, 12 and 13.
  drive->InjectCheckCondition({0x03, 0x11, 0x04});  // MEDIUM ERROR, unrecovered read error
  EXPECT_EQ(ExecDeviceCommand(kPort, 0, kFlush, 12, nullptr, 0), DEVCMD_FAILED);
  EXPECT_NE(Log().find("sense [70 00 03 00 00 00 00 0A 00 00 00 00 11 04 "), std::string::npos) << Log();

  uint8_t clean[512], noisy[512];
  ASSERT_EQ(ExecDeviceCommand(kPort, 1, kIdentify, 12, clean, 512), DEVCMD_OK);
  drive->InjectFault(Fault::GarbageDataIn);
  // The transport cannot tell: the command succeeds with other bytes.
  ASSERT_EQ(ExecDeviceCommand(kPort, 1, kIdentify, 12, noisy, 512), DEVCMD_OK);
  EXPECT_NE(std::memcmp(clean, noisy, sizeof clean), 0);
  ASSERT_EQ(ExecDeviceCommand(kPort, 1, kIdentify, 12, noisy, 512), DEVCMD_OK);
  EXPECT_EQ(std::memcmp(clean, noisy, sizeof clean), 0);
}

TEST_F(TransportFaults, TimeOutEndsWhenTheTimeOutElapses) {
  auto drive = Plug("slow");
  platform::SetClockSpeedup(100);
  AP_INIState.SCSICMDTOValue = 5;
  drive->InjectFault(Fault::TimeOut);
  const uint64_t started = platform::TickCountMs();
  EXPECT_EQ(ExecDeviceCommand(kPort, 0, kFlush, 12, nullptr, 0), DEVCMD_FAILED);
  const uint64_t elapsed = platform::TickCountMs() - started;
  // Both bounds are in sped-up milliseconds: at 100 times, the 5 s time-out takes about 50 ms of
  // real time. The wide upper bound leaves room for a slow machine.
  EXPECT_GE(elapsed, 5000u);
  EXPECT_LT(elapsed, 60000u);
}

TEST_F(TransportFaults, UnpluggedDriveFailsUntilItReturns) {
  auto drive = Plug("leaving");
  uint8_t sector[512];
  ASSERT_EQ(ExecDeviceCommand(kPort, 1, kIdentify, 12, sector, 512), DEVCMD_OK);
  drive->Unplug();
  EXPECT_EQ(ExecDeviceCommand(kPort, 1, kIdentify, 12, sector, 512), DEVCMD_FAILED);
  EXPECT_EQ(ExecDeviceCommand(kPort, 1, kIdentify, 12, sector, 512), DEVCMD_FAILED);
  EXPECT_NE(Log().find("INVALID_HANDLE_VALUE) = sim:leaving"), std::string::npos) << "the handle was dropped";
  // The test does not attach the port again: the next command has to reopen the device by itself.
  drive->Replug();
  EXPECT_EQ(ExecDeviceCommand(kPort, 1, kIdentify, 12, sector, 512), DEVCMD_OK);
}

// A command stuck on the drive ends at once when the drive leaves or the
// worker's stop is requested.
TEST_F(TransportFaults, CommandInFlightEndsOnUnplugAndOnStop) {
  for (bool byStop : {false, true}) {
    auto drive = Plug(byStop ? "stopped" : "unplugged");
    platform::SetClockSpeedup(100);
    std::stop_source stop;
    SetPortStopToken(kPort, stop.get_token());
    drive->InjectFault(Fault::Delay, 1, 3'000'000);  // fifty minutes of drive time
    // The thread uses stop and drive by reference and must be joined before either goes away.
    // Checks between here and the join must stay EXPECT, since an ASSERT would return early and
    // destroy a joinable thread, which terminates the program.
    std::thread interrupter([&] {
      // This sleep is real time, so the main thread can get its command in flight before the
      // interruption.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (byStop) stop.request_stop();
      else drive->Unplug();
    });
    const uint64_t started = platform::TickCountMs();
    EXPECT_EQ(ExecDeviceCommand(kPort, 0, kFlush, 12, nullptr, 0), DEVCMD_FAILED) << byStop;
    EXPECT_LT(platform::TickCountMs() - started, 3'000'000u) << byStop;
    interrupter.join();
    // Without this reset the port would keep a token whose stop is already requested, and later
    // commands on it would be cut short.
    SetPortStopToken(kPort, {});
  }
}

}  // namespace

namespace {

class KernelRules : public SimPortTest {};

// The simulated bridge answers a failed ATA command as the kernel's SAT
// layer does: CHECK CONDITION, the ATA status in the sense, nothing counted
// as missing.
TEST_F(KernelRules, FailedAtaReadsFailWithTheirSenseDecoded) {
  sim::SimDriveConfig config;
  config.capacitySectors = 4096;
  Plug("ata", config, nullptr, 1);
  uint8_t buffer[1024];
  std::memset(buffer, 0xEE, sizeof buffer);
  // With 4096 sectors the last address is 4095, so the second of the two sectors lies past the end
  // and the drive fails the read. The 0xEE fill shows that the buffer is zeroed on failure; its
  // first eight bytes are left unchecked.
  EXPECT_EQ(VC_STD_ReadDMA(kPort, buffer, 2, 4095), 2);
  EXPECT_NE(Log().find("ATA status 41h error 10h"), std::string::npos) << Log();
  for (size_t i = 8; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0) << i;
  // A carrier read without its command sector is aborted by the drive.
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(VC_SATA_ReadCmd(kPort, buffer, 1, 0x86), 2);
  EXPECT_NE(Log().find("ATA status 41h error 04h"), std::string::npos) << Log();
  for (size_t i = 0; i < 512; ++i) ASSERT_EQ(buffer[i], 0) << i;
}

TEST_F(KernelRules, TransfersAboveTheQueueLimitAreSplitOrRefused) {
  FakeQueueLimit limit(120, "limited");
  sim::SimDriveConfig config;
  config.maxTransferBytes = 120 * 1024;  // the kernel's EINVAL above it
  auto drive = Plug("limited", config, std::make_shared<EchoController>(), 2);
  std::vector<uint8_t> data(600 * 512), back(600 * 512);
  // 31 * 512 is a multiple of 256, so without the i / 512 term every sector would look the same
  // and a misplaced piece of a split transfer would go unnoticed.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + i / 512);
  // 600 sectors are 300 KiB against a limit of 120 KiB (240 sectors), so this takes at least three
  // commands; the drive itself refuses a larger one.
  ASSERT_EQ(VC_STD_WriteDMA(kPort, data.data(), 600, 100), 1) << Log();
  ASSERT_EQ(VC_STD_ReadDMA(kPort, back.data(), 600, 100), 1) << Log();
  EXPECT_EQ(back, data);
  drive->ClearCommands();
  // A vendor memory write is refused, not split: 255 sectors are 130,560 bytes, above 122,880. The
  // 240 sectors below match the limit exactly and pass.
  EXPECT_EQ(VC_WriteMem(kPort, 0, 0x1000, data.data(), 255), 2);
  EXPECT_TRUE(drive->Commands().empty()) << "not even the command sector";
  EXPECT_NE(Log().find("exceeds the transfer limit of 122880 bytes (120 KiB) of sim:limited"), std::string::npos);
  EXPECT_EQ(VC_WriteMem(kPort, 0, 0x1000, data.data(), 240), 1) << Log();
}

}  // namespace
