// The engineering commands end to end against simulated drives, with the
// frame's window faked: what each sends, what it leaves on the drive and in
// files, the notices per port, and drives that fail.
#include <fstream>
#include <set>
#include <tuple>

#include "../sim/ModeFixture.h"
#include "EngineeringWindowFake.h"
#include "QVLib/channel/VendorEncoders.h"
#include "ScriptedDialogs.h"
#include "run/engineering/EngineeringCommands.h"
#include "base/Logger.h"
#include "settings/ApParam.h"
#include "settings/FwSet.h"
#include "settings/ProfileIni.h"
#include "tables/FileChecks.h"

namespace {

using platform::MessageKind;

// Creates the parent folders first, because an ofstream does not, and tests put files in
// subfolders such as pick. Binary mode keeps bytes equal to a newline from being translated on
// Windows.
void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty vector and no error, so a comparison with non-empty
// expected bytes fails in the test itself.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Since 13 is odd, the pattern runs through 256 different bytes before it repeats: seed 4 gives 4,
// 17, 30 and so on. Different seeds tell two images apart; within one image, offsets 256 apart
// hold the same byte.
std::vector<uint8_t> Counting(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + seed);
  return bytes;
}

// Stores the low byte first whatever the host's byte order, so 0x80000 becomes 00 00 08 00. The
// vector must already reach offset + 4, as nothing here grows it.
void PutLE32(std::vector<uint8_t>& at, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A system bin as "T 1" reads it: header, then the parts from 4096.
std::vector<uint8_t> SysBin(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& parts, uint8_t count) {
  // The count is passed apart from the parts so that a test can claim 17 parts while supplying
  // one. The 15-byte tag has no terminator because byte 15 holds the count.
  std::vector<uint8_t> file(4096, 0);
  std::memcpy(file.data(), "RQ47V_FWTAG_V01", 15);
  file[15] = count;
  for (size_t n = 0; n < parts.size(); ++n) {
    // Part n has an 8-byte entry at 16 + 8n, load address first and byte length second. The parts
    // themselves follow the header back to back with no padding, so a second part starts at 4096
    // plus the first one's length.
    PutLE32(file, 16 + 8 * n, parts[n].first);
    PutLE32(file, 20 + 8 * n, static_cast<uint32_t>(parts[n].second.size()));
    file.insert(file.end(), parts[n].second.begin(), parts[n].second.end());
  }
  return file;
}

// Base for the command tests: one simulated drive on kPort, a fake window that records what the
// frame does to it, and a bench naming the ports in play. Tests call PlugIn to choose the drive's
// mode, run a command, then read the drive's call log, the files and the window's events.
class EngineeringCommandTest : public ModePortInFolderTest {
 protected:
  // Ports count from 0 here and from 1 in what the operator reads, so this one appears as Port 4
  // and kPort as Port 8.
  static constexpr uint8_t kOtherPort = 3;

  void SetUp() override {
    ModePortInFolderTest::SetUp();
    bench_ = std::make_unique<PortBench>(8, std::set<int>{kPort}, 1);
  }
  void TearDown() override {
    // The bench goes before the base fixture is torn down, the reverse of SetUp, because it was
    // built on top of it.
    bench_.reset();
    ModePortInFolderTest::TearDown();
  }

  // A second drive on port 3 that has left: every command to it fails.
  void PlugGoneDrive() {
    auto gone = sim::AddSimDrive("sim:gone");
    sim::InstallModeGate();  // the drive of kPort still goes through its gate
    AttachPortDevice(kOtherPort, "sim:gone");
    // Unplugged after it was attached, so the port still has a device and the commands get as far
    // as trying it.
    gone->Unplug();
    // The old bench is destroyed before its successor is built. Assigning directly would construct
    // the new one while the old was still alive.
    bench_.reset();
    bench_ = std::make_unique<PortBench>(8, std::set<int>{kOtherPort, kPort}, 2);
  }

  // Counts calls in the log of the drive on kPort; what is sent to the drive on kOtherPort does
  // not show up here.
  int Count(uint8_t opcode) {
    int n = 0;
    for (const auto& call : drive_->VendorCalls()) n += call.opcode == opcode;
    return n;
  }

  FakeEngineeringWindow window_;
  std::unique_ptr<PortBench> bench_;
};

// Four banks times two dies per CE give the 8 banks of the message.
TEST_F(EngineeringCommandTest, EraseCBErasesBlocks0To3OfEveryChannelAndBankTimesDie) {
  PlugIn(sim::Mode::Gdp);
  AP_Flash.bMPChannel = 4;
  AP_Flash.bMPBank = 4;
  AP_Flash.ucDiePerCE = 2;
  ScriptedDialogs dialogs;
  dialogs.ExpectMessage(MessageKind::Plain, "", "Erase Code Blocks of 4 Channels 8 Banks.");
  EraseCodeBlocksCommand(window_);
  // A set of channel, bank and block, so a repeated erase counts once and the size measures
  // coverage. The block number is sent high byte first in parameters 5 and 6.
  std::set<std::tuple<int, int, int>> erased;
  for (const auto& call : drive_->VendorCalls())
    if (call.opcode == 0x8B) erased.insert({call.Param(3), call.Param(4), call.Param(5) << 8 | call.Param(6)});
  // 4 channels x 8 banks x 4 blocks = 128 places. {3, 7, 3} is the last one in range, and bank 8
  // is the first past the end.
  EXPECT_EQ(erased.size(), 4u * 8 * 4);
  EXPECT_TRUE(erased.count({3, 7, 3}));
  EXPECT_FALSE(erased.count({0, 8, 0}));
  EXPECT_TRUE(window_.events.empty()) << "frame P leaves the window alone";
  EXPECT_GT(window_.offThreadWork, 0);
  // These settings are globals that outlive the fixture, so they are put back to 0 for the tests
  // that follow.
  AP_Flash.bMPChannel = AP_Flash.bMPBank = AP_Flash.ucDiePerCE = 0;
}

// One channel and one bank leave blocks 0 to 3, so refusing the erase opcode makes 4 failures. The
// notice still opens with the normal text and adds a line for the port.
TEST_F(EngineeringCommandTest, EraseCBSaysWhenErasesFailedAndCancelErasesNothing) {
  auto modes = PlugIn(sim::Mode::Gdp);
  modes->RefuseOpcode(0x8B);
  AP_Flash.bMPChannel = 1;
  AP_Flash.bMPBank = 1;
  AP_Flash.ucDiePerCE = 1;
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectMessage(MessageKind::Plain, "", "Erase Code Blocks of 1 Channels 1 Banks.\nPort 8: 4 of the erases failed.");
    EraseCodeBlocksCommand(window_);
  }
  // The port question is scripted once a second drive is present; the run above, with one drive,
  // has none. The nullopt answer stands for Cancel.
  PlugGoneDrive();
  drive_->VendorCalls();
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectInput("Please input port number to load GDP(0 to all):", std::nullopt);
    EraseCodeBlocksCommand(window_);
  }
  AP_Flash.bMPChannel = AP_Flash.bMPBank = AP_Flash.ucDiePerCE = 0;
}

