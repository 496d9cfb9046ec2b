/*
 * Runs the remap step on a tiny simulated drive and compares the pages it leaves in the work
 * buffer with hand-written hex. A run takes settings, a port state and a PortBuffers whose list
 * holds the defect records; results are read back from those buffers, the port state and a few
 * process-wide globals. Filler of 0xCC tells a page that was left alone from one that was cleared.
 * Other tests cover early failure, log files, loading and dumping the defect list, and four drive
 * layouts. Tests that change the clock speed, the time source or DumpPftFile put them back
 * afterwards.
 */
#include "tables/RemapProcess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "base/Logger.h"
#include "TableTestKit.h"
#include "TempFolder.h"
#include "platform/Clock.h"
#include "settings/ApIniState.h"
#include "tables/TablePages.h"

using namespace tables;
using namespace tables::testkit;

namespace {

// One channel, two banks, two planes, 32 block units per die, 512-byte pages.
RemapRunSettings SmallRun() {
  RemapRunSettings run;
  run.table = SmallDrive();
  run.table.pageSize = 512;
  return run;
}

// Owns the memory of one run. spans() hands out views into these vectors, so the object has to
// outlive the run and any later look at its results. work and map start as 0xCC, which makes
// untouched bytes visible; list and sector start as zero.
struct PortBuffers {
  std::vector<uint8_t> list = std::vector<uint8_t>(16384, 0);
  std::vector<uint8_t> work = std::vector<uint8_t>(kWorkBufferSize, 0xCC);
  std::vector<uint8_t> sector = std::vector<uint8_t>(512, 0);
  std::vector<uint8_t> map = std::vector<uint8_t>(2048, 0xCC);

  // Packs the records as four-byte words at the front of list, in the order given. The bytes
  // behind them stay zero, and a zero word ends the list.
  explicit PortBuffers(std::initializer_list<uint32_t> records) {
    size_t i = 0;
    for (uint32_t r : records) std::memcpy(&list[4 * i++], &r, 4);
  }
  RemapBuffers spans() { return {list, work, sector, map}; }
  // subspan does not check its range, so offset plus size must stay within kWorkBufferSize.
  std::span<const uint8_t> area(size_t offset, size_t size) const {
    return std::span<const uint8_t>(work).subspan(offset, size);
  }
};

// Expected pages are written as hex text, so the signature is turned into hex too and put in front
// of the page's items.
std::string Sig(PageKind kind) { return ToHex(SignatureOf(kind)) + "\n"; }

// Die 0 of unit 5 has plane 0 bad; die 1 of unit 9 is bad on both planes.
PortBuffers SmallDriveList() { return PortBuffers{Rec(0, 0, 5, 0x02), Rec(0, 1, 9, 0x00)}; }

class RemapProcessTest : public ::testing::Test {
 protected:
  // The speed-up outlives the fixture object, so TearDown sets it to 1 again. GoogleTest calls
  // TearDown even when an ASSERT has ended the test body early.
  void SetUp() override { platform::SetClockSpeedup(1000); }
  void TearDown() override { platform::SetClockSpeedup(1); }
};

}  // namespace

