// A settings file that lacks what the program always writes, or holds values
// that are not numbers or do not fit their fields, loads with defaults, says
// so, and the first save that writes what was found keeps the file as it was
// read under a name of its own; what no save writes is left to a hand.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "SectionsTestFixture.h"
#include "platform/LocalTime.h"
#include "settings/SerialCounters.h"
#include "settings/ProfileIni.h"
#include "settings/SectionFields.h"

namespace {

namespace fs = std::filesystem;

std::string Golden() {
  std::ifstream in(std::string(PELTRIX_TEST_DATA) + "/sections/defaults.ini", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> OrigFiles(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".orig") found.push_back(entry.path());
  std::sort(found.begin(), found.end());
  return found;
}

bool Has(const std::vector<std::string>& list, const std::string& entry) {
  return std::find(list.begin(), list.end(), entry) != list.end();
}

class MendedFileTest : public SectionsTest {
 protected:
  void SetUp() override {
    SectionsTest::SetUp();
    platform::SetLocalTimeSource([] { return platform::LocalTime{2026, 12, 14, 10, 15, 0}; });
  }
  void TearDown() override {
    platform::SetLocalTimeSource({});
    SectionsTest::TearDown();
  }
  // Loads a file of one line in `section` (behind an empty [Setting]).
  ReadIniResult LoadLine(const std::string& section, const std::string& line) {
    ClearSettingsRecords();
    const ReadIniResult result = ReadIni(WriteIniFile("ZARODU.ini", WithSetting("[" + section + "]\n" + line + "\n")).string());
    EXPECT_TRUE(result) << result.message;
    return result;
  }
  // What a save writes for the key of `line`.
  std::string SavedValueOf(const std::string& section, const std::string& line) {
    Save();
    return TIniFile(tmp / "saved.ini").ReadString(section, line.substr(0, line.find('=')), "?");
  }
  fs::path Zarodu() const { return tmp / "ZARODU.ini"; }
  // The whole file cut right before the first occurrence of `mark` (plus
  // `into` more characters of it).
  static std::string CutBefore(const std::string& mark, size_t into = 0) {
    const std::string whole = Golden();
    const size_t at = whole.find(mark);
    EXPECT_NE(at, std::string::npos) << mark;
    return whole.substr(0, at + into);
  }
};

TEST_F(MendedFileTest, AWholeFileLoadsWithoutFindingsAndItsSavesKeepNoCopy) {
  const auto path = WriteBytes("ZARODU.ini", Golden());
  const ReadIniResult result = ReadIni(path.string());
  ASSERT_TRUE(result) << result.message;
  EXPECT_TRUE(result.findings.Empty());
  ASSERT_TRUE(SaveINIToFile(path.string()));
  EXPECT_TRUE(OrigFiles(tmp.path()).empty());
}

// Cut copies at several places: each loads with the defaults, names what it
// lacks, and three saves in a row (as a run that quits saves) leave one copy
// of the cut file beside the completed one.
TEST_F(MendedFileTest, ACutFileIsNamedAndKeptBeforeTheFirstSaveCompletesIt) {
  struct Cut {
    const char* name;
    std::string bytes;
    std::string missingSection;  // "" when every section is there
    std::string missingKey;
  };
  const Cut cuts[] = {
      {"after the [Setting] header", CutBefore("ProductModel="), "[TestItems]", "[Setting] ProductModel"},
      {"before [DeviceSetting]", CutBefore("[DeviceSetting]"), "[DeviceSetting]", ""},
      {"in the middle of a key", CutBefore("ConnectDevNum=", 7), "[RDT]", "[Setting] ConnectDevNum"},
      {"in the last section", CutBefore("RDTSearchRange=", 3), "", "[RDT] RDTSearchRange"},
      {"no line end at all", CutBefore("EnBarCode=0\r\n", 11), "[FwSetting]", ""},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.name);
    TempFolder folder;
    const fs::path path = folder / "ZARODU.ini";
    std::ofstream(path, std::ios::binary) << cut.bytes;

    const ReadIniResult result = ReadIni(path.string());
    ASSERT_TRUE(result) << result.message;
    EXPECT_FALSE(result.findings.Empty());
    if (!cut.missingSection.empty()) {
      EXPECT_TRUE(Has(result.findings.missingSections, cut.missingSection));
    }
    if (!cut.missingKey.empty()) {
      EXPECT_TRUE(Has(result.findings.missingKeys, cut.missingKey));
    }
    EXPECT_EQ(Val(AP_INIState.TimeOut), 12000000u) << "missing keys take their defaults";

    for (int save = 0; save < 3; ++save) ASSERT_TRUE(SaveINIToFile(path.string()));
    const std::vector<fs::path> kept = OrigFiles(folder.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].filename(), "ZARODU.ini.20261214-101500.orig");
    EXPECT_EQ(ReadBytes(kept[0]), cut.bytes);

    const ReadIniResult again = ReadIni(path.string());
    ASSERT_TRUE(again) << again.message;
    // The saves completed the file but for the counters it lacked: no save
    // makes those up, they wait for the operator.
    settings::LoadFindings rest = again.findings;
    rest.madeUpCounters.clear();
    EXPECT_TRUE(rest.Empty()) << "the saves completed the file";
    size_t lostCounters = 0;
    for (const char* key : {"\r\nSerialNum=", "\r\nUID="}) lostCounters += cut.bytes.find(key) == std::string::npos;
    EXPECT_EQ(again.findings.madeUpCounters.size(), lostCounters);
  }
}