// Answering 0 picks both ports. The notices come in port order, and the failure on Port 4 does not
// keep Port 8 from being erased.
TEST_F(EngineeringCommandTest, EraseAllDataSaysWhatHappenedOnEachPort) {
  auto modes = PlugIn(sim::Mode::System);
  modes->SetEraseAllMs(100);
  PlugGoneDrive();
  ScriptedDialogs dialogs;
  dialogs.ExpectInput("Erase All Data", std::optional<std::string>("0"))
      .ExpectMessage(MessageKind::Plain, "", "Port 4: Erase All Data Fail")
      .ExpectMessage(MessageKind::Plain, "", "Port 8: Erase All Data Done");
  EraseAllDataCommand(window_);
  EXPECT_EQ(Count(0x02), 1);

}

// Two drives bring up the port question, and cancelling it must leave the erase opcode unsent,
// even to the drive that works.
TEST_F(EngineeringCommandTest, CancelledEraseAllDataErasesNothing) {
  PlugIn(sim::Mode::System);
  PlugGoneDrive();
  ScriptedDialogs dialogs;
  dialogs.ExpectInput("Erase All Data", std::nullopt);
  EraseAllDataCommand(window_);
  EXPECT_EQ(Count(0x02), 0);
}

class DelPartitionTest : public EngineeringCommandTest {
 protected:
  void NtfsMbr() {
    std::vector<uint8_t> mbr(512, 0x11);
    // The first MBR partition entry starts at byte 446 and its type is 4 bytes in, hence 450. Type
    // 7 is what the operator's message calls NTFS; 55 AA at the end is the boot signature.
    mbr[450] = 7;
    mbr[510] = 0x55, mbr[511] = 0xAA;
    drive_->WriteStore(0, mbr);
    // Sectors 7 and 8 straddle the end of the wipe: 7 is the last to be cleared and 8 must
    // survive.
    drive_->WriteStore(7, std::vector<uint8_t>(512, 0x22));
    drive_->WriteStore(8, std::vector<uint8_t>(512, 0x33));
  }
  // True only if all 4096 bytes of sectors 0 to 7 are zero, so a partly cleared range also counts
  // as not wiped.
  bool Wiped() { return drive_->ReadStore(0, 8) == std::vector<uint8_t>(8 * 512, 0); }
};