// Unit 5's bad plane takes plane 0 of unit 9 (the most broken super block);
// unit 9's free plane becomes an available reserve; unit 31 is the one
// later reserve (32 units x 0.005); the SLC scan puts the HSPD count at 22.
TEST_F(RemapProcessTest, SmallDriveGoldenPages) {
  RemapRunSettings run = SmallRun();
  RemapPortState port;
  port.port = 3;
  PortBuffers buf = SmallDriveList();
  CaptureSink sink;
  ASSERT_TRUE(RemapProcess(run, port, buf.spans(), &sink)) << sink.all('d');

  // Words are stored low byte first. In the input mask a set bit is a good plane: unit 5 with 0x02
  // has one bad plane and its entry ends in 01 00, unit 9 with 0x00 has two and ends in 02 00.
  ExpectPage(buf.area(kWorkDefect, 512),
             Sig(PageKind::Defect) + "FB A0 00 00  05 00 01 00  FB A0 01 00  09 00 02 00  FE D1 02 00", 512);
  // A pair is the replaced unit and its substitute, so 05 00 09 00 sends unit 5 to unit 9. FF FF
  // in the first place marks a free reserve: unit 31 (1F 00) on both planes of both dies, and unit
  // 9 on die 0, plane 1.
  ExpectPage(buf.area(kWorkRemap, 512),
             Sig(PageKind::Remap) +
                 "A0 EB 00 00  E0 ED 00 00  E0 EA 00 00  05 00 09 00  FF FF 1F 00"  // die 0, plane 0
                 "E0 EA 01 00  FF FF 09 00  FF FF 1F 00"                            // plane 1: two reserves
                 "A0 EB 01 00  E0 ED 00 00  E0 EA 00 00  FF FF 1F 00  E0 EA 01 00  FF FF 1F 00"
                 "D1 EE 02 00",
             512);
  // Units 9 and 31 appear for both dies, although the input reports unit 9 as bad on die 1 alone:
  // the super block is given up as a whole.
  ExpectPage(buf.area(kWorkEarly, 512), Sig(PageKind::Early) + "00 FB 09 00 1F 00  01 FB 09 00 1F 00  02 FE", 512);
  // This page counts blocks, not units: unit x 2 planes + plane. Unit 31 becomes 62 and 63 (3E and
  // 3F), and unit 9 on plane 1 becomes 19 (13).
  ExpectPage(buf.area(kWorkVirtualRemap, 512),
             Sig(PageKind::VirtualRemap) +
                 "CD AB 00 00  FF FF 3E 00  FF FF 13 00  FF FF 3F 00"
                 "CD AB 01 00  FF FF 3E 00  FF FF 3F 00  BA DC 02 00",
             512);
  // 0x16 is the HSPD count of 22. The list between 51 54 and 54 51 holds units 2 to 31 without
  // unit 9; unit 5 stays in, as its bad plane has a replacement.
  std::string system = Sig(PageKind::System) + "00 00 00 00 00 00 00 00 00 00 00 00 16 00 00 00  51 54";
  for (int u = 2; u < 32; ++u)
    if (u != 9) system += " " + ToHex(std::vector<uint8_t>{uint8_t(u), 0});
  ExpectPage(buf.area(kWorkSystem, 512), system + " 54 51", 512);

  // Partial-good pages are all zero without partial-good mode; the rest of
  // every area, and the areas of channels the drive lacks, stay as they were.
  for (size_t i = 0; i < 4; ++i) ExpectPage(buf.area(kWorkPartialGood + i * kWorkAreaSize, 512), "", 512);
  // Offset 512 is the first byte behind the page, and kWorkAreaSize further on the same area of
  // channel 1 begins.
  for (size_t area : {kWorkDefect, kWorkEarly, kWorkRemap, kWorkVirtualRemap, kWorkSystem}) {
    EXPECT_EQ(buf.work[area + 512], 0xCC);
    EXPECT_EQ(buf.work[area + kWorkAreaSize], 0xCC);
  }
  EXPECT_EQ(buf.map, std::vector<uint8_t>(2048, 0));
  EXPECT_EQ(port.figures.wHSPD_BLK_Qnty_Count, 22);
  EXPECT_EQ(port.ratio.defectBBCount, 1);  // unit 9: its given plane and die 1
  // One bad block in unit 5 plus two in unit 9.
  EXPECT_EQ(port.ratio.moduleBad, 3u);
  EXPECT_EQ(port.ratio.criterion, 20);
  EXPECT_EQ(wEarlyBadLimit, 20);
  // The global arrays are indexed by port number, 3 in this run, and must agree with port.ratio.
  const uint16_t defectBB = AP_INIState.DefectBBCount[3];  // packed: copied, never bound
  const uint32_t moduleBad = AP_INIState.dwModuleBad[3];
  EXPECT_EQ(defectBB, 1);
  EXPECT_EQ(moduleBad, 3u);
  DefRatioRec ratio;
  std::memcpy(&ratio, buf.sector.data(), sizeof ratio);
  // Units 5 and 9 both count as bad at first; with unit 5 repaired, only unit 9 is left.
  EXPECT_EQ(ratio.firstPass.superBlocks, 2);
  EXPECT_EQ(ratio.afterRemap.superBlocks, 1);
  EXPECT_TRUE(sink.contains("\n===[3] REMAP PROCESS IS DONE===\n"));
}

