// The start-and-poll operations of the GDP image and the sorting firmware
// against the simulated controller: when the first poll comes, how far apart
// the polls are, how many failed status reads each tolerates and what the
// wait flag does.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "../TempFolder.h"
#include "ModeFixture.h"
#include "QVLib/procedures/GdpExec.h"
#include "QVLib/channel/VendorCmd.h"
#include "platform/ProgramFolder.h"

namespace {

// One operation and the polling rule it must follow. The table tests run each entry through the
// same checks, with run hiding the differing signatures and turning results of the kind "1 is
// success" into a bool.
struct PollMember {
  const char* name;
  sim::Mode mode;
  uint8_t startOpcode;  // 0: no start command
  // The least time from the call to its first status read. Zero, as for SortStatus, means the
  // first read may come at once.
  uint32_t firstWaitMs;
  uint32_t intervalMs;
  // A limit of 30 means 30 failed reads still end in success and the 31st ends the poll. Busy
  // answers do not use up this allowance.
  int toleratedFailures;  // -1: the first failed read ends the poll
  // When false, run ignores its waitFlag argument and the test of the cleared flag skips the
  // member.
  bool hasWaitFlag;
  std::function<bool(uint8_t port, uint8_t waitFlag)> run;
};

// Shared by the members as a place to put results. The tests do not check its content, so one
// member overwriting another's data does no harm.
std::vector<uint8_t> gBuffer(64 * SECTOR_SIZE);

// The table is built once, on first use. A new row is picked up by the table-driven tests, so its
// waits and limit must match the operation, and its opcode must be 0 if it starts no job, because
// the tests choose how to simulate busy answers by it.
const std::vector<PollMember>& Members() {
  static const std::vector<PollMember> members = {
      {"ExecProg", sim::Mode::Gdp, 0x02, 30, 1000, 30, true,
       [](uint8_t p, uint8_t w) {
         uint8_t s = 0;
         return VA_GDP_ExecProg(p, GDP_PROG_SCAN_BAD_BLOCKS, 0x01, &s, w);
       }},
      {"CheckM26N28", sim::Mode::Gdp, 0x52, 30, 3000, -1, false,
       [](uint8_t p, uint8_t) {
         uint8_t s = 0;
         return VA_GDP_CheckM26N28(p, gBuffer.data(), 1, &s);
       }},
      {"TestProgramTime", sim::Mode::Gdp, 0x50, 30, 3000, -1, false,
       [](uint8_t p, uint8_t) {
         uint8_t s = 0;
         return VA_GDP_TestProgramTime(p, gBuffer.data(), 1, 0, 10, &s);
       }},
      {"CheckPowerProgram", sim::Mode::Gdp, 0x60, 30, 3000, -1, false,
       [](uint8_t p, uint8_t) {
         uint8_t s = 0;
         return VA_GDP_CheckPower_ProgramBlock(p, nullptr, 0, 0, 5, &s) == 1;
       }},
      {"CheckPowerRead", sim::Mode::Gdp, 0x61, 30, 3000, -1, false,
       [](uint8_t p, uint8_t) {
         uint8_t s = 0;
         return VA_GDP_CheckPower_ReadBlock(p, nullptr, 0, 0, 5, &s) == 1;
       }},
      {"ScanRsltBlk", sim::Mode::Gdp, 0x47, 100, 1000, 60, false,
       [](uint8_t p, uint8_t) {
         uint8_t s = 0;
         return VA_GDP_ScanRsltBlk(p, gBuffer.data(), &s);
       }},
      {"TestRemapTable", sim::Mode::Gdp, 0x32, 30, 3000, -1, false,
       [](uint8_t p, uint8_t) { return VA_GDP_TestRemapTable(p, gBuffer.data(), 64, 0); }},
      {"NandSweep", sim::Mode::Gdp, 0x41, 1000, 1000, 60, true,
       [](uint8_t p, uint8_t w) {
         uint8_t s = 0;
         return VA_GDP_NandSweep(p, gBuffer.data(), &s, w, 0) == 1;
       }},
      {"SortStatus", sim::Mode::Rdt, 0, 0, 3000, 60, true,
       [](uint8_t p, uint8_t w) {
         uint8_t s = 0;
         return VA_RDT_SORT_STATUS(p, gBuffer.data(), &s, w);
       }},
  };
  return members;
}

class GdpPollTest : public ModePortTest {
 protected:
  // Clears the history after plugging in, so that the counts and times the tests read begin with
  // the member's own commands.
  std::shared_ptr<sim::ControllerModes> Plug(const PollMember& m) {
    auto modes = PlugIn(m.mode);
    modes->ClearReceived();
    return modes;
  }
};

TEST_F(GdpPollTest, FirstPollAndIntervalFollowEachMembersRule) {
  for (const PollMember& m : Members()) {
    auto modes = Plug(m);
    // Busy answers belong to a started job. SortStatus starts none, so its busy answers have to be
    // set on the status reads themselves.
    if (m.startOpcode) modes->SetJobBusyPolls(2);
    else modes->SetBusyPolls(2);
    const uint64_t started = platform::TickCountMs();
    EXPECT_TRUE(m.run(kPort, 1)) << m.name;
    const auto times = modes->StatusReadTimes();
    ASSERT_EQ(times.size(), 3u) << m.name << ": two busy answers, then the result";
    // One millisecond of slack is allowed for the tick count. The zero case is split off because 0
    // - 1 in uint32_t would wrap to 4294967295 and the check could not pass.
    EXPECT_GE(times[0] - started, m.firstWaitMs ? m.firstWaitMs - 1 : 0) << m.name;
    if (!m.startOpcode) {
      EXPECT_EQ(drive_->VendorCalls().front().opcode, 0x00) << m.name << ": polls with no start command";
    }
    // These are lower bounds only: the ExecProg reads must be at least 999 ms apart, those of the
    // 3000 ms members at least 2999 ms.
    for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], m.intervalMs - 1) << m.name;
    if (m.startOpcode) {
      // Busy answers must lead to another poll and not to a second start of the job.
      EXPECT_EQ(modes->JobsStarted(m.startOpcode), 1u) << m.name;
    }
  }
}