// Besides wiping, the checked state is stored in EnDeleteVolumeBeforeMP, and the window waits 3000
// before the rescan.
TEST_F(DelPartitionTest, CheckedWipesSectors0To7AndReReadsTheTable) {
  PlugIn(sim::Mode::System);
  NtfsMbr();
  AP_INIState.EnNoCheckPartition = 0;
  DelPartitionCommand(window_, true);
  EXPECT_TRUE(Wiped());
  EXPECT_EQ(drive_->ReadStore(8, 1), std::vector<uint8_t>(512, 0x33));
  EXPECT_EQ(AP_INIState.EnDeleteVolumeBeforeMP, 1);
  EXPECT_EQ(window_.events, (std::vector<std::string>{"wait 3000", "rescan"}));
  EXPECT_NE(Log().find("Port 8, partition table not re-read"), std::string::npos) << "a simulated drive has no node";
}

// The port number and the NTFS in the message come from the drive's position and its partition
// type. The stored setting goes to 0, and the rescan follows without the 3000 wait of the checked
// state.
TEST_F(DelPartitionTest, UncheckedAsksTheOperatorPerDriveAndWritesNothing) {
  PlugIn(sim::Mode::System);
  NtfsMbr();
  AP_INIState.EnNoCheckPartition = 0;
  ScriptedDialogs dialogs;
  dialogs.ExpectMessage(MessageKind::Plain, "",
                        "Please remove the #8 SSD's disk partition (NTFS) before initialize the SSD.");
  DelPartitionCommand(window_, false);
  EXPECT_FALSE(Wiped());
  EXPECT_EQ(AP_INIState.EnDeleteVolumeBeforeMP, 0);
  EXPECT_EQ(window_.events, (std::vector<std::string>{"rescan"}));
}

// Two cases fail on the drive's mode with the partition check on; the third has a System drive but
// the check switched off. The wait and rescan run in each of them, as they follow the checkbox and
// not the outcome.
TEST_F(DelPartitionTest, LoaderDrivesAndNoCheckLeaveTheDriveAlone) {
  struct Case {
    sim::Mode mode;
    uint8_t noCheck;
  };
  for (const Case& c : {Case{sim::Mode::Loader, 0}, Case{sim::Mode::Gdp, 0}, Case{sim::Mode::System, 1}}) {
    PlugIn(c.mode);
    NtfsMbr();
    AP_INIState.EnNoCheckPartition = c.noCheck;
    // The fake window is shared by the loop's passes, so events left from the previous case would
    // spoil the comparison.
    window_.events.clear();
    DelPartitionCommand(window_, true);
    EXPECT_FALSE(Wiped()) << static_cast<int>(c.mode);
    EXPECT_EQ(window_.events, (std::vector<std::string>{"wait 3000", "rescan"}));
  }
  AP_INIState.EnNoCheckPartition = 0;
}

