// The earlier edition's system-disk letter walk: the letters of the volumes
// on a port's disk from an ordered volume list, and the drop of the port
// whose first letter is the system letter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DiscoveryFixture.h"
#include "QVLib/ports/SystemDiskLetters.h"
#include "platform/DebugOutput.h"

namespace {

using platform::LetteredVolume;
using platform::VolumeDeviceNumber;

// The partition defaults to 1 and the type to an ordinary disk, so a case spells out only what it
// varies.
VolumeDeviceNumber OnDisk(const char* disk, uint32_t part = 1, uint32_t type = platform::kVolumeDiskType) {
  return {type, disk, part};
}

LetteredVolume Volume(char letter, std::optional<VolumeDeviceNumber> device, bool remote = false) {
  LetteredVolume v;
  v.letter = letter;
  v.device = std::move(device);
  v.remote = remote;
  return v;
}

// A volume belongs to the target when device type and disk agree; the partition is not compared,
// which is why a target with partition 0 matches partitions 1 and 2. The count starts at -7 to
// show that a walk without a match leaves it untouched rather than setting it to zero.
TEST(SystemDiskLetters, WalkListsTheLettersOnTheDisk) {
  const struct {
    const char* what;
    std::vector<LetteredVolume> volumes;
    std::optional<VolumeDeviceNumber> target;
    int32_t result;
    std::string letters;  // as stored, room of four
    int32_t count;        // -7: left as it was
  } kWalks[] = {
      {"two volumes on the disk", {Volume('C', OnDisk("sdb", 1)), Volume('D', OnDisk("sdb", 2))}, OnDisk("sdb", 0), 1,
       "CD", 2},
      {"other disks are passed over", {Volume('C', OnDisk("sda")), Volume('E', OnDisk("sdb"))}, OnDisk("sdb"), 1, "E", 1},
      {"letters past T are never looked at", {Volume('V', OnDisk("sdb"))}, OnDisk("sdb"), 0, "", -7},
      {"a CD-ROM of the same number differs in type",
       {Volume('D', OnDisk("sdb", 0, platform::kVolumeCdRomType))}, OnDisk("sdb"), 0, "", -7},
      {"a network volume is never recorded", {Volume('F', OnDisk("sdb"), true)}, OnDisk("sdb"), 0, "", -7},
      {"a volume whose disk is unknown is skipped, not given the last answer",
       {Volume('C', OnDisk("sdb")), Volume('D', std::nullopt)}, OnDisk("sdb"), 1, "C", 1},
      {"a target that cannot be told has no letters", {Volume('C', OnDisk("sdb"))}, std::nullopt, 0, "", -7},
      {"more letters than room: all counted, four stored",
       {Volume('C', OnDisk("sdb", 1)), Volume('D', OnDisk("sdb", 2)), Volume('E', OnDisk("sdb", 3)),
        Volume('F', OnDisk("sdb", 5)), Volume('G', OnDisk("sdb", 6)), Volume('H', OnDisk("sdb", 7))},
       OnDisk("sdb"), 1, "CDEF", 6},
  };
  for (const auto& w : kWalks) {
    SCOPED_TRACE(w.what);
    // The fifth byte lies outside the span of four. It ends the string when all four places are
    // filled, and it reveals a write past the room.
    char letters[5] = {};
    int32_t count = -7;
    // The count can exceed what is stored: six matching volumes give 6 while the field keeps CDEF,
    // so a caller must not use it as the length of the letters.
    EXPECT_EQ(GetSystemDiskLetters(w.volumes, w.target, std::span<char>(letters, 4), count), w.result);
    EXPECT_EQ(std::string(letters), w.letters);
    EXPECT_EQ(count, w.count);
    EXPECT_EQ(letters[4], '\0') << "nothing past the field's room";
  }
}

// Builds a small device tree with sdb on a USB port, sda and the CD-ROM sr0 outside it, and
// collects the debug output in log_ so that the tests can look for its lines.
class SystemDiskDropTest : public DiscoveryTest {
 protected:
  void SetUp() override {
    DiscoveryTest::SetUp();
    platform::UsbSysfsTreeWriter tree(folder_ / "sys");
    tree.AddRootHub(1, "0000:00:14.0", "2.00", 2);
    tree.AddDevice("1-1", "2.00");
    tree.AddDisk("1-1", "sdb", 8, 16, 2);
    tree.AddDisk("", "sda", 8, 0, 2);
    tree.AddDisk("", "sr0", 11, 0);
    ASSERT_TRUE(tree.Ok());
    source_.sysfsRoot = folder_ / "sys";
    // The system disk is named here instead of being probed, so the result does not depend on the
    // machine that runs the test.
    source_.probeSystemDisks = false;
    source_.systemDisks = {"sda"};
    // Mount lines that begin with this prefix refer to the disks of the tree above.
    source_.devicePrefix = "sim:";
    // The sink holds a pointer to this fixture, so TearDown has to remove it before the fixture is
    // destroyed.
    platform::SetDebugOutputSink([this](std::string_view line) { log_ += line; });
  }
  void TearDown() override {
    platform::SetDebugOutputSink({});
    DiscoveryTest::TearDown();
  }
  platform::DiscoverySource source_;
  std::string log_;
};

// Seven mount lines give five volumes: proc is no volume, and the second mount of sdb1 adds
// nothing. Letters start at C and follow the table, and the network share uses up E although it
// has no local disk.
TEST_F(SystemDiskDropTest, MountTableGivesLettersInItsOrder) {
  const std::string mounts =
      "sim:sda2 / ext4 rw 0 0\n"
      "proc /proc proc rw 0 0\n"
      "sim:sdb1 /media/a\\040b vfat rw 0 0\n"
      "server:/share /mnt/share nfs4 rw 0 0\n"
      "sim:sdb1 /media/again vfat rw 0 0\n"
      "sim:sr0 /media/cd iso9660 ro 0 0\n"
      "sim:gone1 /media/gone ext4 rw 0 0\n";
  const auto volumes = platform::OrderedVolumes(mounts, source_);
  ASSERT_EQ(volumes.size(), 5u);
  EXPECT_EQ(platform::SystemVolumeLetter(volumes), 'C');
  EXPECT_EQ(volumes[1].letter, 'D');
  // The mount table writes a space as the octal escape \040, which must come back decoded.
  EXPECT_EQ(volumes[1].mountPoint, "/media/a b");
  ASSERT_TRUE(volumes[1].device.has_value());
  EXPECT_EQ(volumes[1].device->disk, "sdb");
  EXPECT_EQ(volumes[1].device->partitionNumber, 1u);
  EXPECT_TRUE(volumes[2].remote);
  EXPECT_EQ(volumes[2].letter, 'E');
  EXPECT_EQ(volumes[3].device->deviceType, platform::kVolumeCdRomType);
  EXPECT_FALSE(volumes[4].device.has_value()) << "a block the tree does not know";
}

TEST_F(SystemDiskDropTest, PortWhoseFirstLetterIsTheSystemLetterIsDropped) {
  const struct {
    const char* what;
    std::string mounts;
    char systemLetter;
    bool dropped;
    const char* letters;
  } kPorts[] = {
      {"system on C, the port holds C and D", "sim:sdb1 / ext4 rw 0 0\nsim:sdb2 /home ext4 rw 0 0\n", 'C', true,
       "CD"},
      {"system on D, the port's first letter is C", "sim:sdb1 /data ext4 rw 0 0\nsim:sda1 / ext4 rw 0 0\n", 'D',
       false, "C"},
      {"a lower-case system letter never matches", "sim:sdb1 / ext4 rw 0 0\n", 'c', false, "C"},
      {"no volume of the port's disk", "sim:sda1 / ext4 rw 0 0\n", 'C', false, ""},
  };
  for (const auto& p : kPorts) {
    SCOPED_TRACE(p.what);
    // The sink only appends, so the text of the previous case has to go before this one is
    // searched.
    log_.clear();
    SystemDiskCheck check;
    check.source = source_;
    check.volumes = platform::OrderedVolumes(p.mounts, source_);
    // The letter is set by hand rather than taken from the volumes, which allows the lower-case
    // case: 'c' is compared as it stands and does not match C.
    check.systemLetter = p.systemLetter;
    PortDevInfo_t rec{};
    std::strcpy(rec.sDevicePath, "sim:sdb");
    // This stale letter must be replaced even when the port's disk has no volume, where the field
    // ends up empty.
    std::strcpy(rec.sDiskLetters, "Z");
    rec.nChipType = 5;
    EXPECT_EQ(DropSystemDiskPort(2, rec, check), p.dropped);
    // Dropping a port sets its chip type to 0 but keeps the letters found, so the first case still
    // reads CD.
    EXPECT_EQ(rec.nChipType, p.dropped ? 0 : 5);
    // The length is bounded by the field's size because a full field may have no terminating zero.
    EXPECT_EQ(std::string(rec.sDiskLetters, strnlen(rec.sDiskLetters, sizeof rec.sDiskLetters)), p.letters);
    EXPECT_EQ(log_.find("Remove System Disk:C from tool!\n") != std::string::npos, p.dropped);
    if (*p.letters) {
      // Each case with letters has C first, so one line serves them all. The port number is logged
      // as passed in, without adding one.
      EXPECT_NE(log_.find("######### - Port 2 is Disk:C\n"), std::string::npos);
    }
  }
}

}  // namespace