TEST_F(RemapProcessTest, WithoutRemapTheTablesComeFromTheBadBlocksAlone) {
  RemapRunSettings run = SmallRun();
  run.table.remapEnable = false;
  RemapPortState port;
  PortBuffers buf = SmallDriveList();
  ASSERT_TRUE(RemapProcess(run, port, buf.spans(), &DiscardSink()));
  // Only the die and plane markers remain: no replacement pairs and no reserves, unlike the golden
  // page.
  ExpectPage(buf.area(kWorkRemap, 512),
             Sig(PageKind::Remap) +
                 "A0 EB 00 00  E0 ED 00 00  E0 EA 00 00  E0 EA 01 00"
                 "A0 EB 01 00  E0 ED 00 00  E0 EA 00 00  E0 EA 01 00  D1 EE 02 00",
             512);
  ExpectPage(buf.area(kWorkDefect, 512),
             Sig(PageKind::Defect) + "FB A0 00 00  05 00 01 00  FB A0 01 00  09 00 02 00  FE D1 02 00", 512);
  EXPECT_EQ(buf.map, std::vector<uint8_t>(2048, 0));
}

TEST_F(RemapProcessTest, EarlyRatioFailureLeavesOnlyItsRecords) {
  RemapRunSettings run = SmallRun();
  run.checks.perPlaneBad = 1;  // criterion 0: any bad super block fails
  RemapPortState port;
  PortBuffers buf = SmallDriveList();
  EXPECT_FALSE(RemapProcess(run, port, buf.spans(), &DiscardSink()));
  // Byte 0 counts the records written, not the low byte of the old list.
  EXPECT_EQ(buf.list[0], 3);
  // Behind the count byte the records lie 32 bytes apart, so bytes 1 and 33 are the first bytes of
  // the first two.
  EXPECT_EQ(buf.list[1], 3);
  EXPECT_EQ(buf.list[1 + 32], 3);
  EXPECT_EQ(buf.work[kWorkDefect], 0xCC);  // no table generated
}

TEST_F(RemapProcessTest, PerPortLogNamesAndFailures) {
  TempFolder folder;
  RemapRunSettings run = SmallRun();
  run.dumpPftFile = true;
  run.programFolder = folder.path();
  RemapPortState port;
  port.port = 7;
  // The slashes, the parent step and the space would change the path if they were used as they
  // stand; the checks on parent_path and the file name below rely on that.
  port.driveSN = "../SN 01/x";
  PortBuffers buf = SmallDriveList();
  CaptureSink sink;
  // No log folder: the run fails at once, nothing built.
  EXPECT_FALSE(RemapProcess(run, port, buf.spans(), &sink));
  EXPECT_TRUE(sink.contains("2. Create File Fail. errno="));
  EXPECT_NE(port.logFailure.find((folder / "log" / "PFT_7_").string()), std::string::npos) << port.logFailure;
  EXPECT_EQ(buf.work[kWorkDefect], 0xCC);

  std::filesystem::create_directory(folder / "log");
  // The file name ends in the four values after the year, two digits each: 3, 4, 5, 6 give
  // _03040506.log, which is 13 characters.
  const platform::LocalTime at{2026, 3, 4, 5, 6, 7, 0, 0};
  const auto path = PortLogPath(folder.path(), "PFT", 7, port.driveSN, at);
  EXPECT_EQ(path.parent_path(), folder / "log");
  EXPECT_EQ(path.filename().string().find('/'), std::string::npos);
  EXPECT_EQ(path.filename().string().substr(0, 6), "PFT_7_");
  EXPECT_EQ(path.filename().string().substr(path.filename().string().size() - 13), "_03040506.log");

  // Fixes the time so that the run opens the very file PortLogPath named above. It has to be reset
  // below, or later tests would see this moment too.
  platform::SetLocalTimeSource([at] { return at; });
  // exchange returns the old value, which is put back after the run because the flag is shared by
  // the whole process.
  const uint8_t before = DumpPftFile.exchange(1);
  EXPECT_TRUE(RemapProcess(run, port, buf.spans()));
  DumpPftFile = before;
  platform::SetLocalTimeSource({});
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("===[7] REMAP PROCESS IS DONE==="), std::string::npos);
}