// A settings file kept from other users stays so in what a save keeps of
// it: the backup of the file it replaced and the copy of the file as read.
TEST_F(MendedFileTest, TheBackupAndTheKeptCopyTakeTheFilesPermission) {
  const auto modeOf = [](const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    char octal[8];
    std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string(octal);
  };
  for (const std::string mode : {"600", "640"}) {
    SCOPED_TRACE(mode);
    const mode_t bits = static_cast<mode_t>(std::stoul(mode, nullptr, 8));
    TempFolder folder;
    const fs::path path = folder / "ZARODU.ini";
    std::ofstream(path, std::ios::binary) << CutBefore("[DeviceSetting]");
    ASSERT_EQ(::chmod(path.c_str(), bits), 0);
    ASSERT_TRUE(ReadIni(path.string()));
    ASSERT_TRUE(SaveINIToFile(path.string()));
    const std::vector<fs::path> kept = OrigFiles(folder.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(modeOf(kept[0]), mode) << kept[0];
    EXPECT_EQ(modeOf(folder / "ZARODU.ini.bak"), mode);
    EXPECT_EQ(modeOf(path), mode);
  }
}

// A kept copy is never written over: the next mended file of the same second
// gets a name of its own; a save to another file keeps nothing and leaves
// the copy due for the first save over the file itself.
TEST_F(MendedFileTest, KeptCopiesAreNeverWrittenOver) {
  const auto path = WriteIniFile("ZARODU.ini", "[Setting]\nTimeOut=3\n");
  ASSERT_TRUE(ReadIni(path.string()));
  ASSERT_TRUE(SaveINIToFile((tmp / "elsewhere.ini").string()));
  EXPECT_TRUE(OrigFiles(tmp.path()).empty());
  ASSERT_TRUE(SaveINIToFile(path.string()));

  WriteIniFile("ZARODU.ini", "[Setting]\nTimeOut=4\n");
  ASSERT_TRUE(ReadIni(path.string()));
  ASSERT_TRUE(SaveINIToFile(path.string()));
  const std::vector<fs::path> kept = OrigFiles(tmp.path());
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].filename(), "ZARODU.ini.20261214-101500-2.orig");
  EXPECT_EQ(ReadBytes(kept[0]), "[Setting]\r\nTimeOut=4\r\n");
  EXPECT_EQ(kept[1].filename(), "ZARODU.ini.20261214-101500.orig");
  EXPECT_EQ(ReadBytes(kept[1]), "[Setting]\r\nTimeOut=3\r\n");
}