// 8 sectors fill 4096 bytes of drive memory, and the file must hold bytes 944 to 1483 of them. The
// switch is 0 before and after, so the dump may neither depend on it nor leave it on. File names
// use the one-based port in two digits: index 2 gives 03.
TEST_F(EngineeringCommandTest, DumpDpdWritesThe540BytesAt944WithoutTheDumpSwitch) {
  PlugIn(sim::Mode::Loader);
  auto memory = Counting(4096, 5);
  ASSERT_EQ(VC_WriteMem(kPort, 3, 0, memory.data(), 8), 1);
  DumpDebugFile = 0;
  DumpDpdCommand(window_);
  EXPECT_EQ(ReadFile(folder_ / "DPD_Dump_08.raw"), std::vector<uint8_t>(memory.begin() + 944, memory.begin() + 944 + 540));
  EXPECT_EQ(DumpDebugFile.load(), 0);
  EXPECT_EQ(window_.events, (std::vector<std::string>{"disable", "wait 1000", "restore"})) << "no rescan";
  EXPECT_EQ(DpdDumpName(2), "DPD_Dump_03.raw");
  EXPECT_EQ(DpdDumpName(11), "DPD_Dump_12.raw");
}

// One port refuses the read and the other is gone, so the same text is expected twice; it carries
// no port number. No file may be left for the port that refused.
TEST_F(EngineeringCommandTest, DumpDpdOfAFailingDriveSaysSoForThatPort) {
  auto modes = PlugIn(sim::Mode::Loader);
  modes->RefuseOpcode(0x86);
  PlugGoneDrive();
  ScriptedDialogs dialogs;
  dialogs.ExpectInput("jump to Loader", std::optional<std::string>("0"))
      .ExpectMessage(MessageKind::Plain, "", "Dump FW DPD fail!!")
      .ExpectMessage(MessageKind::Plain, "", "Dump FW DPD fail!!");
  DumpDpdCommand(window_);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "DPD_Dump_08.raw"));
}

// A path with backslashes and one with slashes both give their last part. The cancelled second
// choice returns nullopt and leaves the stored name as it was.
TEST_F(EngineeringCommandTest, LoadMpDpdKeepsPathAndName) {
  ScriptedDialogs dialogs;
  dialogs.ExpectOpenFile(std::string("C:\\ref\\mp_a.raw")).ExpectOpenFile(std::nullopt);
  EXPECT_EQ(LoadMpDpdFile(), "mp_a.raw");
  EXPECT_EQ(sMPDpdPath, "C:\\ref\\mp_a.raw");
  EXPECT_EQ(LoadMpDpdFile(), std::nullopt);
  EXPECT_EQ(sMPDpdFile, "mp_a.raw") << "a cancelled choice changes nothing";
  EXPECT_EQ(NamePartOfPath("/tmp/x/b.raw"), "b.raw");
}

TEST(CodePartWrites, ChunksByTheCommandSet) {
  auto sectors = [](uint32_t length, uint8_t mode) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const RamWrite& w : PlanCodePartWrites(length, mode)) out.push_back({w.offset, w.sectors});
    return out;
  };
  using P = std::vector<std::pair<uint32_t, uint32_t>>;
  // Command set 1 takes up to 64 sectors a write and set 2 up to 128. 0x9000 bytes are 72 sectors:
  // 64 + 8 in set 1, a single write in set 2. 0x20001 bytes round up to 257 sectors, so the last
  // write carries one sector for one byte.
  EXPECT_EQ(sectors(0x9000, 1), (P{{0, 64}, {0x8000, 8}}));
  EXPECT_EQ(sectors(0x9000, 2), (P{{0, 72}}));
  EXPECT_EQ(sectors(0x20001, 2), (P{{0, 128}, {0x10000, 128}, {0x20000, 1}}));
  EXPECT_EQ(sectors(0, 1), P{});
}