TEST(RemapProcessHelpers, DefectListFromFile) {
  TempFolder folder;
  std::vector<uint8_t> list(64, 0xEE);
  CaptureSink sink;
  const TableLog log(0, nullptr, &sink);
  // Missing file: the list is cleared and the step is told to fail.
  EXPECT_FALSE(LoadDefListFromFile(folder.path(), list, 64, log));
  EXPECT_EQ(list, std::vector<uint8_t>(64, 0));
  EXPECT_NE(log.lastError().find("TZ_DEF_LIST.log"), std::string::npos);

  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // load. The leading space and the blank line must not add or lose a record.
  std::ofstream(folder / "TZ_DEF_LIST.log") << "00020005\n 4103000A\n\n";
  ASSERT_TRUE(LoadDefListFromFile(folder.path(), list, 64, log));
  std::vector<uint32_t> words(16);
  std::memcpy(words.data(), list.data(), 64);
  EXPECT_EQ(Records(words), (std::vector<uint32_t>{0x00020005, 0x4103000A}));
  EXPECT_TRUE(sink.contains("4103000A\n"));

  // A longer file stops where the buffer would keep no zero word; past the
  // cleared first page (32 bytes here) the old content is not trusted.
  std::ofstream long_(folder / "TZ_DEF_LIST.log");
  // The 64-byte buffer has 16 words. Fifteen take records, the last being 0x10000 + 15 = 0x1000F,
  // and the sixteenth must be zero.
  for (int i = 1; i <= 40; ++i) long_ << std::hex << (0x10000 + i) << "\n";
  // This stream is a named object that lives until the end of the test, so without close() part of
  // the text could still be unwritten when the file is loaded.
  long_.close();
  std::fill(list.begin(), list.end(), 0xEE);
  ASSERT_TRUE(LoadDefListFromFile(folder.path(), list, 32, log));
  std::memcpy(words.data(), list.data(), 64);
  EXPECT_EQ(CountRecords(words), 15u);
  EXPECT_EQ(words[14], 0x1000Fu);
  EXPECT_EQ(words[15], 0u);

  std::ofstream(folder / "TZ_DEF_LIST.log") << "00020005\n";
  // Only the first 32 bytes are cleared by the load, so 0xEE words remain behind them; the zero
  // word after the single record keeps them out of the list.
  std::fill(list.begin(), list.end(), 0xEE);
  ASSERT_TRUE(LoadDefListFromFile(folder.path(), list, 32, log));
  std::memcpy(words.data(), list.data(), 64);
  EXPECT_EQ(Records(words), std::vector<uint32_t>{0x00020005});
}

TEST(RemapProcessHelpers, OriginalListDump) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "log");
  RemapRunSettings run = SmallRun();
  run.dumpPftFile = true;
  run.programFolder = folder.path();
  run.table.dieMap[4 * 1] = kUnmappedDie;  // die 1 is not written
  RemapPortState port;
  port.port = 2;
  port.driveSN = "SN1";
  // Given out of order on purpose: the dump sorts by unit, drops die 1 and drops unit 40, which is
  // beyond the limit of 0x20 units passed below. That leaves units 3 and 9, printed with their
  // masks in the upper half.
  PortBuffers buf{Rec(0, 0, 9, 0x02), Rec(0, 1, 3, 0x00), Rec(0, 0, 3, 0x01), Rec(0, 0, 40, 0x00)};
  const platform::LocalTime at{2026, 1, 2, 3, 4, 5, 0, 0};
  platform::SetLocalTimeSource([at] { return at; });
  const uint8_t before = DumpPftFile.exchange(1);
  DumpOriginalGDPList(run, port, buf.list, 0x20);
  DumpPftFile = before;
  platform::SetLocalTimeSource({});
  std::ifstream file(PortLogPath(folder.path(), "RDT", 2, "SN1", at));
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(), "00010003\n00020009\n\nCOUNT=2\n");
}

