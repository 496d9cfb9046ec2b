#include <cstring>
#include <thread>

#include "QVLib/channel/StdCommands.h"
#include "SimFixture.h"

namespace {

using sim::Fault;

class TransportFaults : public SimPortTest {};

const uint8_t kFlush[12] = {0xA1, 0x06, 0, 0, 0, 0, 0, 0, 0xE0, 0xE7, 0, 0};
const uint8_t kIdentify[12] = {0xA1, 0x08, 0x0E, 0, 1, 0, 0, 0, 0xE0, 0xEC, 0, 0};

TEST_F(TransportFaults, InjectedFaultsGiveMinusTwoAndTheDriveRecovers) {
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
    std::thread interrupter([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (byStop) stop.request_stop();
      else drive->Unplug();
    });
    const uint64_t started = platform::TickCountMs();
    EXPECT_EQ(ExecDeviceCommand(kPort, 0, kFlush, 12, nullptr, 0), DEVCMD_FAILED) << byStop;
    EXPECT_LT(platform::TickCountMs() - started, 3'000'000u) << byStop;
    interrupter.join();
    SetPortStopToken(kPort, {});
  }
}

}  // namespace