TEST_F(GdpPollTest, FailedStatusReadsAreToleratedUpToEachMembersLimit) {
  for (const PollMember& m : Members()) {
    // Turns -1 into 0, so a member without tolerance skips the passing half and is then given a
    // single failed read, which must end it.
    const int tolerated = std::max(m.toleratedFailures, 0);
    if (m.toleratedFailures >= 0) {
      auto modes = Plug(m);
      // The member gets exactly as many failed reads as it tolerates, plus a busy answer, and must
      // still succeed. For ExecProg that is 30 failures.
      modes->FailStatusReads(tolerated);
      modes->SetBusyPolls(m.startOpcode ? 0 : 1);
      modes->SetJobBusyPolls(1);  // busy answers between them are not counted
      EXPECT_TRUE(m.run(kPort, 1)) << m.name << " with " << tolerated << " failed reads";
    }
    auto modes = Plug(m);
    modes->FailStatusReads(tolerated + 1);
    EXPECT_FALSE(m.run(kPort, 1)) << m.name << " with " << tolerated + 1 << " failed reads";
    // The read that goes over the limit is the last one: 31 reads for ExecProg, 61 for the members
    // that tolerate 60, and 1 for those that tolerate none.
    EXPECT_EQ(modes->StatusReadTimes().size(), size_t(tolerated + 1)) << m.name;
  }
}

TEST_F(GdpPollTest, MissingReplyMarkEndsEveryMemberAtOnce) {
  for (const PollMember& m : Members()) {
    auto modes = Plug(m);
    // A reply that arrives without its mark is not treated like a failed read. Even members that
    // tolerate 60 failures give up after this single read.
    modes->DropStatusMark(1);
    EXPECT_FALSE(m.run(kPort, 1)) << m.name;
    EXPECT_EQ(modes->StatusReadTimes().size(), 1u) << m.name;
    EXPECT_NE(Log().find("FileName = ..\\..\\QVLib\\V_Access"), std::string::npos) << m.name;
  }
}