// A number past what its kind reads at all (hexadecimal past 32 bits, a
// 64-bit number past 64 bits), and a list with a piece that is not a
// number, are noted with section, key and text, and the key's default is used.
TEST_F(MendedFileTest, ValuesThatAreNotNumbersTakeTheDefault) {
  struct Case {
    const char* line;
    const char* section;
    std::function<uint64_t()> field;
    uint64_t expected;
  };
  const Case cases[] = {
      {"SetMaxLBAValue=99999999999999999999", "TestItems", [] { return Val(AP_INIState.SetMaxLBAValue); }, 0},
      {"SetMaxLBAValue=99999999999999999999x", "TestItems", [] { return Val(AP_INIState.SetMaxLBAValue); }, 0},
      {"DisableMptLog=0x100000000", "RDSetting", [] { return Val(AP_INIState.wDisableMptLog); }, 0x1E},
      {"DisableMptLog=0x100000000Z", "RDSetting", [] { return Val(AP_INIState.wDisableMptLog); }, 0x1E},
      {"DieReMap=zz", "FlashSetting", [] { return Val(AP_INIState.bBank_Ch_UI[0][0]); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ClearSettingsRecords();
    AP_INIState.bBank_Ch_UI[0][0] = 0x55;
    const std::string text = "[" + std::string(c.section) + "]\n" + c.line + "\n";
    const ReadIniResult result = ReadIni(WriteIniFile("ZARODU.ini", WithSetting(text)).string());
    ASSERT_TRUE(result) << result.message;
    EXPECT_EQ(result.findings.badNumbers, std::vector<std::string>{"[" + std::string(c.section) + "] " + c.line});
    EXPECT_EQ(c.field(), c.expected);
  }
  // Numbers of their kind, the limits and blanks after them included, pass.
  ClearSettingsRecords();
  const ReadIniResult good = ReadIni(
      WriteIniFile("ZARODU.ini", "[Setting]\nConnectDevNum=4 \nTimeOut=\n\n[TestItems]\nCacheTestLoop=-2147483648\n"
                                 "SetMaxLBAValue=18446744073709551615\n\n[RDSetting]\nDisableMptLog=0x0000001f\n")
          .string());
  ASSERT_TRUE(good) << good.message;
  EXPECT_TRUE(good.findings.badNumbers.empty()) << good.findings.badNumbers.front();
  EXPECT_EQ(Val(AP_INIState.ConnectDevNum), 4u);
  EXPECT_EQ(Val(AP_INIState.SetMaxLBAValue), UINT64_MAX);
  EXPECT_EQ(Val(AP_INIState.wDisableMptLog), 0x1F);
  EXPECT_EQ(static_cast<int32_t>(Val(AP_INIState.dwNandSweepLoop)), INT32_MIN);
}

// A value that is not a plain number reads as the number it begins with:
// "  30", "abc" and "0xZZ" as 0, "4x" as 4. Told with what its field holds
// (for TimeOut the minutes a save writes: 0 is 5), and saved as that.
TEST_F(MendedFileTest, ValuesThatAreNotPlainNumbersReadAsTheNumberTheyBeginWith) {
  struct Case {
    const char* section;
    const char* line;
    const char* became;   // what the field holds, as the notice tells it
    const char* savedAs;  // nullptr for keys no save writes
    std::function<uint64_t()> field;
    uint64_t value;
  };
  const Case cases[] = {
      {"Setting", "TimeOut=  30", "5", "5", [] { return Val(AP_INIState.TimeOut); }, 300000},
      {"Setting", "TimeOut=abc", "5", "5", [] { return Val(AP_INIState.TimeOut); }, 300000},
      {"Setting", "TimeOut=3 min", "3", "3", [] { return Val(AP_INIState.TimeOut); }, 180000},
      {"Setting", "AutoSaveIni= 0", "0", "0", [] { return Val(AP_INIState.bAutoSaveIni); }, 0},
      {"Setting", "AutoSaveIni= 1", "0", "0", [] { return Val(AP_INIState.bAutoSaveIni); }, 0},
      {"Setting", "ConnectDevNum=4x", "4", "4", [] { return Val(AP_INIState.ConnectDevNum); }, 4},
      {"Setting", "ConnectDevNum= 4", "0", "0", [] { return Val(AP_INIState.ConnectDevNum); }, 0},
      {"Setting", "ConnectDevNum=+4", "0", "0", [] { return Val(AP_INIState.ConnectDevNum); }, 0},
      {"Setting", "ConnectDevNum=300x", "44", "44", [] { return Val(AP_INIState.ConnectDevNum); }, 44},
      {"Setting", "ConnectDevNum=-3;", "253", "253", [] { return Val(AP_INIState.ConnectDevNum); }, 253},
      {"Setting", "ConnectDevNum=-", "0", "0", [] { return Val(AP_INIState.ConnectDevNum); }, 0},
      {"TestItems", "CacheTestLoop=-12abc", "-12", "-12",
       [] { return Val(static_cast<uint32_t>(AP_INIState.dwNandSweepLoop)); }, static_cast<uint32_t>(-12)},
      {"TestItems", "SetMaxLBAValue=-5", "0", "0", [] { return Val(AP_INIState.SetMaxLBAValue); }, 0},
      {"TestItems", "SetMaxLBAValue=12ab", "12", "12", [] { return Val(AP_INIState.SetMaxLBAValue); }, 12},
      {"TestItems", "TproAssignBLK=0x", "0x0000", "0x0000", [] { return Val(AP_INIState.wAssignBLK); }, 0},
      {"TestItems", "TproAssignBLK=0x1Fh", "0x001F", "0x001F", [] { return Val(AP_INIState.wAssignBLK); }, 0x1F},
      {"RDSetting", "DisableMptLog=0xZZ", "0x0", nullptr, [] { return Val(AP_INIState.wDisableMptLog); }, 0},
      {"RDSetting", "DisableMptLog=0x1G", "0x1", nullptr, [] { return Val(AP_INIState.wDisableMptLog); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ReadIniResult result = LoadLine(c.section, c.line);
    const std::string entry = "[" + std::string(c.section) + "] " + c.line + " became " + c.became;
    EXPECT_EQ(result.findings.leadingNumber, std::vector<std::string>{entry});
    EXPECT_TRUE(result.findings.badNumbers.empty());
    EXPECT_TRUE(result.findings.cutToField.empty());
    EXPECT_EQ(c.field(), c.value);
    const std::string notice = MendedFileNotice(Zarodu(), result.findings);
    EXPECT_NE(notice.find("Not plain numbers, which read as the number they begin with (0 when none): " + entry + ".\n"),
              std::string::npos)
        << notice;
    if (c.savedAs) {
      EXPECT_EQ(SavedValueOf(c.section, c.line), c.savedAs);
    }
  }
}

// A number goes into its field as its low bits. One that the signed or the
// unsigned reading of the field's width holds (-1 as all ones) is not told;
// one that neither holds is told with what the field holds now, which the
// save writes. A number of minutes past its millisecond field can't be held
// at all: told with the range, and the default is used.
TEST_F(MendedFileTest, NumbersWiderThanTheirFieldKeepTheLowBitsAndAreTold) {
  struct Case {
    const char* section;
    const char* line;
    const char* told;     // what follows the line in the notice; "" when nothing is told
    const char* savedAs;  // nullptr for keys no save writes: `field` then holds `value`
    std::function<uint64_t()> field;
    uint64_t value;
  };
  const Case cases[] = {
      {"Setting", "TimeOut=-1", " (0 to 71582)", "200", {}, 0},
      {"Setting", "TimeOut=71583", " (0 to 71582)", "200", {}, 0},
      {"Setting", "TimeOut=71582", "", "71582", {}, 0},
      {"Setting", "TimeOut=99999999999", " (0 to 71582)", "200", {}, 0},
      {"Setting", "TimeOut=99999x", " (0 to 71582)", "200", {}, 0},
      {"Setting", "EnBarCode=4294967295", " became 255", "255", {}, 0},
      {"Setting", "EnBarCode=-4294967295", " became 1", "1", {}, 0},
      {"Setting", "ConnectDevNum=18446744073709551617", " became 1", "1", {}, 0},
      {"Setting", "ConnectDevNum=300", " became 44", "44", {}, 0},
      {"Setting", "ConnectDevNum=-129", " became 127", "127", {}, 0},
      {"Setting", "ConnectDevNum=-1", "", "255", {}, 0},
      {"Setting", "ConnectDevNum=-128", "", "128", {}, 0},
      {"Setting", "ConnectDevNum=-0", "", "0", {}, 0},
      {"Setting", "EnBarCode=-1", "", "255", {}, 0},
      {"Setting", "DQSIORange=258", " became 2", nullptr, [] { return Val(AP_INIState.bDQSIORange); }, 2},
      {"Setting", "DQSIORange=-1", "", nullptr, [] { return Val(AP_INIState.bDQSIORange); }, 255},
      {"TestItems", "EnCheckCacheTest=128", "", "-128", {}, 0},
      {"TestItems", "EnCheckCacheTest=256", " became 0", "0", {}, 0},
      {"TestItems", "CacheTestBLK=40000", "", "-25536", {}, 0},
      {"TestItems", "CacheTestBLK=-32769", " became 32767", "32767", {}, 0},
      {"TestItems", "CacheTestLoop=-1", "", "-1", {}, 0},
      {"TestItems", "CacheTestLoop=4294967295", " became -1", "-1", {}, 0},
      {"FwSetting", "MPBank=256", " became 0", "0", {}, 0},
      {"FwSetting", "IdleHandleTime=-1", "", nullptr, [] { return uint64_t{AP_FwSet.wIdleHandleTime}; }, 65535},
      {"FwSetting", "IdleFlushTime=-1", "", nullptr, [] { return Val(AP_INIState.IdleFlushTime); }, 0xFFFF},
      {"FwSetting", "CapacitySectorLow=5000000000", " became 705032704", "705032704", {}, 0},
      {"RDT", "TproBlock1=-1", "", "65535", {}, 0},
      {"RDT", "MaxDRAMPatinFiles=300", " became 20", nullptr, [] { return Val(AP_INIState.ucMaxDRAMPatinFiles); }, 20},
      {"RDT", "MaxDRAMPatinFiles=-1", "", nullptr, [] { return Val(AP_INIState.ucMaxDRAMPatinFiles); }, 20},
      // Lists: each piece beyond its element is told with what it became.
      {"FwSetting", "Performance_set_Value49=0x1234,70000,-1", " (70000 became 4464)", nullptr,
       [] { return Val(AP_INIState.wPerformance_set_Value[49]); }, 4464},
      {"FlashSetting", "DiePh=1FF,FF,100", " (1FF became FF, 100 became 0)", "FF,FF,00", {}, 0},
      {"RDSetting", "DieMapLocation=-1,300", " (300 became 44)", nullptr,
       [] { return Val(AP_INIState.bDieMapLocation[0][1]); }, 44},
      {"RDSetting", "DisableMptLog=0x10000", " became 0x0", nullptr, [] { return Val(AP_INIState.wDisableMptLog); }, 0},
      {"RDSetting", "DisableMptLog=0xFFFF", "", nullptr, [] { return Val(AP_INIState.wDisableMptLog); }, 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string line(c.line);
    const std::string key = line.substr(0, line.find('='));
    const ReadIniResult result = LoadLine(c.section, line);
    const std::string entry = "[" + std::string(c.section) + "] " + line + c.told;
    const bool minutes = key == "TimeOut";
    const std::vector<std::string> told = *c.told ? std::vector<std::string>{entry} : std::vector<std::string>{};
    EXPECT_EQ(result.findings.outOfRange, minutes ? told : std::vector<std::string>{});
    EXPECT_EQ(result.findings.cutToField, minutes ? std::vector<std::string>{} : told);
    EXPECT_TRUE(result.findings.badNumbers.empty());
    const std::string notice = MendedFileNotice(Zarodu(), result.findings);
    const std::string title = minutes ? "Outside their field's range: " : "Wider than their fields, which keep their low bits: ";
    if (*c.told) {
      EXPECT_NE(notice.find(title + entry + ".\n"), std::string::npos) << notice;
    }
    if (!c.savedAs) {
      EXPECT_EQ(c.field(), c.value);
      continue;
    }
    EXPECT_EQ(SavedValueOf(c.section, line).substr(0, std::string(c.savedAs).size()), c.savedAs);
  }
}

// A hexadecimal value without its "0x" (an empty one too) reads as 0, as
// the engine reads it: told, and the save writes the 0 in its form.
TEST_F(MendedFileTest, HexValuesWithoutTheirPrefixReadAsZeroAndAreTold) {
  struct Case {
    const char* section;
    const char* line;
    const char* savedAs;  // nullptr for keys no save writes
    std::function<uint64_t()> field;
  };
  const Case cases[] = {
      {"RDSetting", "DisableMptLog=30", nullptr, [] { return Val(AP_INIState.wDisableMptLog); }},
      {"TestItems", "TproAssignBLK=FFFF", "0x0000", [] { return Val(AP_INIState.wAssignBLK); }},
      {"TestItems", "TproAssignBLK=", "0x0000", [] { return Val(AP_INIState.wAssignBLK); }},
      {"TestItems", "CheckPowerEndBLK=0X10", "0x0000", [] { return Val(AP_INIState.wCP_AssignEndBLK); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ReadIniResult result = LoadLine(c.section, c.line);
    const std::string entry = "[" + std::string(c.section) + "] " + c.line;
    EXPECT_EQ(result.findings.withoutPrefix, std::vector<std::string>{entry});
    EXPECT_TRUE(result.findings.badNumbers.empty());
    EXPECT_EQ(c.field(), 0u);
    const std::string notice = MendedFileNotice(Zarodu(), result.findings);
    EXPECT_NE(notice.find("Hexadecimal without \"0x\", which read as 0: " + entry + ".\n"), std::string::npos)
        << notice;
    if (c.savedAs) {
      EXPECT_EQ(SavedValueOf(c.section, c.line), c.savedAs);
    }
  }
}

// A copy cut right after the header of the section no save writes holds
// none of its keys: told, with every one taken at its default, and that no
// save restores it.
TEST_F(MendedFileTest, ASectionWithoutWriterCutAfterItsHeaderIsTold) {
  EnCheckefuse = 0;
  const auto path = WriteBytes("ZARODU.ini", Golden() + "\r\n[RDSetting]\r\n");
  const ReadIniResult result = ReadIni(path.string());
  ASSERT_TRUE(result) << result.message;
  EXPECT_EQ(result.findings.emptySections, std::vector<std::string>{"[RDSetting]"});
  EXPECT_EQ(EnCheckefuse.load(), 1) << "its default";
  const std::string notice = MendedFileNotice(path, result.findings);
  for (const char* part : {"Sections that hold none of their keys: [RDSetting].",
                           "No save writes [RDSetting]: correct them in the file by hand"})
    EXPECT_NE(notice.find(part), std::string::npos) << part << "\n" << notice;

  // A section that holds one of its keys is whole as far as anyone can tell.
  WriteBytes("ZARODU.ini", Golden() + "\r\n[RDSetting]\r\nEnCheckefuse=0\r\n");
  const ReadIniResult whole = ReadIni(path.string());
  ASSERT_TRUE(whole) << whole.message;
  EXPECT_TRUE(whole.findings.Empty());
  EXPECT_EQ(EnCheckefuse.load(), 0);
}

// A bad value in a key no save rewrites stays in the file: each start tells
// it, says it must be corrected by hand, and promises no completion. Only
// the first session, whose save did mend a key, keeps the file as it read it.
TEST_F(MendedFileTest, BadValuesNoSaveRewritesAreToldForAHandAndKeptOnce) {
  std::string text = Golden();
  const size_t timeOut = text.find("TimeOut=200");
  ASSERT_NE(timeOut, std::string::npos);
  text.replace(timeOut, 11, "TimeOut=abc");
  text += "\r\n[RDSetting]\r\nDisableMptLog=0xZZ\r\n";
  const auto path = WriteBytes("ZARODU.ini", text);

  for (int session = 1; session <= 3; ++session) {
    SCOPED_TRACE(session);
    const ReadIniResult result = ReadIni(path.string());
    ASSERT_TRUE(result) << result.message;
    EXPECT_EQ(result.findings.byHand, std::vector<std::string>{"[RDSetting] DisableMptLog"});
    const std::string notice = MendedFileNotice(path, result.findings);
    EXPECT_NE(notice.find("No save writes [RDSetting] DisableMptLog: correct them in the file by hand"),
              std::string::npos)
        << notice;
    if (session == 1) {
      EXPECT_NE(notice.find("The next save writes the others into the file; the file as it is now is kept first"),
                std::string::npos)
          << notice;
    } else {
      EXPECT_EQ(notice.find("next save"), std::string::npos) << notice;
    }
    AP_INIState.ConnectDevNum = static_cast<uint8_t>(session);  // each session changes something
    ASSERT_TRUE(SaveINIToFile(path.string()));
    const std::vector<fs::path> kept = OrigFiles(tmp.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadBytes(kept[0]), text);
  }
  EXPECT_NE(ReadBytes(path).find("DisableMptLog=0xZZ"), std::string::npos);
}

// A file mended again with the very bytes already kept (a cut copy put back
// in place) gets no second copy, and the notice names the one there.
TEST_F(MendedFileTest, TheSameBytesAreNeverKeptTwice) {
  const std::string cut = CutBefore("[RDT]");
  const auto path = WriteBytes("ZARODU.ini", cut);
  ASSERT_TRUE(ReadIni(path.string()));
  ASSERT_TRUE(SaveINIToFile(path.string()));
  ASSERT_EQ(OrigFiles(tmp.path()).size(), 1u);

  platform::SetLocalTimeSource([] { return platform::LocalTime{2026, 12, 15, 8, 0, 0}; });
  WriteBytes("ZARODU.ini", cut);
  const ReadIniResult again = ReadIni(path.string());
  ASSERT_TRUE(again) << again.message;
  EXPECT_NE(MendedFileNotice(path, again.findings)
                .find("the file as it is now is already kept as ZARODU.ini.20261214-101500.orig."),
            std::string::npos);
  ASSERT_TRUE(SaveINIToFile(path.string()));
  EXPECT_EQ(OrigFiles(tmp.path()).size(), 1u);

  // Other bytes are kept as ever.
  WriteBytes("ZARODU.ini", cut + "\r\n");
  ASSERT_TRUE(ReadIni(path.string()));
  ASSERT_TRUE(SaveINIToFile(path.string()));
  EXPECT_EQ(OrigFiles(tmp.path()).size(), 2u);
}

// A counter the load does not read as the file wrote it (the decimal rule,
// a cut to its places, a missing key, the number a wrapped counter reached)
// is named with what the file held and what it became; no save writes it
// until the operator sets it, and then the save writes what was set. Zeros
// before the number are no change.
TEST_F(MendedFileTest, ACounterNotReadAsWrittenIsNamedAndLeftInTheFile) {
  struct Case {
    const char* key;
    const char* value;  // nullptr: the key is missing
    const char* finding;  // "" when read as written
  };
  const Case cases[] = {
      {"SerialNum", "00012A4567", "[DeviceSetting] SerialNum: the file held 00012A4567, it became 0000000000"},
      {"SerialNum", "12345678901", "[DeviceSetting] SerialNum: the file held 12345678901, it became 2345678901"},
      {"SerialNum", "10000000000", "[DeviceSetting] SerialNum: the file held 10000000000, it became 0000000000"},
      {"SerialNum", nullptr, "[DeviceSetting] SerialNum: the file had no such key, it became 0123456789"},
      {"SerialNum", "", "[DeviceSetting] SerialNum: the file held an empty value, it became 0000000000"},
      {"SerialNum", "123", ""},
      {"SerialNum", "00000000123", ""},
      {"UID", "00000000A1", "[DeviceSetting] UID: the file held 00000000A1, it became 000000000"},
      {"UID", "1234567891", "[DeviceSetting] UID: the file held 1234567891, it became 234567891"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + (c.value ? c.value : "(missing)"));
    std::string text = Golden();
    auto replace = [&text](const std::string& from, const std::string& to) {
      const size_t at = text.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      text.replace(at, from.size(), to);
    };
    replace("SerialString=YJ_\r\n", "SerialString=YJ##########\r\n");
    replace("SNDecimal=0\r\n", "SNDecimal=1\r\n");
    replace("UIDDecimal=0\r\n", "UIDDecimal=1\r\n");
    const std::string line = std::string(c.key) + "=" + (std::string(c.key) == "UID" ? "000000000" : "0123456789") + "\r\n";
    replace(line, c.value ? std::string(c.key) + "=" + c.value + "\r\n" : "");
    for (const fs::path& orig : OrigFiles(tmp.path())) fs::remove(orig);
    fs::remove(tmp.path() / "ZARODU.ini.lock");  // a new file: no record of the last case's counters
    const auto path = WriteBytes("ZARODU.ini", text);
    const ReadIniResult result = ReadIni(path.string());
    ASSERT_TRUE(result) << result.message;
    const settings::CounterId id = std::string(c.key) == "UID" ? settings::CounterId::Uid : settings::CounterId::Serial;
    const bool madeUp = *c.finding != 0;
    EXPECT_EQ(settings::OriginOf(id).madeUp, madeUp);
    EXPECT_EQ(result.findings.madeUpCounters, madeUp ? std::vector<std::string>{c.finding} : std::vector<std::string>{});
    EXPECT_FALSE(Has(result.findings.missingKeys, "[DeviceSetting] SerialNum")) << "told as a counter";
    if (!madeUp) continue;
    const std::string notice = MendedFileNotice(path, result.findings);
    EXPECT_NE(notice.find(std::string("Counters not read as written: ") + c.finding +
                          ".\nSTART hands out no number from such a counter until it is set on the Device Setting "
                          "page or a settings file that holds a good one is loaded; until then no save writes it.\n"),
              std::string::npos)
        << notice;
    EXPECT_EQ(notice.find("Their defaults are used"), std::string::npos) << notice;

    ASSERT_TRUE(SaveINIToFile(path.string()));
    const std::string kept = ReadBytes(path);
    EXPECT_EQ(kept.find(std::string("\r\n") + c.key + "=") != std::string::npos, c.value != nullptr) << kept;
    if (c.value) {
      EXPECT_NE(kept.find(std::string("\r\n") + c.key + "=" + c.value + "\r\n"), std::string::npos) << kept;
    }

    settings::CounterSetByOperator(id);
    ASSERT_TRUE(SaveINIToFile(path.string()));
    const bool uid = id == settings::CounterId::Uid;
    const std::string set(uid ? AP_INIState.UID : AP_INIState.SerialNum,
                          uid ? strnlen(AP_INIState.UID, sizeof AP_INIState.UID)
                              : strnlen(AP_INIState.SerialNum, sizeof AP_INIState.SerialNum));
    EXPECT_NE(ReadBytes(path).find(std::string("\r\n") + c.key + "=" + set + "\r\n"), std::string::npos);
  }
}

// A counter that wrapped round is saved as the number it reached, one place
// more than it has, so the next load does not read it as written either.
TEST_F(MendedFileTest, AWrappedCounterIsSavedAsTheNumberItReached) {
  const auto path = WriteBytes("ZARODU.ini", Golden());
  ASSERT_TRUE(ReadIni(path.string()));
  {
    const CounterHold start = HoldCountersOfFile(path);  // START's save writes the counters
    ASSERT_TRUE(start.result) << start.result.message;
    std::memcpy(AP_INIState.UID, "000000000", 10);
    settings::OriginOf(settings::CounterId::Uid).wrapped = true;
    ASSERT_TRUE(SaveINIToFile(path.string()));
  }
  EXPECT_NE(ReadBytes(path).find("\r\nUID=1000000000\r\n"), std::string::npos);
  const ReadIniResult again = ReadIni(path.string());
  EXPECT_EQ(again.findings.madeUpCounters,
            std::vector<std::string>{"[DeviceSetting] UID: the file held 1000000000, it became 000000000"});
  EXPECT_FALSE(settings::OriginOf(settings::CounterId::Uid).wrapped);
}

// Numbers their fields keep the low bits of take no default: the notice
// says what they became, and the save that writes them keeps the file first.
TEST_F(MendedFileTest, TheNoticeSaysWhatNumbersWiderThanTheirFieldBecame) {
  settings::LoadFindings findings;
  findings.cutToField = {"[Setting] ConnectDevNum=300 became 44"};
  findings.badRows = {nullptr};
  const std::string written = MendedFileNotice(tmp / "ZARODU.ini", findings);
  EXPECT_EQ(written.find("defaults"), std::string::npos) << written;
  for (const char* part : {"Wider than their fields, which keep their low bits: [Setting] ConnectDevNum=300 became 44.\n",
                           "The next save writes them into the file; the file as it is now is kept first as "
                           "ZARODU.ini.<date>-<time>.orig.\n"})
    EXPECT_NE(written.find(part), std::string::npos) << part << "\n" << written;

  findings.byHand = {"[Setting] DQSIORange"};  // a key no save writes: nothing to keep
  const std::string byHand = MendedFileNotice(tmp / "ZARODU.ini", findings);
  EXPECT_EQ(byHand.find("next save"), std::string::npos) << byHand;
  EXPECT_NE(byHand.find("No save writes [Setting] DQSIORange: correct them in the file by hand"), std::string::npos)
      << byHand;
}

TEST_F(MendedFileTest, TheNoticeNamesWhatIsMissingAndWhatIsNoNumber) {
  settings::LoadFindings findings;
  findings.missingSections = {"[RDT]"};
  for (int n = 0; n < 14; ++n) findings.missingKeys.push_back("[Setting] Key" + std::to_string(n));
  findings.badNumbers = {"[Setting] TimeOut=abc"};
  const std::string text = MendedFileNotice(tmp / "ZARODU.ini", findings);
  for (const char* part : {"Missing sections: [RDT].", "[Setting] Key11 and 2 more.", "Not numbers: [Setting] TimeOut=abc.",
                           "ZARODU.ini.<date>-<time>.orig"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

}  // namespace