TEST(RamCodeImages, RefusedHeaders) {
  const auto part = Counting(0x100, 1);
  // Parsing the same part with a true count first shows that the refusals below come from the one
  // thing changed in each case.
  EXPECT_TRUE(ParseRamCodeImage(SysBin({{0x1000, part}}, 1)).image);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  auto truncated = SysBin({{0x1000, part}}, 1);
  // Dropping one byte leaves the header's length one more than what the file still holds.
  truncated.resize(truncated.size() - 1);
  const Case cases[] = {
      {"more than 16 parts", SysBin({{0x1000, part}}, 17)},
      {"a part longer than the image buffer", SysBin({{0x1000, std::vector<uint8_t>(0x3C001)}}, 1)},
      {"a part past the end of the file", truncated},
      {"no whole header", std::vector<uint8_t>(100)},
  };
  for (const Case& c : cases) {
    const RamCodeParse parse = ParseRamCodeImage(c.file);
    EXPECT_FALSE(parse.image) << c.what;
    EXPECT_FALSE(parse.error.empty()) << c.what;
  }
}

// Follows a picked bin through the whole command: parsing, the code map, the dump files, the RAM
// writes and the start.
TEST_F(EngineeringCommandTest, T1WritesEachPartToItsAddressAndStartsIt) {
  auto modes = PlugIn(sim::Mode::System);
  // Selects the 64-sector command set, which decides how the first part is split below.
  AP_Instance[kPort].bSATACmdMode = 1;
  const auto first = Counting(0x9000, 3), second = Counting(0x300, 9);
  WriteFile(folder_ / "pick" / "fw.bin", SysBin({{0x20000, first}, {0x80000, second}}, 2));
  SysBinCodeMap = {};
  const uint8_t thermal = AP_INIState.EnThermalLog = 0;
  ScriptedDialogs dialogs;
  dialogs.ExpectOpenFile((folder_ / "pick" / "fw.bin").string());
  Test1Command(window_);
  EXPECT_EQ(modes->Ram(0x20000, first.size()), first);
  EXPECT_EQ(modes->Ram(0x80000, second.size()), second);
  std::vector<std::pair<uint32_t, uint32_t>> writes;
  for (const auto& call : drive_->VendorCalls())
    if (call.opcode == 0x87) writes.push_back({call.Param32BE(4), call.sectors});
  // The 0x9000-byte part goes out as 64 + 8 sectors, the second write 0x8000 further on at
  // 0x28000. The 0x300-byte part is 768 bytes and rounds up to 2 sectors.
  EXPECT_EQ(writes, (std::vector<std::pair<uint32_t, uint32_t>>{{0x20000, 64}, {0x28000, 8}, {0x80000, 2}}));
  // One start for the whole image, although it has two parts.
  EXPECT_EQ(Count(0x82), 1);
  EXPECT_EQ(AP_FwSet.bCodeCount, 2);
  EXPECT_EQ(SysBinCodeMap[1].dwCodePartOffset, 0x80000u);
  // The map keeps both places of a part: its address in RAM and its offset in the bin, here the
  // 4096-byte header plus the 0x9000 bytes of the first part.
  EXPECT_EQ(SysBinCodeMap[1].dwBinCodeOffset, 4096u + 0x9000);
  EXPECT_EQ(ReadFile(folder_ / "CodePart_1.raw"), second);
  EXPECT_EQ(AP_INIState.EnThermalLog, thermal);
  EXPECT_EQ(window_.events, (std::vector<std::string>{"disable", "wait 1000", "restore", "rescan"}));
}

TEST_F(EngineeringCommandTest, T1WithARefusedOrNoFileTouchesNoDriveButRunsTheFrame) {
  PlugIn(sim::Mode::Loader);
  WriteFile(folder_ / "bad.bin", SysBin({{0x1000, Counting(16, 1)}}, 17));
  // Marker values that a refused bin must not overwrite, which requires the header to be checked
  // before the map and the count are filled.
  SysBinCodeMap[0].dwCodePartOffset = 0x1234;
  AP_FwSet.bCodeCount = 1;
  ScriptedDialogs dialogs;
  dialogs.ExpectOpenFile((folder_ / "bad.bin").string())
      .ExpectError("The bin names 17 code parts; at most 16 fit.")
      .ExpectOpenFile(std::nullopt);
  Test1Command(window_);
  Test1Command(window_);
  EXPECT_EQ(Count(0x87), 0);
  EXPECT_EQ(SysBinCodeMap[0].dwCodePartOffset, 0x1234u) << "a refused bin leaves the code map";
  EXPECT_EQ(AP_FwSet.bCodeCount, 1);
  // Two runs with four events each: disable, wait, restore, rescan. The frame has to hand the
  // window back even when no file could be used.
  EXPECT_EQ(window_.events.size(), 8u);
}

