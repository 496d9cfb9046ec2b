// What a save writes and when it refuses to: the file saved from defaults,
// the bytes a save must keep, and loads that did not complete.
#include "AclEntries.h"
#include "OtherUser.h"
#include "SectionsTestFixture.h"
#include "platform/Paths.h"

namespace {

#define TEXT_OF(field) std::string(field, strnlen(field, sizeof field))

std::string Golden() {
  std::ifstream in(std::string(PELTRIX_TEST_DATA) + "/sections/defaults.ini", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(SectionsTest, SaveAfterAMissingFileWritesTheDefaultsInWriterOrder) {
  const ReadIniResult result = ReadIni((tmp / "ZARODU.ini").string());
  ASSERT_TRUE(result) << result.message;
  EXPECT_TRUE(result.fileMissing);
  const std::string saved = Save();
  EXPECT_EQ(saved, Golden());
  // The read-only section is never created by a save.
  EXPECT_EQ(saved.find("[RDSetting]"), std::string::npos);
}

TEST_F(SectionsTest, UnknownKeysSectionsAndReadOnlyKeysKeepTheirBytes) {
  std::string text = Golden();
  ASSERT_FALSE(text.empty());
  // Lines no reader knows, keys read but never written, and [RDSetting]
  // (which only has a reader), in the places a user would put them.
  text.insert(0, "; written by hand\r\n[Vendor]\r\nVersion = 7\r\n\r\n");
  const std::string setting = "[Setting]\r\n";
  text.insert(text.find(setting) + setting.size(), "EnAutoTest=3\r\nNotAKey\r\nPackageID=ABCDEFGHIJ\r\n");
  const std::string device = "[DeviceSetting]\r\n";
  text.insert(text.find(device) + device.size(), "MSID=OtherCredential\r\nEnKeepRDTSN=1\r\n");
  text += "\r\n[RDSetting]\r\nFunBitMap=1\r\nDieMapLocation=1,2,3\r\nDisableMptLog=30\r\nUnknown=x\r\n";
  text += "\r\n[Sorting]\r\nRdtLogPath=D:\\logs\r\n";
  const auto path = WriteBytes("ZARODU.ini", text);
  ASSERT_TRUE(ReadIni(path.string()));
  EXPECT_EQ(Val(AP_INIState.bFunBitMap), 0x41);

  ASSERT_TRUE(SaveINIToFile(path.string()));
  EXPECT_EQ(ReadBytes(path), text);
}

TEST_F(SectionsTest, ABadListPieceGivesTheDefaultListAndTheLoadGoesOn) {
  AP_INIState.DefRatio = 77;  // a FwSetting field from before this load
  const std::string text =
      "[Setting]\n\n[FlashSetting]\nDieReMap=10,11,FF,EE\nDiePh=01,1G,03\nMaxChNum=2\n\n[FwSetting]\nDefPercentage=12\n";
  const auto path = WriteIniFile("ZARODU.ini", text);

  const ReadIniResult result = ReadIni(path.string());
  EXPECT_TRUE(result) << result.message;
  EXPECT_EQ(result.findings.badNumbers, std::vector<std::string>{"[FlashSetting] DiePh=01,1G,03"});
  EXPECT_EQ(Val(AP_INIState.bBank_Ch_UI[0][1]), 0x11);
  EXPECT_EQ(Val(AP_INIState.bBank_Ch_Ph[0][0]), 0x00);  // the default map "00"
  EXPECT_EQ(Val(AP_INIState.bBank_Ch_Ph[0][1]), 0x00);  // not the 0x1 before the bad piece
  EXPECT_EQ(Val(AP_INIState.bMaxChNum), 2);             // keys after it are read
  EXPECT_EQ(Val(AP_INIState.DefRatio), 12);             // and later sections
  EXPECT_FALSE(SettingsLoadIncomplete());
}

TEST_F(SectionsTest, AFileThatCannotBeReadIsNeverSavedOver) {
  const std::string bytes("[Setting]\r\nToolMode=1\r\n\0binary\r\n", 31);
  const auto path = WriteBytes("ZARODU.ini", bytes);
  const ReadIniResult result = ReadIni(path.string());
  EXPECT_FALSE(result);
  EXPECT_FALSE(result.fileMissing);
  EXPECT_FALSE(SaveINIToFile(path.string()));
  EXPECT_EQ(ReadBytes(path), bytes);
}

// The Opal MSID is a credential: loads and saves log section and key names,
// never its value.
TEST_F(SectionsTest, TheMsidCredentialNeverReachesTheLog) {
  Load("[DeviceSetting]\nMSID=Cr3dential\n");
  EXPECT_EQ(TEXT_OF(AP_INIState.MSID), "Cr3dential");
  Save();
  Load("");
  EXPECT_EQ(TEXT_OF(AP_INIState.MSID), "BRAMLYNE");  // the built-in default stays a setting
  Save();
  EXPECT_EQ(log.find("Cr3dential"), std::string::npos);
  EXPECT_EQ(log.find("BRAMLYNE"), std::string::npos);
}

TEST_F(SectionsTest, NothingIsSavedBeforeTheFirstLoad) {
  EXPECT_TRUE(SettingsLoadIncomplete());
  EXPECT_FALSE(SaveINIToFile("ZARODU.ini"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "ZARODU.ini"));
}

TEST_F(SectionsTest, SavePathsAreTakenInTheProgramFolderUnlessAbsolute) {
  Load("[Setting]\nToolMode=1\n");
  std::filesystem::create_directories(tmp / "cfg");
  ASSERT_TRUE(SaveINIToFile("ZARODU.ini"));
  ASSERT_TRUE(SaveINIToFile("cfg\\a.ini"));
  ASSERT_TRUE(SaveINIToFile((tmp / "cfg" / "b.ini").string()));
  for (const char* name : {"ZARODU.ini", "cfg/a.ini", "cfg/b.ini"})
    EXPECT_NE(ReadBytes(tmp / name).find("ToolMode=1\r\n"), std::string::npos) << name;
}

TEST_F(SectionsTest, ASaveThatCannotBeWrittenReportsFailure) {
  Load("[Setting]\nToolMode=1\n");
  const SettingsResult saved = SaveINIToFile((tmp / "no-such-folder" / "a.ini").string());
  EXPECT_FALSE(saved);
  EXPECT_FALSE(saved.message.empty());
}

TEST_F(SectionsTest, WriteIniBufferSavesTheTextACallerPlacedInTheWorkCopy) {
  Load("[Setting]\nToolMode=0\n");
  ASSERT_TRUE(IniSetWorkText(std::string_view("[Setting]\nToolMode=1\n")));
  ASSERT_TRUE(WriteINIBuffer("ZARODU.ini"));
  EXPECT_EQ(ReadBytes(tmp / "ZARODU.ini"), "[Setting]\r\nToolMode=1\r\n");
}

// An existing file that is empty or lacks [Setting] (a copy cut short) is
// refused like an unreadable one: read as defaults, it would be saved back
// over itself.
TEST_F(SectionsTest, AnEmptyOrCutSettingsFileIsRefusedAndNeverSavedOver) {
  Load("[Setting]\nToolMode=1\n");
  const std::string kNoSection = "is empty or has no [Setting] section; settings not loaded";
  // A byte-order mark hides the first header; the refusal says how to save
  // the file without it.
  const std::string kMark = "begins with a UTF-8 byte-order mark, which hides its first section; settings not loaded. "
                            "Save it again without the mark (in a text editor, the encoding \"UTF-8\" rather than "
                            "\"UTF-8 with BOM\"), or remove its first three bytes (EF BB BF).";
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
    const std::string& says;
  } cases[] = {
      {"empty", "", "is empty", kNoSection},
      {"blank lines", "\r\n\r\n", "is empty", kNoSection},
      {"cut copy", "[FlashSetting]\r\nMaxChNum=2\r\n[FwSe", "no [Setting] section", kNoSection},
      {"marked", "\xEF\xBB\xBF[Setting]\r\nToolMode=2\r\n", "begins with a UTF-8 byte-order mark", kMark},
      {"marked, Setting later", "\xEF\xBB\xBF[FlashSetting]\r\nMaxChNum=2\r\n[Setting]\r\nToolMode=2\r\n",
       "begins with a UTF-8 byte-order mark", kMark},
  };
  for (const auto& c : cases) {
    const auto path = WriteBytes(std::string(c.name) + ".ini", c.bytes);
    log.clear();
    const ReadIniResult result = ReadIni(path.string());
    EXPECT_FALSE(result) << c.name;
    EXPECT_EQ(result.message, "Read Ini: " + platform::Quoted(path) + " " + c.says) << c.name;
    EXPECT_NE(log.find(c.reason), std::string::npos) << c.name << ": " << log;
    EXPECT_TRUE(SettingsLoadIncomplete());
    EXPECT_FALSE(SaveINIToFile(path.string())) << c.name;
    EXPECT_EQ(ReadBytes(path), c.bytes) << c.name;
    // The earlier text stays in the engine, as after an unreadable file.
    EXPECT_NE(IniTextOf(IniText::Tool).find("ToolMode=1"), std::string::npos) << c.name;
  }
}

TEST_F(SectionsTest, EverySaveKeepsTheFileItReplacesAsBak) {
  Load("[Setting]\nToolMode=1\n");
  const auto path = tmp / "ZARODU.ini";
  const auto bak = tmp / "ZARODU.ini.bak";
  const std::string first = ReadBytes(path);
  AP_INIState.bToolMode = 0;
  ASSERT_TRUE(SaveINIToFile("ZARODU.ini"));
  EXPECT_EQ(ReadBytes(bak), first);
  const std::string second = ReadBytes(path);
  ASSERT_NE(second, first);
  ASSERT_TRUE(SaveINIToFile("ZARODU.ini"));  // the same bytes: nothing written
  EXPECT_EQ(ReadBytes(bak), first);
  AP_INIState.bToolMode = 1;
  ASSERT_TRUE(SaveINIToFile("ZARODU.ini"));
  EXPECT_EQ(ReadBytes(bak), second);  // one generation
  // Nothing to keep for a new file; no temporary file stays behind.
  ASSERT_TRUE(SaveINIToFile("new.ini"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "new.ini.bak"));
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path()))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

// A folder whose default ACL entries let another user write (setfacl -d -m
// u:<them>:rw) gives every file made in it those entries, the save's
// temporary file too: the saved settings file and its backup carry the
// entries of the file they replace and no others, none where it had none.
TEST_F(SectionsTest, ASaveTakesNoAclEntryFromItsFoldersDefaults) {
  using namespace acl_entries;
  const auto folder = tmp / "cfg";
  std::filesystem::create_directories(folder);
  const std::vector<AclEntry> own = {{kUserObj, 6, kNoId}, {kUser, 4, other_user::kUid}, {kGroupObj, 4, kNoId},
                                     {kMask, 4, kNoId},    {kOtherTag, 4, kNoId}};
  const struct {
    const char* name;
    std::vector<AclEntry> had;
  } cases[] = {{"none", {}}, {"its own", own}};
  for (const auto& c : cases) {
    const auto file = folder / (std::string(c.name) + ".ini");
    WriteIniFile("cfg/" + file.filename().string(), "[Setting]\nToolMode=1\n");
    if (!c.had.empty() && !SetAcl(file, c.had)) GTEST_SKIP() << "this file system takes no ACL entries";
  }
  const std::vector<AclEntry> defaults = {{kUserObj, 7, kNoId}, {kUser, 6, other_user::kUid}, {kGroupObj, 5, kNoId},
                                          {kMask, 7, kNoId},    {kOtherTag, 5, kNoId}};
  if (!SetDefaultAcl(folder, defaults)) GTEST_SKIP() << "this file system takes no default ACL entries";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = folder / (std::string(c.name) + ".ini");
    ASSERT_EQ(AclOf(file), c.had.empty() ? "" : AclBytes(c.had));
    ASSERT_TRUE(ReadIni(file.string()));
    AP_INIState.bToolMode = 0;
    const SettingsResult saved = SaveINIToFile(file.string());
    ASSERT_TRUE(saved) << saved.message;
    ASSERT_NE(ReadBytes(file).find("ToolMode=0\r\n"), std::string::npos);
    for (const auto& written : {file, folder / (file.filename().string() + ".bak")})
      EXPECT_EQ(AclOf(written), c.had.empty() ? "" : AclBytes(c.had)) << written << " took its folder's entries";
  }
}

TEST_F(SectionsTest, ARepeatedSectionIsLoggedOnceWithItsLine) {
  log.clear();
  Load("[Setting]\nToolMode=1\n\n[TestItems]\n\n[Setting]\nToolMode=0\n[Setting]\n");
  EXPECT_EQ(Val(AP_INIState.bToolMode), 1);  // the first section holds
  EXPECT_NE(log.find("line 6: [Setting] appears again"), std::string::npos) << log;
  EXPECT_EQ(log.find("line 8"), std::string::npos) << log;
}

}  // namespace