// Every mode builds its pages on every channel; only the normal layout
// copies partial-good pages, which carry their signature in partial-good
// mode alone.
TEST_F(RemapProcessTest, ModesFillEveryChannel) {
  struct Case {
    const char* name;
    uint8_t luns, superDie, partialGood;
    uint16_t extended;
    bool partialPages;
  } cases[] = {
      {"normal", 1, 0, 0, 0, false},
      {"partial good", 1, 0, 1, 0, true},
      {"two LUNs", 2, 1, 0, 0, false},
      {"extended blocks", 1, 0, 0, 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemapRunSettings run = SmallRun();
    TableSettings& s = run.table;
    s.channels = 4;
    s.banks = 2;
    s.luns = c.luns;
    s.enSuperDie = c.superDie;
    s.lun1Offset = 0x100;
    // With two planes this gives 128 / 2 = 64 units per die, whatever the LUN count. Unit 70 in
    // the list below lies past them; only the last case sets extended blocks.
    s.blocksPerBank = uint16_t(128 * c.luns);
    s.extendedBlocks = c.extended;
    s.enPartialGood = c.partialGood;
    s.rmpPartialThr = 2;
    s.lunNumCount = uint8_t(s.banks * s.luns * s.channels);
    s.fwBlkQnty = 8;
    MapAllDies(s);
    run.policy.partialRemapPolicy = EffectivePartialRemapPolicy(c.partialGood);
    // A wide limit, so that the ratio check does not end the run as it does with perPlaneBad 1.
    run.checks.perPlaneBad = 400;
    RemapPortState port;
    PortBuffers buf{Rec(0, 0, 5, 0x02),  Rec(1, 1, 5, 0x01), Rec(2, 0, 9, 0x00),
                    Rec(3, 1, 20, 0x02), Rec(3, 0, 33, 0x00), Rec(1, 0, 70, 0x01)};
    CaptureSink sink;
    ASSERT_TRUE(RemapProcess(run, port, buf.spans(), &sink)) << sink.all('d');
    for (int ch = 0; ch < 4; ++ch) {
      // Within each kind of page, the channels' areas follow one another at steps of
      // kWorkAreaSize.
      const size_t at = size_t(ch) * kWorkAreaSize;
      EXPECT_TRUE(HasSignature(buf.area(kWorkDefect + at, 16), SignatureOf(PageKind::Defect))) << ch;
      EXPECT_TRUE(HasSignature(buf.area(kWorkEarly + at, 16), SignatureOf(PageKind::Early))) << ch;
      EXPECT_TRUE(HasSignature(buf.area(kWorkRemap + at, 16), SignatureOf(PageKind::Remap))) << ch;
      EXPECT_TRUE(HasSignature(buf.area(kWorkVirtualRemap + at, 16), SignatureOf(PageKind::VirtualRemap))) << ch;
      EXPECT_TRUE(HasSignature(buf.area(kWorkSystem + at, 16), SignatureOf(PageKind::System))) << ch;
    }
    EXPECT_EQ(HasSignature(buf.area(kWorkPartialGood, 16), SignatureOf(PageKind::Parameter)), c.partialPages);
    // The filler survives just in the two-LUN case. The other layouts overwrite it, with zeros
    // when partial-good mode is off.
    EXPECT_EQ(buf.work[kWorkPartialGood] == 0xCC, c.superDie == 1);
  }
}