TEST_F(GdpPollTest, WaitFlagClearPollsExactlyOnce) {
  for (const PollMember& m : Members()) {
    if (!m.hasWaitFlag) continue;
    auto modes = Plug(m);
    // One busy answer would let a second poll succeed, so the false result and the single read
    // show that the cleared flag stopped the polling.
    if (m.startOpcode) modes->SetJobBusyPolls(1);
    else modes->SetBusyPolls(1);
    const uint64_t started = platform::TickCountMs();
    EXPECT_FALSE(m.run(kPort, 0)) << m.name;
    EXPECT_EQ(modes->StatusReadTimes().size(), 1u) << m.name;
    // The interval is still spent after the busy answer. For ExecProg that makes at least 30 +
    // 1000 - 1 = 1029 ms, for SortStatus 2999 ms.
    EXPECT_GE(platform::TickCountMs() - started, m.firstWaitMs + m.intervalMs - 1) << m.name << ": one more interval";
  }
}

TEST_F(GdpPollTest, ExecProgStartsOnlyKnownPrograms) {
  auto modes = PlugIn(sim::Mode::Gdp);
  modes->ClearReceived();
  uint8_t status = 0;
  // Program numbers without a start command are turned down before anything is sent, as the empty
  // opcode list shows.
  for (uint8_t program : {0, 1, 4, 8, 255}) EXPECT_FALSE(VA_GDP_ExecProg(kPort, program, 0, &status, 1));
  EXPECT_TRUE(Opcodes().empty());

  // Pairs a program number with the opcode that must start it.
  struct Start {
    uint8_t program;
    uint8_t opcode;
  };
  // The wait flag is 0 here, which is enough because no busy answers are set and the first poll
  // finds the job finished. Program 7 has to stay last, since the checks after the loop look at
  // the end of the call history.
  for (const Start s : {Start{2, 0x02}, Start{3, 0x03}, Start{5, 0x0A}, Start{6, 0x3A}, Start{7, 0x27}}) {
    EXPECT_TRUE(VA_GDP_ExecProg(kPort, s.program, 0xC5, &status, 0, 1, 0)) << int(s.program);
    EXPECT_EQ(modes->JobsStarted(s.opcode), 1u) << int(s.program);
  }
  EXPECT_EQ(status, 0);  // program 7 answered no error
  const auto calls = drive_->VendorCalls();
  // The last call is the one status read, so the start command sits just before it. The argument
  // 0xC5 is 1100 0101 in binary and goes out split, as 3 and 5.
  const auto prog7 = calls[calls.size() - 2];
  EXPECT_EQ(prog7.opcode, 0x27);
  EXPECT_EQ(prog7.Param(3), 0x03);  // bits 7-6 of 0xC5
  EXPECT_EQ(prog7.Param(4), 0x05);  // bits 5-0
}

TEST_F(GdpPollTest, SpiEraseIsPolledOnceAndReportsItsStatus) {
  PlugIn(sim::Mode::Gdp);
  uint8_t status = 0;
  // Success is returned although the status is the code for an erased SPI and not a plain zero, so
  // a caller must look at status to see which end it was.
  EXPECT_TRUE(VA_GDP_ExecProg(kPort, GDP_PROG_ERASE_SPI, 0, &status, 0));
  EXPECT_EQ(status, GDP_STATUS_SPI_ERASED);
}

// Pairs the status the job ends with and the expected result. A non-zero status is not a failure
// by itself: 0x01 passes and 0x1C does not.
TEST_F(GdpPollTest, RemapTableFailsOnlyOnItsFailureStatus) {
  struct Case {
    uint8_t status;
    bool passes;
  };
  for (const Case c : {Case{0x1C, false}, Case{0x00, true}, Case{0x01, true}}) {
    auto modes = PlugIn(sim::Mode::Gdp);
    modes->SetJobResult(0x32, c.status);
    EXPECT_EQ(VA_GDP_TestRemapTable(kPort, gBuffer.data(), 64, 1), c.passes) << int(c.status);
    // Holds for the failing case too: a bad remap status is told by the return value alone,
    // without this log line.
    EXPECT_EQ(Log().find("FAILED(VA_GDP_TestRemapTable)"), std::string::npos);
  }
}

