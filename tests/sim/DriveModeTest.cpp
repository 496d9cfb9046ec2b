// Mode tests, loader and firmware jumps and the RAM program start against a
// simulated controller that boots on the scaled clock.
#include <algorithm>
#include <filesystem>
#include <vector>

#include "ModeFixture.h"
#include "QVLib/channel/DriveMode.h"
#include "QVLib/channel/LbaAccess.h"
#include "QVLib/channel/VendorChannel.h"
#include "QVLib/channel/VendorCmd.h"
#include "QVLib/channel/VendorEncoders.h"
#include "base/Logger.h"

namespace {

// Writes a small image into controller RAM, starts it and initialises it,
// as the image loader does.
bool LoadRamProgram(uint8_t port) {
  // Four chunks of 64 sectors make 256 sectors, so the image takes several writes, each to its own
  // RAM address.
  std::vector<uint8_t> image(4 * 64 * SECTOR_SIZE);
  // Each byte follows from its offset modulo 256, so a caller can work out what RAM should hold:
  // offset 40 gives 280, stored as 24.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
  // Source offset and RAM address advance together, which keeps the image contiguous in RAM. The
  // first failed write ends the load before anything is started.
  for (uint32_t chunk = 0; chunk < 4; ++chunk)
    if (!VA_WriteCodeToMem(port, image.data() + chunk * 64 * SECTOR_SIZE, 64, chunk * 64 * SECTOR_SIZE)) return false;
  // The order matters: the program must be started and given 200 ms before the init command below
  // is sent to it. A false from either call skips the init.
  if (!VA_JumpToPRAM(port) || !PortSleepMs(port, 200)) return false;
  std::vector<uint8_t> parameters(32 * SECTOR_SIZE);
  // Only an answer of exactly 1 counts as success. The parameter block handed over is 32 zeroed
  // sectors.
  return VC_GDP_Init(port, parameters.data()) == 1;
}

// Runs one mode cycle per controller personality, because mode queries and jumps answer
// differently on the USB command path.
class RoundTripTest : public ModePortTest, public ::testing::WithParamInterface<sim::Personality> {};

TEST_P(RoundTripTest, LoaderToGdpToLoaderToSystemFirmware) {
  const bool usb = GetParam() == sim::Personality::UsbController;
  auto modes = PlugModes({}, GetParam());
  ASSERT_EQ(VP_IsLoaderMode(kPort), MODE_YES);
  // The simulated channel starts closed and refuses vendor commands, so this enable has to come
  // before the RAM writes in LoadRamProgram.
  ASSERT_TRUE(VP_EnableVendorCmd(kPort, 1));

  ASSERT_TRUE(LoadRamProgram(kPort)) << Log();
  EXPECT_EQ(modes->CurrentMode(), sim::Mode::Gdp);
  EXPECT_EQ(modes->GdpInits(), 1u);
  EXPECT_EQ(modes->Ram(64 * SECTOR_SIZE, 1)[0], static_cast<uint8_t>(64 * SECTOR_SIZE * 7));
  EXPECT_EQ(VP_IsGDPMode(kPort), usb ? MODE_NO : MODE_YES);  // not visible on the USB command path

  if (usb) {
    // IDENTIFY is not available there, so the waiting jump reports failure;
    // the no-wait event is the one that works.
    EXPECT_EQ(VA_JumpToLoader(kPort, JUMP_LOADER_NO_WAIT), 1);
    // The no-wait event returns without checking that the loader is up, so the test itself has to
    // give the restart time before it looks at the mode.
    ASSERT_TRUE(PortSleepMs(kPort, 1000));
  } else {
    // This event polls the drive until the loader answers, so the mode can be checked straight
    // after it without a sleep.
    EXPECT_EQ(VA_JumpToLoader(kPort, JUMP_LOADER), 1);
  }
  EXPECT_EQ(modes->CurrentMode(), sim::Mode::Loader);
  EXPECT_EQ(VP_IsLoaderMode(kPort), MODE_YES);

  uint8_t identify[SECTOR_SIZE] = {};
  if (usb) {
    // The system test answers 1 on this path, so the system jump would not
    // send anything: the stored firmware is started with event 0.
    EXPECT_EQ(VP_JumpToSystem(kPort, identify), 1);
    // The answer 1 above came without a mode change, so on this path the return value alone does
    // not show that a jump took place.
    EXPECT_EQ(modes->CurrentMode(), sim::Mode::Loader);
    EXPECT_EQ(VP_JumpToLoader(kPort, JUMP_STORED_FIRMWARE), 1);
    // Event 0 does not poll for the firmware either, so its boot time is slept through here.
    ASSERT_TRUE(PortSleepMs(kPort, 3000));
    EXPECT_EQ(VP_IsLoaderMode(kPort), MODE_NO);
  } else {
    EXPECT_EQ(VP_JumpToSystem(kPort, identify), 1);
    // The jump hands back the IDENTIFY data of the firmware it reached. Only the first 17
    // characters are compared, the length of the expected name, so whatever follows it in the
    // model field does not matter.
    EXPECT_EQ(IdentifyModelText(identify).substr(0, 17), "Quarn RQ47V0x SSD");
    EXPECT_EQ(VP_IsSystemMode(kPort), MODE_YES);
    EXPECT_TRUE(modes->ChannelOpen());
  }
  EXPECT_EQ(modes->CurrentMode(), sim::Mode::System);
}

// The lambda supplies the last part of each test name, Bridge or Usb, in place of a bare index.
INSTANTIATE_TEST_SUITE_P(Personalities, RoundTripTest,
                         ::testing::Values(sim::Personality::Bridge, sim::Personality::UsbController),
                         [](const auto& info) { return info.param == sim::Personality::Bridge ? "Bridge" : "Usb"; });

using LoaderJumpTest = ModePortTest;

TEST_F(LoaderJumpTest, EventsZeroAndTenReturnAfterThePauseWithoutIdentify) {
  for (uint8_t event : {JUMP_STORED_FIRMWARE, JUMP_LOADER_NO_WAIT}) {
    PlugIn(sim::Mode::Gdp);
    // Drops what plugging in recorded, so the IDENTIFY count below covers the jump alone.
    drive_->ClearCommands();
    const uint64_t started = platform::TickCountMs();
    EXPECT_EQ(VA_JumpToLoader(kPort, event), 1) << int(event);
    // One millisecond is allowed because ticks are whole milliseconds.
    EXPECT_GE(platform::TickCountMs() - started, LOADER_JUMP_PAUSE_MS - 1);
    EXPECT_EQ(CountAta(0xEC), 0) << int(event);
  }
}

TEST_F(LoaderJumpTest, A3LoaderAnsweringOnTheFifthPollEndsTheWait) {
  sim::ControllerModesConfig config;
  config.a3Loader = true;
  // Ready once four polls went unanswered: counted, not timed, as a loaded
  // machine stretches the commands between the polls.
  config.bootUnansweredCommands = 4;
  PlugIn(sim::Mode::Gdp, config);
  EXPECT_EQ(VA_JumpToLoader(kPort, JUMP_LOADER), 1);
  EXPECT_NE(Log().find("######### - A3 LOADER Mode Port(8)"), std::string::npos);
  // The poll number in the log counts from 0: polls 0 to 3 go unanswered and poll 4, the fifth,
  // gets the answer. The next check shows that no further poll follows.
  EXPECT_NE(Log().find("VA_SATA_Wait_DS : 4"), std::string::npos);
  EXPECT_EQ(Log().find("VA_SATA_Wait_DS : 5"), std::string::npos);
  EXPECT_EQ(CountAta(0xEF, 0xDA), 2);  // before the jump and after the loader answered
}

TEST_F(LoaderJumpTest, TenFailedPollsFailWithoutTheSecondEnable) {
  sim::ControllerModesConfig config;
  // A restart of 60 s outlasts the whole polling loop, so no poll can succeed.
  config.loaderRestartMs = 60000;
  PlugIn(sim::Mode::Gdp, config);
  EXPECT_EQ(VA_JumpToLoader(kPort, JUMP_LOADER), 0);
  EXPECT_EQ(CountAta(0xEC), 0);  // the booting drive did not answer: no IDENTIFY reached it
  // Number 9 is the tenth and last poll, as the log counts from 0.
  EXPECT_NE(Log().find("VA_SATA_Wait_DS : 9"), std::string::npos);
  // The one enable is the one sent before the jump. The second depends on an answer from the
  // loader, which never comes here.
  EXPECT_EQ(CountAta(0xEF, 0xDA), 1);
}

TEST_F(LoaderJumpTest, ModelThatOnlyStartsLikeTheLoaderIsNotTheLoader) {
  EXPECT_TRUE(IsLoaderModel("Generi Loader SATA Device"));
  // The leading words alone are not enough; the text has to go on as in the line above.
  EXPECT_FALSE(IsLoaderModel("Generi Loader"));
  EXPECT_EQ(ModeOfModel("Corvenal GDP 2.1"), DriveMode::Gdp);
  // One letter short of the GDP name, the text matches no special mode and falls back to System.
  // System is therefore also the answer for an unrecognised model.
  EXPECT_EQ(ModeOfModel("Corvenal GD"), DriveMode::System);
  EXPECT_EQ(ModeOfModel("Corvenal RDT"), DriveMode::Rdt);
  EXPECT_EQ(ModeOfModel("Security_Loader_SATA_Device"), DriveMode::Loader);
}

TEST_F(LoaderJumpTest, RamProgramStartWaitsTheFixedPauseAndTheDelaySetting) {
  PlugIn(sim::Mode::Loader);
  AP_INIState.wDelay = 250;
  const uint64_t started = platform::TickCountMs();
  EXPECT_TRUE(VA_JumpToPRAM(kPort));
  // The two waits add up, the fixed pause and the 250 ms setting, with 2 ms allowed for tick
  // rounding.
  EXPECT_GE(platform::TickCountMs() - started, PRAM_START_PAUSE_MS + 250 - 2);
  EXPECT_TRUE(drive_->VendorChannelOpen());
}

TEST_F(LoaderJumpTest, RamWriteDumpCounterWrapsAndAdvancesWithDumpsOff) {
  PlugIn(sim::Mode::Loader);
  DumpDebugFile = 0;
  // The counter starts at its highest 8-bit value, so the first write takes it from 255 to 0 and
  // the second to 1, although no dump is made.
  bCodeDumpIndex = 255;
  uint8_t chunk[SECTOR_SIZE] = {1, 2, 3};
  EXPECT_TRUE(VA_WriteCodeToMem(kPort, chunk, 1, 0x200));
  EXPECT_EQ(bCodeDumpIndex.load(), 0);
  EXPECT_TRUE(VA_WriteCodeToMem(kPort, chunk, 1, 0x400));
  EXPECT_EQ(bCodeDumpIndex.load(), 1);
  // The last command received is the second write, and it carries the RAM address big-endian from
  // byte 4.
  EXPECT_EQ(drive_->Controller().Received().back().Param32BE(4), 0x400u);
}

using FirmwareJumpTest = ModePortTest;

TEST_F(FirmwareJumpTest, SortingJumpAlwaysWaitsDelayThenPollsForRdt) {
  sim::ControllerModesConfig config;
  config.storedFirmware = sim::Mode::Rdt;
  // A boot of 100 ms is far shorter than the 5 s expected below, so the measured time can only
  // come from the fixed wait.
  config.firmwareBootMs = 100;
  PlugIn(sim::Mode::Gdp, config);
  const uint64_t started = platform::TickCountMs();
  EXPECT_EQ(VP_JumpToSorting(kPort), 1);
  EXPECT_GE(platform::TickCountMs() - started, 5000u - 1);  // delaySec, however fast the firmware boots
  EXPECT_NE(Log().find("Check IsRDTMode 1"), std::string::npos);
  EXPECT_EQ(CountAta(0xEF, 0xDA), 0);  // no vendor enable follows this jump
}

TEST_F(FirmwareJumpTest, SilentDriveIsNotTakenAsAlreadyInTheTargetFirmware) {
  struct Case {
    const char* name;
    sim::Mode stored;
    // The captureless lambdas convert to this plain function pointer, which lets two jumps with
    // different parameters share one table.
    int (*jump)(uint8_t);
  };
  const Case cases[] = {
      {"system", sim::Mode::System, [](uint8_t p) { return VP_JumpToSystem(p, nullptr); }},
      {"sorting", sim::Mode::Rdt, [](uint8_t p) { return VP_JumpToSorting(p); }},
  };
  for (const Case& c : cases) {
    sim::ControllerModesConfig config;
    config.storedFirmware = c.stored;
    auto modes = PlugIn(sim::Mode::Gdp, config);
    // Without an answer the current mode is unknown, and the jump must then be sent and not
    // skipped. The drive starts in GDP, so reaching the stored mode shows that the command took
    // effect.
    drive_->InjectFault(sim::Fault::TransportError);  // the first IDENTIFY goes unanswered
    EXPECT_EQ(c.jump(kPort), 1) << c.name;
    const auto ops = Opcodes();
    EXPECT_NE(std::find(ops.begin(), ops.end(), 0x83), ops.end()) << c.name << ": the jump was sent";
    EXPECT_EQ(modes->CurrentMode(), c.stored) << c.name;
  }
}

TEST_F(FirmwareJumpTest, FailedJumpCommandFailsTheJump) {
  // Nothing answers: IDENTIFY fails, so the jump is tried, and its command fails.
  PlugIn(sim::Mode::Gdp);
  drive_->Unplug();
  EXPECT_EQ(VP_JumpToSystem(kPort, nullptr), 0);
  EXPECT_EQ(VP_JumpToSorting(kPort), 0);
}

TEST_F(FirmwareJumpTest, SystemJumpWaitsDelayOnlyAboveTheDieCondition) {
  struct Case {
    uint8_t lunNumCount;
    bool waits;
  };
  platform::SetClockSpeedup(20);  // command times stay small against the 4 s asked
  // Sixteen dies bring the wait and twelve do not, so the condition changes somewhere between
  // these two counts.
  for (const Case c : {Case{16, true}, Case{12, false}}) {
    sim::ControllerModesConfig config;
    config.firmwareBootMs = 100;
    PlugIn(sim::Mode::Loader, config);
    AP_INIState.bLunNumCount = c.lunNumCount;
    // The value is in milliseconds despite its name: 4000 is compared with a 4000 ms span below.
    AP_INIState.wdelaySec = 4000;
    const uint64_t started = platform::TickCountMs();
    EXPECT_EQ(VP_JumpToSystem(kPort, nullptr), 1);
    const uint64_t took = platform::TickCountMs() - started;
    if (c.waits) {
      EXPECT_GE(took, 4000u - 1);
    } else {
      EXPECT_LT(took, 4000u);
    }
  }
}

TEST_F(FirmwareJumpTest, SystemJumpSendsOneNopWithEncryptionOn) {
  struct Case {
    uint8_t sm4, aes;
    int nops;
  };
  // The last case shows that an SM4 setting of 2 does not count as on: only the cases with a 1
  // expect a NOP.
  for (const Case c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{0, 1, 1}, Case{2, 0, 0}}) {
    sim::ControllerModesConfig config;
    config.firmwareBootMs = 50;
    auto modes = PlugIn(sim::Mode::Gdp, config);
    AP_INIState.bEnSM4 = c.sm4;
    AP_INIState.bEnAES = c.aes;
    ASSERT_EQ(VP_JumpToSystem(kPort, nullptr), 1);
    int nops = 0;
    // 0xA1 is the 12-byte ATA pass-through command and byte 9 its ATA command register, where 0
    // means NOP.
    auto isNop = [](const std::vector<uint8_t>& cdb) { return cdb[0] == 0xA1 && cdb[1] == 0 && cdb[9] == 0; };
    for (const auto& cmd : drive_->Commands()) nops += isNop(cmd.cdb);
    for (const auto& cdb : modes->Unanswered()) nops += isNop(cdb);  // sent while the firmware boots
    EXPECT_EQ(nops, c.nops) << int(c.sm4) << "/" << int(c.aes);
  }
}