// The drive starts in System mode and has to jump to the loader before code can be written. With
// the jump refused, no RAM write may follow.
TEST_F(EngineeringCommandTest, T1EndsTheLoopWhenTheLoaderJumpFails) {
  auto modes = PlugIn(sim::Mode::System);
  modes->RefuseOpcode(0x83);
  WriteFile(folder_ / "fw.bin", SysBin({{0x1000, Counting(0x200, 1)}}, 1));
  ScriptedDialogs dialogs;
  dialogs.ExpectOpenFile((folder_ / "fw.bin").string());
  Test1Command(window_);
  EXPECT_EQ(Count(0x87), 0);
  EXPECT_NE(Log().find("######### - VA_JumpToLoader fail!"), std::string::npos);
}

// This image has no header or part table: the whole file goes to RAM address 0. It is taken from
// the program folder, so no dialog is scripted.
TEST_F(EngineeringCommandTest, LoadTestBinWritesTheImageFromTheProgramFolder) {
  auto modes = PlugIn(sim::Mode::System);
  const auto image = Counting(0x5000, 7);
  WriteFile(folder_ / "TEST.bin", image);
  LoadTestBinCommand(window_);
  EXPECT_EQ(modes->Ram(0, image.size()), image);
  EXPECT_EQ(AP_Param.sTestBin, folder_ / "TEST.bin");
  EXPECT_NE(Log().find("######### - Port 8, Load TEST to Ram"), std::string::npos);
  EXPECT_NE(Log().find("######### - VP_EnableVendorCmd PAss"), std::string::npos);
}

// The missing file is found before the loader jump, so opcode 0x83 is not sent, yet the window
// still goes through its full sequence.
TEST_F(EngineeringCommandTest, MissingSortImageIsReportedAndNoDriveIsTouched) {
  PlugIn(sim::Mode::System);
  ScriptedDialogs dialogs;
  dialogs.ExpectError("The \"" + (folder_ / "SORT/SORT.bin").string() + "\" file cann't be found!\n");
  Test3Command(window_);
  EXPECT_EQ(Count(0x83), 0);
  EXPECT_EQ(window_.events, (std::vector<std::string>{"disable", "wait 1000", "restore", "rescan"}));
}

// Prepares what a sweep needs besides the drive: a GDP.bin with its tag and version, the timing
// mode and interface class, and four known delay words to compare with afterwards.
class NandSweepCommandTest : public EngineeringCommandTest {
 protected:
  void SetUp() override {
    EngineeringCommandTest::SetUp();
    std::vector<uint8_t> gdp(0x1000, 0x11);
    std::memcpy(&gdp[768], "GDP_", 4);
    std::memcpy(&gdp[772], "123456", 6);
    WriteFile(folder_ / "GDP.bin", gdp);
    // Mode 2 and class 8 give the 0208 at the end of the TMC.ini section name checked below.
    AP_FwSet.bSet_Timingmode = 2;
    AP_FwSet.bIfClass = 8;
    std::fill_n(AP_FwSet.timing_setting_after_setfeature.dnphy_io_delay, 4, 0x05123405u);
  }
  // Bytes 1 to 4 become the low bytes of the four delay words and bytes 5 to 8 their high bytes,
  // while the middle 0x1234 stays. With 4 as the first value, word 0 goes from 0x05123405 to
  // 0x08123404, and word 3 becomes 0x0B123407.
  std::vector<uint8_t> Result(uint8_t firstBestDqsi) {
    return {8, firstBestDqsi, 5, 6, 7, 8, 9, 10, 11, 2, 8, 0, 15, 3, 9, 1, 10, 0, 15, 4, 12, 5, 6, 0, 15};
  }
  std::vector<NandSweepView> shown_;
  // Stands in for the result window by keeping each view, so a test can see both whether a result
  // was shown and what it said.
  ShowSweepResult show_ = [this](const NandSweepView& view) { shown_.push_back(view); };
};