TEST_F(GdpPollTest, BusyDriveIsEndedByThePortStop) {
  auto modes = PlugIn(sim::Mode::Gdp);
  // At one poll a second, a million busy answers would outlast the test by far, so the port stop
  // is what has to end it.
  modes->SetJobBusyPolls(1000000);
  std::stop_source stop;
  SetPortStop(kPort, stop.get_token());
  // Waiting for three status reads makes sure that the stop arrives while the poll is under way
  // and not before it starts.
  std::thread stopper([&] {
    while (modes->StatusReadTimes().size() < 3) std::this_thread::yield();
    stop.request_stop();
  });
  uint8_t status = 0;
  EXPECT_FALSE(VA_GDP_ExecProg(kPort, GDP_PROG_SCAN_BAD_BLOCKS, 0, &status, 1));
  // The thread uses modes and stop by reference, so it must be joined before they go out of scope.
  // A std::thread destroyed while still joinable would also end the program.
  stopper.join();
  // The stopped poll leaves the last answer in status, so the caller can see that the drive was
  // still busy.
  EXPECT_EQ(status, GDP_STATUS_BUSY);
}

TEST_F(GdpPollTest, UnsupervisedBusyPollEndsAtItsLimit) {
  auto modes = PlugIn(sim::Mode::Rdt);
  modes->SetBusyPolls(1000000);
  // No stop token is set in this test, so the time limit is what ends the poll. At 3 s between
  // reads, 20 s allow reads at 0, 3 and so on up to 18 s, which is 7; the bound of 9 below leaves
  // some room.
  SetGdpUnsupervisedBusyLimitMs(20000);
  uint8_t status = 0;
  EXPECT_FALSE(VA_RDT_SORT_STATUS(kPort, gBuffer.data(), &status, 1));
  // The limit is global, so it goes back to its default before the checks and later tests are not
  // cut short by it.
  SetGdpUnsupervisedBusyLimitMs(GDP_UNSUPERVISED_BUSY_LIMIT_MS);
  EXPECT_NE(Log().find("FAILED(VA_RDT SORT_STATUS)"), std::string::npos);
  EXPECT_LE(modes->StatusReadTimes().size(), 9u);
}

TEST_F(GdpPollTest, SingleReadsAndTheErrorLogThatClearsOnReading) {
  auto modes = PlugIn(sim::Mode::Gdp);
  modes->SetErrorLog({2, 0x89, 3});
  uint8_t log[GDP_ERROR_LOG_SECTORS * SECTOR_SIZE];
  // A marker that differs from the expected count, so the 2 checked below must come from the
  // drive. The second read then returns 0, because the first one emptied the log.
  log[0] = 0x55;
  ASSERT_TRUE(VA_GetErrorLog(kPort, log));
  EXPECT_EQ(log[0], 2);
  EXPECT_EQ(log[1], 0x89);
  ASSERT_TRUE(VA_GetErrorLog(kPort, log));
  EXPECT_EQ(log[0], 0);

  // Five distinct bytes, so the 7 found in sector[4] and in the log line can be traced to the last
  // of them.
  modes->SetReply(0x4C, {3, 4, 5, 6, 7});
  uint8_t sector[SECTOR_SIZE] = {};
  ASSERT_TRUE(VP_PROC_CheckVID(kPort, sector, 1, 2));
  EXPECT_EQ(sector[4], 7);
  const auto call = drive_->VendorCalls().back();
  EXPECT_EQ(call.Param(3), 1);
  EXPECT_EQ(call.Param(4), 2);
  EXPECT_NE(Log().find("######### - [7]VP_PROC_CheckVID"), std::string::npos);
}

}  // namespace