TEST_F(FirmwareJumpTest, SystemFirmwareOfAnotherModelIsNeverAccepted) {
  sim::ControllerModesConfig config;
  // The firmware boots and answers IDENTIFY, but with a model that is not accepted, so the jump
  // keeps asking up to attempt 10 and then fails.
  config.systemModel = "Other SSD";
  config.firmwareBootMs = 100;
  PlugIn(sim::Mode::Gdp, config);
  EXPECT_EQ(VP_JumpToSystem(kPort, nullptr), 0);
  EXPECT_NE(Log().find("VP_Identify (10)"), std::string::npos);
}

TEST_F(FirmwareJumpTest, UsbPathAnswersWithoutIdentify) {
  PlugIn(sim::Mode::Gdp, {}, sim::Personality::UsbController);
  // The simulated controller is really in GDP mode. On this path the system test says yes
  // regardless, so the system jump below returns 1 at once and no command is recorded.
  EXPECT_EQ(VP_IsSystemMode(kPort), MODE_YES);
  EXPECT_EQ(VP_IsRDTMode(kPort), MODE_NO);
  EXPECT_EQ(VP_IsGDPMode(kPort), MODE_NO);
  EXPECT_EQ(VP_IsLoaderMode(kPort), MODE_NO);
  EXPECT_NE(Log().find("######### - USB Command Path!"), std::string::npos);
  EXPECT_EQ(VP_JumpToSystem(kPort, nullptr), 1);
  EXPECT_TRUE(Opcodes().empty());
}