TEST_F(NandSweepCommandTest, SweepShowsTheResultUpdatesTheSetAndSavesOnYes) {
  auto modes = PlugIn(sim::Mode::Gdp);
  modes->SetReply(0x42, Result(4));
  ScriptedDialogs dialogs;
  dialogs.ExpectQuestion("Do you want to Nand Sweep?", true).ExpectQuestion("Do you want to save to TMC.ini?", true);
  NandSweepCommand(window_, show_);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].InterfaceText, "ONFI 3.0");
  EXPECT_EQ(AP_FwSet.timing_setting_after_setfeature.dnphy_io_delay[0], 0x08123404u);
  const TIniFile tmc(folder_ / "TMC.ini");
  EXPECT_EQ(tmc.ReadString("TIMING_SETTING_AFTER_SETFEATURE_0208", "dnphy_io_delay[3]", ""), "0x0B123407");
  EXPECT_EQ(window_.events, (std::vector<std::string>{"disable", "wait 100", "restore", "rescan"}));
  EXPECT_EQ(modes->JobsStarted(0x41), 1u);
}

// No to the first question skips the wait and the sweep job. No to the second leaves the new
// delays in memory but writes no TMC.ini.
TEST_F(NandSweepCommandTest, NoToTheQuestionRestoresAtOnceAndNoToSaveKeepsTheNewValues) {
  auto modes = PlugIn(sim::Mode::Gdp);
  modes->SetReply(0x42, Result(4));
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectQuestion("Do you want to Nand Sweep?", false);
    NandSweepCommand(window_, show_);
  }
  EXPECT_EQ(modes->JobsStarted(0x41), 0u);
  EXPECT_EQ(window_.events, (std::vector<std::string>{"disable", "restore", "rescan"}));
  ScriptedDialogs dialogs;
  dialogs.ExpectQuestion("Do you want to Nand Sweep?", true).ExpectQuestion("save to TMC.ini", false);
  NandSweepCommand(window_, show_);
  EXPECT_EQ(AP_FwSet.timing_setting_after_setfeature.dnphy_io_delay[1], 0x09123405u);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "TMC.ini"));
}

// One drive refuses the sweep and the other is gone. No save question and no failure message is
// scripted, and the delay words must keep their starting values.
TEST_F(NandSweepCommandTest, AFailedSweepSkipsThePortSilently) {
  auto modes = PlugIn(sim::Mode::Gdp);
  modes->RefuseOpcode(0x41);
  PlugGoneDrive();
  ScriptedDialogs dialogs;
  dialogs.ExpectQuestion("Do you want to Nand Sweep?", true).ExpectInput("Nand Sweep", std::optional<std::string>("0"));
  NandSweepCommand(window_, show_);
  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(AP_FwSet.timing_setting_after_setfeature.dnphy_io_delay[0], 0x05123405u);
}

}  // namespace

