// The scan pass over fake trees, the device-number slots and drive letters.
#include <map>
#include <stdexcept>

#include "DiscoveryFixture.h"
#include "ScriptedDialogs.h"
#include "platform/DebugOutput.h"

namespace {

// A tree of one root hub with `ports` ports and a single disk, sdb, on the first. With
// `failingDevice` the device's version text is empty, which keeps the walk from completing. The
// ASSERT ends just this helper, not the test that called it.
void BuildRootPorts(const std::filesystem::path& root, int ports, bool failingDevice = false) {
  platform::UsbSysfsTreeWriter tree(root);
  tree.AddRootHub(1, "0000:00:14.0", "2.00", ports);
  tree.AddDevice("1-1", failingDevice ? "" : "2.00");
  tree.AddDisk("1-1", "sdb", 8, 16);
  ASSERT_TRUE(tree.Ok());
}

TEST_F(DiscoveryTest, ScanPassListsTheDisksAfterACompleteWalk) {
  UseTree(PELTRIX_TEST_DATA "/startup/seven-ports", {"sda"});
  // Index 9 lies beyond the tree's seven ports, so no device found now could overwrite it: it
  // reads 0 afterwards because the pass clears old entries.
  ScanPortDevInfo[9].bPresent = 1;  // left from an earlier scan
  ScanPassStatus status{};
  EXPECT_EQ(iScanUSBDevice(&status), 3);
  EXPECT_EQ(status, ScanPassStatus::Ok);
  EXPECT_EQ(g_TotalPortCount, 7);
  EXPECT_EQ(ScanPortDevInfo[9].bPresent, 0);
  EXPECT_STREQ(gQVGlobal.DevInfo[0].DevicePath, "/dev/sdb");
}

TEST_F(DiscoveryTest, ScanPassPortLimit) {
  // Both sides of the limit: 128 ports still give the one disk, 129 give none and a notice.
  for (int ports : {128, 129}) {
    SCOPED_TRACE(ports);
    // A folder for each round, so the second tree is not written over the first.
    TempFolder folder;
    BuildRootPorts(folder / "sys", ports);
    UseTree(folder / "sys");
    ScriptedDialogs dialogs;
    if (ports > MAX_PORT_NUM)
      dialogs.ExpectMessage(platform::MessageKind::Plain, "",
                            "Up to the limitation of total port number(128), Please remove the usb hub");
    ScanPassStatus status{};
    const int32_t disks = iScanUSBDevice(&status);
    // The pass reports by status alone; the message appears when the caller turns that status into
    // a notice, as done here.
    if (const auto notice = ScanPassNotice(status)) platform::ShowNotice(*notice);
    EXPECT_EQ(status, ports > MAX_PORT_NUM ? ScanPassStatus::TooManyPorts : ScanPassStatus::Ok);
    EXPECT_EQ(disks, ports > MAX_PORT_NUM ? 0 : 1);
  }
}

TEST_F(DiscoveryTest, ScanPassGivesUpAfterTenIncompleteWalks) {
  BuildRootPorts(folder_ / "sys", 4, /*failingDevice=*/true);
  UseTree(folder_ / "sys");
  std::string log;
  // The sink refers to the local `log`, so it has to be taken out again before the test returns.
  platform::SetDebugOutputSink([&log](std::string_view line) { log += line; });
  ScriptedDialogs dialogs;
  dialogs.ExpectMessage(platform::MessageKind::Plain, "", "PC Device I/O Control Busy. Please click refresh!");
  gQVGlobal.DevInfo[0].bTaken = 7;  // the disk list is not read after a failed walk
  ScanPassStatus status{};
  EXPECT_EQ(iScanUSBDevice(&status), 0);
  if (const auto notice = ScanPassNotice(status)) platform::ShowNotice(*notice);
  platform::SetDebugOutputSink({});
  EXPECT_EQ(status, ScanPassStatus::Busy);
  EXPECT_EQ(g_TotalPortCount, PORTS_AFTER_FAILED_WALK);
  EXPECT_EQ(gQVGlobal.DevInfo[0].bTaken, 7);
  // The space after the number is part of the searched text, so a longer number that begins with
  // 10 would not match.
  EXPECT_NE(log.find("fn SetupDi DisplayUSB Do 10 "), std::string::npos);
  EXPECT_EQ(log.find("fn SetupDi DisplayUSB Do 11 "), std::string::npos);
}

// Seq. edits of active ports 0, 1 and 2 (the map gives their texts).
struct SeqCase {
  const char* name;
  std::map<int, std::string> seq;
  int32_t result;
  // An entry's index is the Seq. number less one, its value the port's index plus one. In "Good",
  // port 0 with "2" puts 1 at index 1, port 1 with "1" puts 2 at index 0, and port 2 with "16"
  // puts 3 at index 15.
  std::vector<uint8_t> slotsAfter;  // the first entries of DevicePortNum; the rest 0
};

class SeqSlotCases : public DiscoveryTest, public ::testing::WithParamInterface<SeqCase> {};

TEST_P(SeqSlotCases, RebuildsTheSlotsOnlyWhenEveryNumberIsGood) {
  AP_INIState.EnAutoAlignmentByPortMapping = 1;
  g_TotalPortCount = 4;
  // Port 3 is counted but not active, and its empty text does no harm in the "Good" case.
  for (int p : {0, 1, 2}) PortDevInfo[p].bActive = 1;
  // Nines that no case would write, since ports 0 to 2 give 1 to 3: a refused edit must leave
  // them, a good one must clear them, also where no port lands.
  const uint8_t before[16] = {9, 9, 9};
  std::memcpy(AP_INIState.DevicePortNum, before, sizeof before);
  const auto& seq = GetParam().seq;
  // A port missing from the map reads as an empty edit. In "Empty" that is port 1, and the result
  // is 0, not an exception.
  EXPECT_EQ(CheckDevicePortNum([&seq](int p) { return seq.count(p) ? seq.at(p) : std::string(); }),
            GetParam().result);
  std::vector<uint8_t> expected = GetParam().slotsAfter;
  expected.resize(16, 0);
  EXPECT_EQ(std::vector<uint8_t>(AP_INIState.DevicePortNum, AP_INIState.DevicePortNum + 16), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Seq, SeqSlotCases,
    ::testing::Values(SeqCase{"Good", {{0, "2"}, {1, "1"}, {2, "16"}}, 1,
                              {2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}},
                      SeqCase{"Repeated", {{0, "3"}, {1, "3"}, {2, "1"}}, 0, {9, 9, 9}},
                      SeqCase{"Seventeen", {{0, "1"}, {1, "17"}, {2, "2"}}, 0, {9, 9, 9}},
                      SeqCase{"Zero", {{0, "0"}, {1, "1"}, {2, "2"}}, 0, {9, 9, 9}},
                      SeqCase{"Negative", {{0, "-1"}, {1, "1"}, {2, "2"}}, 0, {9, 9, 9}},
                      SeqCase{"Empty", {{0, "1"}, {2, "2"}}, 0, {9, 9, 9}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DiscoveryTest, SeqTextThatIsNoNumberIsAConversionErrorAndChangesNothing) {
  AP_INIState.EnAutoAlignmentByPortMapping = 1;
  g_TotalPortCount = 2;
  PortDevInfo[1].bActive = 1;
  AP_INIState.DevicePortNum[0] = 5;
  // A trailing space, a hexadecimal prefix and a number too large for 32 bits count as no number.
  // "0", "-1" and "17" do convert, and are refused with 0 instead.
  for (const char* text : {"x", "1 ", "0x2", "99999999999"}) {
    EXPECT_THROW(CheckDevicePortNum([text](int) { return std::string(text); }), std::invalid_argument) << text;
  }
  EXPECT_EQ(AP_INIState.DevicePortNum[0], 5);
}

TEST_F(DiscoveryTest, WithoutPortMappingEverySlotIsFreed) {
  g_TotalPortCount = 2;
  PortDevInfo[0].bActive = 1;
  AP_INIState.DevicePortNum[3] = 4;
  // Reading any edit would throw, so the result 1 also shows that none was read.
  EXPECT_EQ(CheckDevicePortNum([](int) -> std::string { throw std::logic_error("no edit is read"); }), 1);
  EXPECT_EQ(AP_INIState.DevicePortNum[3], 0);
}

TEST_F(DiscoveryTest, AssignDevice2PortNumTakesTheFirstFreeSlot) {
  AP_INIState.DevicePortNum[0] = 7;
  EXPECT_EQ(AssignDevice2PortNum(9), 1);
  EXPECT_EQ(AP_INIState.DevicePortNum[1], 9);
  // The result tells success, not the slot: it is 1 for index 0 here and was 1 for index 1 above.
  EXPECT_EQ(AssignDevice2PortNum(7), 1);  // already holds slot 1
  EXPECT_EQ(AP_INIState.DevicePortNum[2], 0);
  // With 7 and 9 in the first two, this fills all 16 slots (22 to 35 in the rest), so 100 finds no
  // room and the last slot keeps its 35.
  for (int k = 2; k < 16; ++k) AP_INIState.DevicePortNum[k] = static_cast<uint8_t>(20 + k);
  EXPECT_EQ(AssignDevice2PortNum(100), 0);
  EXPECT_EQ(AP_INIState.DevicePortNum[15], 35);
}

TEST_F(DiscoveryTest, DiskLettersSkipEveryLetterHeldElsewhere) {
  g_TotalPortCount = 6;
  PortDevInfo[1].bActive = PortDevInfo[4].bActive = 1;
  // Letters are given from 'G' on in port order, hence 'G' for port 1 and 'H' for port 4.
  auto checkedTwo = [](int p) { return p == 1 || p == 4; };
  FillDiskLetterTable(checkedTwo);
  EXPECT_EQ(tbl_DiskLetter[1], 'G');
  EXPECT_EQ(tbl_DiskLetter[4], 'H');

  std::memset(tbl_DiskLetter, 0, sizeof tbl_DiskLetter);
  tbl_DiskLetter[0] = 'G';  // an inactive port kept its letter from an earlier scan
  FillDiskLetterTable(checkedTwo);
  EXPECT_EQ(tbl_DiskLetter[1], 'H');
  EXPECT_EQ(tbl_DiskLetter[4], 'I');

  // These entries hold 'G' to 'Z' and lie far beyond the six counted ports, yet their letters
  // count as taken.
  for (int q = 0; q < 20; ++q) tbl_DiskLetter[100 + q] = static_cast<uint8_t>('G' + q);
  FillDiskLetterTable([](int p) { return p == 4; });  // all twenty taken: 'Z' stays
  EXPECT_EQ(tbl_DiskLetter[4], 'Z');
  FillDiskLetterTable([](int) { return false; });     // unchecked ports keep theirs
  EXPECT_EQ(tbl_DiskLetter[1], 'H');
}

TEST_F(DiscoveryTest, DelayWithMessagesKeepsPumpingUntilTheTimeIsUp) {
  int pumps = 0;
  SetMessagePump([&pumps] { ++pumps; });
  // The fixture's clock runs 1000 times as fast, so the 2000 ms asked for and returned are clock
  // time, about 2 ms of real waiting.
  EXPECT_GE(DelayWithMessages(2000), 2000u);
  // The pump refers to the local counter, so it is removed before that goes out of scope.
  SetMessagePump({});
  EXPECT_GT(pumps, 0);
}

}  // namespace