TEST_F(FirmwareJumpTest, StrictChannelRefusesVendorCommandsUntilEnabled) {
  auto modes = PlugModes({});  // loader, channel closed
  uint8_t value = 0;
  EXPECT_NE(VC_ReadReg(kPort, 0xF0000004, &value), 1);
  EXPECT_TRUE(EnableVendorCmd(kPort, 1));
  EXPECT_EQ(VC_ReadReg(kPort, 0xF0000004, &value), 1);
  EXPECT_TRUE(modes->ChannelOpen());

  sim::ControllerModesConfig lenient;
  // With the strict channel off, the same register read succeeds without an enable first.
  lenient.strictVendorChannel = false;
  PlugModes(lenient);
  EXPECT_EQ(VC_ReadReg(kPort, 0xF0000004, &value), 1);
}

}  // namespace

namespace {

using RamWriteDumpTest = ModePortInFolderTest;

TEST_F(RamWriteDumpTest, DumpHoldsExactlyTheBytesWritten) {
  PlugIn(sim::Mode::Loader);
  DumpDebugFile = 1;
  // The counter value before the write names the file, in two digits: 7 gives W_C2M_07.raw.
  bCodeDumpIndex = 7;
  std::vector<uint8_t> chunk(2 * SECTOR_SIZE, 0x5D);  // a short last chunk at the end of its buffer
  EXPECT_TRUE(VA_WriteCodeToMem(kPort, chunk.data(), 2, 0x3B000));
  // The switch is global, so it is turned off before the ASSERT below can leave the test early.
  DumpDebugFile = 0;
  const auto dump = folder_.path() / "W_C2M_07.raw";
  ASSERT_TRUE(std::filesystem::exists(dump));
  // The dump has to be two sectors long, the count passed in, and not padded to a full 64-sector
  // chunk.
  EXPECT_EQ(std::filesystem::file_size(dump), chunk.size());
}

}  // namespace