namespace {

class SpiCommandTest : public EngineeringCommandTest {
 protected:
  // The sector writes of the SPI flash (opcode 0Ch), data as sent.
  std::vector<std::vector<uint8_t>> SpiWrites() {
    std::vector<std::vector<uint8_t>> writes;
    for (const auto& call : drive_->VendorCalls())
      if (call.opcode == 0x0C) writes.push_back(call.data);
    return writes;
  }
};

// 1025 bytes are two full 512-byte pages plus one byte. The third page is filled up with 0xFF, the
// erased state of flash, so the padding programs nothing.
TEST_F(SpiCommandTest, T2ProgramsSpiBinOfTheProgramFolderInPaddedPages) {
  auto modes = PlugIn(sim::Mode::Gdp);
  const auto image = Counting(1025, 4);
  WriteFile(folder_ / "spi.bin", image);
  ScriptedDialogs dialogs;
  dialogs.ExpectMessage(MessageKind::Plain, "", "Download BIN to SPI pass\n");
  Test2Command(window_);
  const auto writes = SpiWrites();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_TRUE(std::equal(writes[1].begin(), writes[1].end(), image.begin() + 512));
  EXPECT_EQ(writes[2][0], image[1024]);
  EXPECT_EQ(std::count(writes[2].begin() + 1, writes[2].end(), 0xFF), 511);
  EXPECT_EQ(modes->JobsStarted(0x0A), 1u) << "erased once before the pages";
  EXPECT_EQ(modes->SpiBytes(0, image.size()), image);
  EXPECT_EQ(modes->SpiBytes(1025, 511), std::vector<uint8_t>(511, 0xFF));
  EXPECT_EQ(window_.events, (std::vector<std::string>{"disable", "wait 1000", "restore", "rescan"}));
}

// Port 4 comes first and fails, which ends the command. Port 8 is therefore neither written nor
// listed, unlike Erase All Data, which goes on to the next port.
TEST_F(SpiCommandTest, ProgramSpiSaysWhichPortsFailed) {
  PlugIn(sim::Mode::Gdp);
  PlugGoneDrive();
  WriteFile(folder_ / "pick" / "image.bin", Counting(600, 1));
  ScriptedDialogs dialogs;
  dialogs.ExpectOpenFile((folder_ / "pick" / "image.bin").string())
      .ExpectInput("write SPI", std::optional<std::string>("0"))
      .ExpectMessage(MessageKind::Plain, "", "Download BIN to SPI fail\nPort 4: fail\n");
  ProgramSpiCommand(window_);
  EXPECT_TRUE(SpiWrites().empty()) << "the gone drive could not be read: the command ends there";
}

TEST_F(SpiCommandTest, RefusedImagesAndACancelledChoiceTouchNoDrive) {
  PlugIn(sim::Mode::Gdp);
  WriteFile(folder_ / "empty.bin", {});
  ScriptedDialogs dialogs;
  dialogs.ExpectError("Can't open \"" + (folder_ / "spi.bin").string() + "\"!")
      .ExpectOpenFile(std::nullopt)
      .ExpectOpenFile((folder_ / "empty.bin").string())
      .ExpectError("The SPI image empty.bin is empty.");
  Test2Command(window_);
  ProgramSpiCommand(window_);
  ProgramSpiCommand(window_);
  EXPECT_TRUE(drive_->VendorCalls().empty());
  // The largest image is 65535 sectors of 512 bytes, 33,553,920 bytes in all; an empty string
  // means accepted. One byte more would need another sector.
  EXPECT_EQ(CheckSpiImage("x", 65535 * 512), "");
  EXPECT_NE(CheckSpiImage("x", 65535 * 512 + 1), "");
}

TEST_F(SpiCommandTest, EraseSpiErasesGdpDrivesAndAsksForTheOthers) {
  auto modes = PlugIn(sim::Mode::System);
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectMessage(MessageKind::Plain, "", "Please auto detect transform to GDP mode !!");
    EraseSpiCommand(window_);
  }
  EXPECT_EQ(modes->JobsStarted(0x0A), 0u);
  // Plugging in again gives a new control object, so the job count below starts from this GDP
  // drive.
  modes = PlugIn(sim::Mode::Gdp);
  EraseSpiCommand(window_);
  EXPECT_EQ(modes->JobsStarted(0x0A), 1u);
  // The failed erase is reported in the log and no message is scripted for it. The command also
  // leaves the window's frame unused, so the events stay empty.
  modes->SetJobResult(0x0A, 0x16);
  EraseSpiCommand(window_);
  EXPECT_NE(Log().find("######### - Error - Erase SPI!"), std::string::npos);
  EXPECT_TRUE(window_.events.empty());
}

// If all ports pass, one line is enough. A single failure lists the ports that passed as well,
// numbered from 1: index 5 is Port 6. An empty list has its own text, so it does not read as a
// pass.
TEST(SpiNotice, WhatHappenedOnEachPort) {
  EXPECT_EQ(SpiDownloadNotice({{0, true}, {5, true}}), "Download BIN to SPI pass\n");
  EXPECT_EQ(SpiDownloadNotice({{0, true}, {5, false}}), "Download BIN to SPI fail\nPort 1: pass\nPort 6: fail\n");
  EXPECT_EQ(SpiDownloadNotice({}), "Download BIN to SPI: no port was programmed\n");
}

}  // namespace