namespace {

// Runs ExecProg against the USB controller personality. The result 0x05 must come back unchanged
// in status, after one busy read and one final read, and it counts as success although it is not
// zero.
TEST_F(GdpPollTest, UsbCarrierStatusIsByteZeroOfTheReply) {
  auto modes = PlugIn(sim::Mode::Gdp, {}, sim::Personality::UsbController);
  modes->SetJobBusyPolls(1);
  modes->SetJobResult(0x02, 0x05);
  uint8_t status = 0;
  EXPECT_TRUE(VA_GDP_ExecProg(kPort, GDP_PROG_SCAN_BAD_BLOCKS, 0, &status, 1));
  EXPECT_EQ(status, 0x05);
  EXPECT_EQ(modes->StatusReadTimes().size(), 2u);
}

using NandSweepPatternTest = ModePortInFolderTest;

TEST_F(NandSweepPatternTest, PatternFileGoesToTheTestBufferBeforeTheSweep) {
  std::filesystem::create_directories(folder_.path() / "DAT");
  std::vector<uint8_t> pattern(40000);
  // The period of 251 does not divide a sector, so data landing at a wrong sector offset would
  // show: byte 512 is 10, not 0.
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i % 251);
  // The stream is a temporary that closes at the end of this statement, so the file is complete on
  // disk before the sweep reads it.
  std::ofstream(folder_.path() / "DAT" / "Pattern.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(pattern.data()), std::streamsize(pattern.size()));
  auto modes = PlugIn(sim::Mode::Gdp);
  modes->SetReply(0x42, {9, 1, 2, 3, 4});
  // Sized for the pattern because the buffer serves twice: it first carries the pattern to
  // controller RAM and then receives the sweep result.
  std::vector<uint8_t> buffer(NAND_SWEEP_PATTERN_BYTES, 0);
  uint8_t status = 0;
  EXPECT_EQ(VA_GDP_NandSweep(kPort, buffer.data(), &status, 1, 0x11), 1);
  const auto ram = modes->Ram(NAND_SWEEP_PATTERN_ADDRESS, NAND_SWEEP_PATTERN_BYTES);
  EXPECT_TRUE(std::equal(ram.begin(), ram.end(), pattern.begin()));  // the first 32 KB only
  EXPECT_EQ(buffer[0], 9);  // the sweep result replaced the pattern
  EXPECT_EQ(drive_->VendorCalls()[1].Param(3), 0x11);
}

TEST_F(NandSweepPatternTest, MissingPatternFileLeavesTheBufferAndGoesOn) {
  auto modes = PlugIn(sim::Mode::Gdp);
  // The fill value stands in for the pattern. Finding 0x6B in controller RAM afterwards shows that
  // the buffer is sent as the caller left it when the file cannot be read, and that the sweep
  // still runs.
  std::vector<uint8_t> buffer(NAND_SWEEP_PATTERN_BYTES, 0x6B);
  uint8_t status = 0;
  EXPECT_EQ(VA_GDP_NandSweep(kPort, buffer.data(), &status, 1, 0), 1);
  EXPECT_NE(Log().find("Read File fail"), std::string::npos);
  EXPECT_EQ(modes->Ram(NAND_SWEEP_PATTERN_ADDRESS, 1)[0], 0x6B);
  EXPECT_EQ(modes->JobsStarted(0x41), 1u);
}

TEST_F(NandSweepPatternTest, FailedResultReadIsNoResult) {
  auto modes = PlugIn(sim::Mode::Gdp);
  std::vector<uint8_t> buffer(NAND_SWEEP_PATTERN_BYTES);
  uint8_t status = 0;
  // Opcode 0x42 fetches the result after the job. Refusing it separates a sweep that ran, which
  // JobsStarted confirms, from a result that was obtained, which the return value 0 denies.
  modes->RefuseOpcode(0x42);  // the sweep ends well, its result read fails
  EXPECT_EQ(VA_GDP_NandSweep(kPort, buffer.data(), &status, 1, 0), 0);
  EXPECT_EQ(modes->JobsStarted(0x41), 1u);
}

}  // namespace
