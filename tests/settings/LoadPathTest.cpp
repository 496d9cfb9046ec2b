// The whole settings load: the tool settings file and every file it names,
// from a copy of the fixture folder, with files missing or broken in turn.
#include "settings/LoadPath.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <span>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "FlashFolderFixture.h"
#include "ScriptedDialogs.h"
#include "base/FileHelpers.h"
#include "platform/AtomicFile.h"
#include "platform/DialogService.h"
#include "settings/Edition.h"
#include "settings/ProfileIni.h"
#include "settings/ToolSettings.h"

namespace {

namespace fs = std::filesystem;

// Records the window steps the load asks for, in order.
class RecordingHost : public settings::LoadPathHost {
 public:
  void ShowSettingsFile(const fs::path& path) override { calls.push_back("file " + path.string()); }
  void ShowCrc32Text(const std::string& text) override { calls.push_back("crc " + text); }
  void LockButtonClick() override { calls.push_back("lock"); }
  void ShowParaFile(const std::string& name) override { calls.push_back("para " + name); }
  void UpdateStruct2UI() override { calls.push_back("ui"); }
  void ResetCapsLock() override { calls.push_back("caps"); }
  void ShowNotice(const platform::Notice& notice) override { platform::ShowNotice(notice); }  // as the window does
  std::vector<std::string> calls;
};

// The load leaves its results in globals that outlast a test, so this fixture puts them back to
// known values both before and after the test. Any new global that a load sets and a test checks
// needs the same care.
class LoadPathTest : public FlashFolderTest {
 protected:
  void SetUp() override {
    FlashFolderTest::SetUp();
    settings::SetEdition(settings::Edition::Current);
    ForgetSettingsLoad();
    IniFilePath.clear();
    bSettingsUnlocked = 1;
    // Zero here means that a 1 seen after a load was put there by that load.
    bParaFileFound = 0;
    MemIniPath.clear();
    ParaIniPath.clear();
  }
  void TearDown() override {
    settings::SetEdition(settings::Edition::Current);
    ForgetSettingsLoad();
    IniFilePath.clear();
    bSettingsUnlocked = 1;
    bParaFileFound = 0;
    IniResetAll();
    // The base fixture goes last, after the state of this class has been put back.
    FlashFolderTest::TearDown();
  }

  fs::path Zarodu() const { return folder() / "ZARODU.ini"; }
  // Changes the file on disk, so it must come before the Load that is to see the key. A failed
  // ASSERT in here leaves only this helper: the test is marked failed but runs on.
  void SetKey(const std::string& section, const std::string& key, const std::string& value) {
    TIniFile ini(Zarodu());
    ASSERT_TRUE(ini.WriteString(section, key, value));
    ASSERT_TRUE(ini.UpdateFile());
  }
  // The default is a bare file name. The tests expect the full path in the fixture folder
  // afterwards, so the load itself resolves the name against the program folder; that is what lets
  // a test point it at another copy.
  settings::LoadSettingsResult Load(const std::string& path = "ZARODU.ini") { return settings::LoadSettings(path, host); }

  RecordingHost host;
};

std::string ReadWhole(const fs::path& path) {
  std::string bytes;
  // EXPECT and not ASSERT, since ASSERT can't be used in a function that returns a value. After a
  // failed read the caller gets whatever bytes holds.
  EXPECT_EQ(platform::ReadWholeFile(path, bytes), platform::ReadStatus::Ok) << path;
  return bytes;
}
// The span carries the length, so an empty string gives an empty file and a NUL byte inside the
// text is written like any other.
void WriteWhole(const fs::path& path, const std::string& bytes) {
  ASSERT_TRUE(platform::WriteFileAtomically(
      path, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
}

std::string CrcText(const fs::path& path) {
  char text[32];
  // %X gives capital digits with no leading zeros, so the text has 7 characters plus at most 8
  // digits and fits the 32 bytes easily.
  std::snprintf(text, sizeof text, "CRC32: %X", GetFileCRC32(path));
  return text;
}

TEST_F(LoadPathTest, EveryFilePresentLoadsTheWholeState) {
  ScriptedDialogs dialogs;  // no box at all
  // The CRC of the file as loaded: the load then gives it its line.
  const std::string crc = CrcText(Zarodu());
  const settings::LoadSettingsResult result = Load();
  ASSERT_TRUE(result) << result.message;

  // The whole list is compared, so an extra step, a missing one or a changed order fails. The caps
  // lock reset is absent here; it comes only with bar code input.
  const std::vector<std::string> steps = {"file " + Zarodu().string(), "crc " + crc, "lock",
                                          "para B27A_TLC_Para.ini", "ui"};
  EXPECT_EQ(host.calls, steps);
  EXPECT_EQ(host.calls[1].substr(0, 11), "crc CRC32: ");
  EXPECT_EQ(IniFilePath, Zarodu());
  EXPECT_FALSE(SettingsLoadIncomplete());
  // The unary plus hands gtest a promoted copy of the field rather than a reference to it; the
  // other checks of these state fields do the same.
  EXPECT_EQ(+AP_INIState.bChipMode, 1);
  EXPECT_EQ(bParaFileFound.load(), 1);
  EXPECT_EQ(bSettingsUnlocked.load(), 1) << "MPVersion 0 leaves the lock as it was";

  EXPECT_EQ(result.sFlashIniPath, folder() / "Flash.ini");
  EXPECT_EQ(result.flashPartCount, 4);
  EXPECT_EQ(MemIniPath, folder() / "DAT" / "mem.ini");
  EXPECT_EQ(ParaIniPath, folder() / "PARA" / "B27A_TLC_Para.ini");
  EXPECT_EQ(TmcIniPath, folder() / "TMC.ini");
  EXPECT_EQ(DramIniPath, folder() / "Dram.ini");
  for (IniText text : {IniText::Mem, IniText::Para, IniText::Dram})
    EXPECT_FALSE(IniTextOf(text).empty()) << static_cast<int>(text);
  EXPECT_EQ(+AP_INIState.bDRAM_LPD_TYPE, 3) << "DramProfile 3 was read";
  EXPECT_EQ(+AP_FwSet.timing_setting_gdp_default.bData_IF, 2) << "TMC.ini was read";

  ASSERT_TRUE(result.displayRead);
  EXPECT_EQ(result.display.sLogPath, (folder() / "log").string() + "/");
  EXPECT_EQ(result.display.sCustomTitle, "Fixture line");
  EXPECT_EQ(result.display.sBackGroundText, "");
  EXPECT_EQ(result.display.sBackGroundTextColor, "clWindowText");
  EXPECT_EQ(result.display.sBackGroundColor, "clWindow");

  EXPECT_NE(log().find("Read INI================================================= \n"), std::string::npos);
  EXPECT_NE(log().find("ParaFile = B27A_TLC_Para.ini \n"), std::string::npos);
  EXPECT_NE(log().find("Read INI=================================================End \n"), std::string::npos);
}

// Each file of the folder missing or broken in turn. A load that fails
// keeps the earlier settings path, skips the window refresh and refuses the
// save; one that only noticed goes on and completes.
TEST_F(LoadPathTest, EachFileMissingOrBrokenInTurn) {
  // One way to break the folder and what the load must do about it. The breaking and the notice
  // are functions because the folder is a fresh copy for each case, and its path, which many
  // notices quote, is not known when the table is built.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> breakFolder;
    std::function<std::string(const fs::path&)> notice;  // "" for no box
    bool ok;
    const char* paraShown;  // nullptr when the load stops before the PARA step
    // Expected bParaFileFound: 1 when the PARA file named in the settings is the one in use, even
    // if its text is unusable; 0 when Para_NULL.ini stands in or the load stops before that step.
    uint8_t paraFound;
  };
  auto remove = [](std::vector<std::string> names) {
    // The names are captured by value, because the returned function runs long after this call's
    // arguments are gone.
    return [names](const fs::path& folder) {
      for (const auto& name : names) ASSERT_TRUE(fs::remove(folder / name)) << name;
    };
  };
  auto fixed = [](std::string text) { return [text](const fs::path&) { return text; }; };
  // Something else in a file's place is refused before it is read: a named
  // pipe would hold the start, a link to /dev/zero would be read forever.
  auto replace = [](std::string name, std::string with) {
    // "fifo" and "folder" select a kind; any other text is taken as the target of a symbolic link.
    // The target need not exist, which is how the dangling link case is made.
    return [name, with](const fs::path& folder) {
      const fs::path path = folder / name;
      ASSERT_TRUE(fs::remove(path)) << name;
      if (with == "fifo") ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      else if (with == "folder") fs::create_directory(path);
      else fs::create_symlink(with, path);
    };
  };
  // A file that is there but cannot be used is named with what is wrong
  // with it. TMC.ini stops the load as a missing one does; the others are
  // not used, their keys take their defaults, and the load goes on.
  auto overwrite = [](std::string name, std::string bytes) {
    // The text is a std::string with its own length, so the NUL byte case reaches the disk whole:
    // 11 bytes with the NUL at index 3, the position its notice gives, counted from 0.
    return [name, bytes](const fs::path& folder) { WriteWhole(folder / name, bytes); };
  };
  // Growing a file fills it with zero bytes. For 50u << 20, or 52428800 bytes, the expected notice
  // speaks of the size and not of NUL bytes, so the size has to be judged before the content.
  auto enlarge = [](std::string name, uintmax_t size) {
    return [name, size](const fs::path& folder) { fs::resize_file(folder / name, size); };
  };
  // The wording for a file the load can't do without. Compare unused below, whose notice ends in
  // defaults and whose cases all complete.
  auto unusable = [](std::string name, std::string why) {
    return [name, why](const fs::path& folder) {
      return "\"" + (folder / name).string() + "\"" + why + "; it is not used, and the settings are not loaded.\n";
    };
  };
  // whatNext is an extra sentence before the line end; the PARA cases use it to tell the operator
  // how to go on.
  auto unused = [](std::string name, std::string why, std::string whatNext = "") {
    return [name, why, whatNext](const fs::path& folder) {
      return "\"" + (folder / name).string() + "\"" + why + "; it is not used, and its keys take their defaults." + whatNext + "\n";
    };
  };
  const std::string empty = " is empty or holds no [section]";
  const std::string otherPara = " Load another PARA file, or detect the flash part.";
  // Something that is not a regular file stops the load whichever file it replaces. Dram.ini shows
  // the difference: missing or empty it lets the load complete, but as a folder it fails it. For a
  // link, what names the kind of the target, so /dev/zero is reported as a character device.
  auto notRegular = [](std::string name, std::string what) {
    return [name, what](const fs::path& folder) {
      return "\"" + (folder / name).string() + "\" is not a regular file (" + what +
             "); it is not read, and the settings are not loaded.\n";
    };
  };
  // The paraShown column also fixes the order of the load. Trouble that stops it at ZARODU.ini,
  // Flash.ini or DAT/mem.ini leaves nullptr, while TMC.ini and Dram.ini come after the PARA step,
  // so the PARA name has been shown even when they fail the load.
  const Case cases[] = {
      {"ZARODU.ini", remove({"ZARODU.ini"}),
       [](const fs::path& folder) {
         // A missing settings file is the one case here where a notice is followed by newly made
         // defaults. The load then completes with Para_NULL.ini, and the path of the new file
         // becomes the settings path.
         return "The \"" + (folder / "ZARODU.ini").string() +
                "\" file cann't be found, and the application will create the default file!\n";
       },
       true, "Para_NULL.ini", 0},
      {"Flash.ini", remove({"Flash.ini"}), fixed("Please make sure the flash file Flash.ini exist!\n"), false, nullptr,
       0},
      {"Flash.ini malformed",
       [](const fs::path& folder) {
         // Flash.ini stays in place and readable but names no vendor. The notice then has two
         // lines: the general complaint about the format, and the path with the exact reason.
         TIniFile flash(folder / "Flash.ini");
         flash.EraseSection("Vendor");
         ASSERT_TRUE(flash.UpdateFile());
       },
       [](const fs::path& folder) {
         return "Please make sure the flash file Flash.ini format correct!\n\"" + (folder / "Flash.ini").string() +
                "\": the flash list names no vendor in [Vendor].\n";
       },
       false, nullptr, 0},
      {"DAT/mem.ini", remove({"DAT/mem.ini"}), fixed("Please make sure the SORT mem.ini file exist!\n"), false, nullptr,
       0},
      {"named PARA file", remove({"PARA/B27A_TLC_Para.ini"}), fixed(""), true, "Para_NULL.ini", 0},
      {"both PARA files", remove({"PARA/B27A_TLC_Para.ini", "PARA/Para_NULL.ini"}),
       fixed("Please make sure the file B27A_TLC_Para.ini exist!\n"), false, nullptr, 0},
      {"TMC.ini", remove({"TMC.ini"}), fixed("Please make sure the file \"TMC.ini\" exist!\n"), false,
       "B27A_TLC_Para.ini", 1},
      {"Dram.ini", remove({"Dram.ini"}), fixed("Please make sure the file \"Dram.ini\" exist!\n"), true,
       "B27A_TLC_Para.ini", 1},
      {"ZARODU.ini a named pipe", replace("ZARODU.ini", "fifo"), notRegular("ZARODU.ini", "a named pipe"), false,
       nullptr, 0},
      {"ZARODU.ini a link to /dev/zero", replace("ZARODU.ini", "/dev/zero"),
       notRegular("ZARODU.ini", "a character device"), false, nullptr, 0},
      {"ZARODU.ini a folder", replace("ZARODU.ini", "folder"), notRegular("ZARODU.ini", "a folder"), false, nullptr,
       0},
      // A link whose file is gone is no missing file to be made again from defaults.
      {"ZARODU.ini a dangling link", replace("ZARODU.ini", "/nonexistent/line/ZARODU.ini"),
       [](const fs::path& folder) {
         return "\"" + (folder / "ZARODU.ini").string() +
                "\" is a symbolic link to \"/nonexistent/line/ZARODU.ini\", which does not exist; it is not read, and the "
                "settings are not loaded.\n";
       },
       false, nullptr, 0},
      {"Flash.ini a link to /dev/zero", replace("Flash.ini", "/dev/zero"),
       notRegular("Flash.ini", "a character device"), false, nullptr, 0},
      {"DAT/mem.ini a named pipe", replace("DAT/mem.ini", "fifo"), notRegular("DAT/mem.ini", "a named pipe"), false,
       nullptr, 0},
      {"named PARA file a named pipe", replace("PARA/B27A_TLC_Para.ini", "fifo"),
       notRegular("PARA/B27A_TLC_Para.ini", "a named pipe"), false, nullptr, 0},
      {"TMC.ini a named pipe", replace("TMC.ini", "fifo"), notRegular("TMC.ini", "a named pipe"), false,
       "B27A_TLC_Para.ini", 1},
      {"Dram.ini a folder", replace("Dram.ini", "folder"), notRegular("Dram.ini", "a folder"), false,
       "B27A_TLC_Para.ini", 1},
      {"DAT/mem.ini empty", overwrite("DAT/mem.ini", ""), unused("DAT/mem.ini", empty), true, "B27A_TLC_Para.ini", 1},
      {"DAT/mem.ini garbage", overwrite("DAT/mem.ini", "\x8f\x13 not a setting file\r\n"),
       unused("DAT/mem.ini", empty), true, "B27A_TLC_Para.ini", 1},
      {"DAT/mem.ini of 50 MB", enlarge("DAT/mem.ini", 50u << 20),
       unused("DAT/mem.ini", " has 52428800 bytes, more than the memory text holds (163839 characters)"), true,
       "B27A_TLC_Para.ini", 1},
      // The named file stays the one in use: no fall-back to Para_NULL.ini.
      {"named PARA file with a NUL byte", overwrite("PARA/B27A_TLC_Para.ini", std::string("[PA\0RA_4]\r\n", 11)),
       unused("PARA/B27A_TLC_Para.ini", " holds a NUL byte (character 3), so it is not a settings text", otherPara),
       true, "B27A_TLC_Para.ini", 1},
      {"named PARA file empty", overwrite("PARA/B27A_TLC_Para.ini", ""),
       unused("PARA/B27A_TLC_Para.ini", empty, otherPara), true, "B27A_TLC_Para.ini", 1},
      {"Para_NULL.ini in its place empty",
       [](const fs::path& folder) {
         // The named file has to go first, or Para_NULL.ini would not be looked at. A lone line
         // end holds no section, so it is reported just like an empty file.
         fs::remove(folder / "PARA/B27A_TLC_Para.ini");
         WriteWhole(folder / "PARA/Para_NULL.ini", "\r\n");
       },
       unused("PARA/Para_NULL.ini", empty, otherPara), true, "Para_NULL.ini", 0},
      {"TMC.ini empty", overwrite("TMC.ini", ""), unusable("TMC.ini", empty), false, "B27A_TLC_Para.ini", 1},
      {"Dram.ini empty", overwrite("Dram.ini", ""), unused("Dram.ini", empty), true, "B27A_TLC_Para.ini", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so damage done by one can't reach the next and the fixture
    // folder itself stays whole.
    TempFolder scratch;
    fs::copy(folder(), scratch.path(), fs::copy_options::recursive);
    // Load passes only "ZARODU.ini", so without this it would read the unbroken fixture folder.
    platform::SetProgramFolder(scratch.path());
    c.breakFolder(scratch.path());
    // Stands for the settings file of an earlier load. It is never created, so its appearing on
    // disk later would prove that a refused save wrote something.
    const fs::path previous = scratch / "previous.ini";
    IniFilePath = previous;
    // Both start at the value a complete load changes, so a 1 afterwards is the work of this load
    // and not left from the case before.
    bParaFileFound = 0;
    AP_INIState.bChipMode = 0;
    host.calls.clear();

    {
      ScriptedDialogs dialogs;
      // With no notice expected nothing is scripted, which stands for a load without any box.
      if (const std::string notice = c.notice(scratch.path()); !notice.empty()) dialogs.ExpectError(notice);
      const settings::LoadSettingsResult result = Load();
      EXPECT_EQ(result.ok, c.ok) << result.message;
      if (!c.ok) {
        // The caller gets the same text as the box showed, word for word.
        EXPECT_EQ(result.message, c.notice(scratch.path()));
      }
    }
    // For nullptr the search is for "para " with no name behind it, which matches no step that
    // names a file, so one expression serves both outcomes.
    const bool paraShown = std::find(host.calls.begin(), host.calls.end(), std::string("para ") +
                                     (c.paraShown ? c.paraShown : "")) != host.calls.end();
    EXPECT_EQ(paraShown, c.paraShown != nullptr);
    if (c.ok) {
      EXPECT_EQ(ParaIniPath.filename(), c.paraShown);
    }
    EXPECT_EQ(bParaFileFound.load(), c.paraFound);
    // The window refresh ends a completed load of this fixture. Comparing with c.ok checks both
    // directions: present after success, not reached after failure.
    EXPECT_EQ(host.calls.back() == "ui", c.ok);
    // Still 0 after a failure, even one as late as TMC.ini or Dram.ini, so the chip mode is not
    // taken over from a load that did not complete.
    EXPECT_EQ(+AP_INIState.bChipMode, c.ok ? 1 : 0);
    EXPECT_EQ(SettingsLoadIncomplete(), !c.ok);
    EXPECT_EQ(IniFilePath, c.ok ? fs::path(scratch / "ZARODU.ini") : previous);
    if (!c.ok) {
      // IniFilePath still names the earlier file, so a save now would put half-loaded values
      // there. It must be refused and must leave no file behind.
      EXPECT_FALSE(SaveINIToFile(IniFilePath.string()));
      EXPECT_FALSE(fs::exists(previous));
    }
  }
}

// A settings file that lacks sections or keys, or holds a value that is not
// a number, loads with defaults and is told once, before the window fills.
TEST_F(LoadPathTest, AMendedSettingsFileIsToldOnceAndLoads) {
  {
    // The braces end this object before SetKey opens the same file through its own, so no two of
    // them hold the file at once.
    TIniFile ini(Zarodu());
    ini.EraseSection("RDT");
    ASSERT_TRUE(ini.UpdateFile());
  }
  SetKey("Setting", "TimeOut", "abc");
  settings::LoadFindings findings;
  findings.missingSections = {"[RDT]"};
  // "abc" has no leading number, so TimeOut takes its default, 5, and the finding records both the
  // text and the value used.
  findings.leadingNumber = {"[Setting] TimeOut=abc became 5"};
  ScriptedDialogs dialogs;
  // The expected text comes from MendedFileNotice, so this pins which findings the load collects
  // and not how they are worded.
  dialogs.ExpectMessage(platform::MessageKind::Warning, "Warning", MendedFileNotice(Zarodu(), findings));
  const settings::LoadSettingsResult result = Load();
  ASSERT_TRUE(result) << result.message;
  EXPECT_EQ(host.calls.back(), "ui");
}

// The earlier edition neither asks for DAT/mem.ini nor loads one that is there.
TEST_F(LoadPathTest, EarlierEditionNeedsNoMemFile) {
  settings::SetEdition(settings::Edition::Earlier);
  // The order matters: the second pass deletes the file that the first one needs.
  for (const bool memFileThere : {true, false}) {
    SCOPED_TRACE(memFileThere ? "mem.ini there" : "mem.ini missing");
    if (!memFileThere) {
      ASSERT_TRUE(fs::remove(folder() / "DAT" / "mem.ini"));
    }
    // Cleared so that an empty path afterwards shows that the load did not set it. Nothing is
    // scripted either, though the current edition stops with an error when the file is missing.
    MemIniPath.clear();
    ScriptedDialogs dialogs;
    const settings::LoadSettingsResult result = Load();
    EXPECT_TRUE(result) << result.message;
    EXPECT_TRUE(MemIniPath.empty());
  }
}

// The stages build on each other: a good load, then three that fail in different ways, then a good
// load of another file. After the failures the settings path must still be that of the first load.
TEST_F(LoadPathTest, FailedReloadKeepsTheSettingsPathAndRefusesTheSave) {
  {
    ScriptedDialogs dialogs;
    ASSERT_TRUE(Load());
  }
  // Another settings file naming a flash list that is not there.
  fs::copy_file(Zarodu(), folder() / "other.ini");
  {
    TIniFile other(folder() / "other.ini");
    // other.ini is a copy of a file that has just loaded, so the flash list name is the only thing
    // that can make it fail.
    ASSERT_TRUE(other.WriteString("FlashSetting", "ExtFlashFile", "Gone.ini"));
    ASSERT_TRUE(other.UpdateFile());
  }
  // Taken after the first load and not before it, since a load can itself change the settings
  // file.
  const std::string zaroduBytes = ReadWhole(Zarodu());
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectError("Please make sure the flash file Gone.ini exist!\n");
    EXPECT_FALSE(Load("other.ini"));
  }
  EXPECT_EQ(IniFilePath, Zarodu());
  // The path is still the good one, but the state in memory now comes partly from other.ini.
  // Refusing the save keeps that mixture out of ZARODU.ini.
  const SettingsResult save = SaveINIToFile(IniFilePath.string());
  EXPECT_FALSE(save);
  EXPECT_EQ(ReadWhole(Zarodu()), zaroduBytes) << "the mixed state never reaches the file";

  // A settings file the engine can't hold stops before any section is read.
  const std::string tooLong = "[Setting]\r\nCustomTitle=" + std::string(20000, 'x') + "\r\n";
  // The file has 20025 bytes: 11 for the section line, 12 for "CustomTitle=", 20000 for the value
  // and 2 for the last line end. The notice says 20023, so its count is one of characters as the
  // engine sees them and not the size on disk.
  WriteWhole(folder() / "long.ini", tooLong);
  {
    ScriptedDialogs dialogs;
    const std::string path = "\"" + (folder() / "long.ini").string() + "\"";
    dialogs.ExpectError("Read Ini: " + path + " is too long (" + path +
                        " has 20023 characters, more than the tool settings text holds (16383)); settings not loaded\n");
    const settings::LoadSettingsResult result = Load("long.ini");
    EXPECT_FALSE(result);
    // The display keys are in the same file, so they must not be reported as read when its text
    // was refused.
    EXPECT_FALSE(result.displayRead);
  }
  // One that is too large by its size alone is refused before anything, the
  // checksum included, reads it.
  {
    const fs::path huge = folder() / "huge.ini";
    { std::ofstream create(huge); }
    // resize_file needs an existing file, hence the empty one made just before. The size becomes
    // 1073741824 bytes, and the notice counts bytes here because no characters have been read.
    fs::resize_file(huge, uint64_t{1} << 30);  // a hole: no data to read
    ScriptedDialogs dialogs;
    dialogs.ExpectError("Read Ini: \"" + huge.string() + "\" is too long (\"" + huge.string() +
                        "\" has 1073741824 bytes, more than the tool settings text holds (16383 characters)); "
                        "settings not loaded\n");
    host.calls.clear();
    EXPECT_FALSE(Load("huge.ini"));
    // The path is shown but no "crc" step follows, which proves that the checksum was not worked
    // out over the huge file.
    EXPECT_EQ(host.calls, std::vector<std::string>{"file " + huge.string()});
  }
  EXPECT_EQ(IniFilePath, Zarodu());

  // A successful load of another file moves the path there and saves again.
  {
    TIniFile other(folder() / "other.ini");
    // The file on disk is Flash.ini. The different case is deliberate: the load has to find it all
    // the same.
    ASSERT_TRUE(other.WriteString("FlashSetting", "ExtFlashFile", "flash.INI"));
    ASSERT_TRUE(other.UpdateFile());
  }
  {
    ScriptedDialogs dialogs;
    ASSERT_TRUE(Load("other.ini"));
  }
  EXPECT_EQ(IniFilePath, folder() / "other.ini");
  EXPECT_TRUE(SaveINIToFile(IniFilePath.string()));
  // The save now goes to other.ini, and ZARODU.ini keeps the bytes it had after the first load.
  EXPECT_EQ(ReadWhole(Zarodu()), zaroduBytes);
}

TEST_F(LoadPathTest, MpVersionLocksTheSettings) {
  struct Case { uint8_t unlockedBefore; const char* mpVersion; uint8_t unlockedAfter; };
  // Any MPVersion other than 0 locks. A 0 changes nothing, so it does not unlock either: the third
  // row starts locked and stays locked.
  const Case cases[] = {{1, "1", 0}, {1, "0", 1}, {0, "0", 0}, {0, "2", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("MPVersion=") + c.mpVersion + " unlocked " + std::to_string(c.unlockedBefore));
    SetKey("Setting", "MPVersion", c.mpVersion);
    bSettingsUnlocked = c.unlockedBefore;
    // Cleared for each row, or the count of "lock" steps below would add up over the loads.
    host.calls.clear();
    ScriptedDialogs dialogs;
    ASSERT_TRUE(Load());
    EXPECT_EQ(bSettingsUnlocked.load(), c.unlockedAfter);
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "lock"), 1) << "the lock state is applied every load";
  }
}

TEST_F(LoadPathTest, BankAndChannelFlagsFollowTheFirmwareLists) {
  // MPFwBankSet 0, 3, 9, 255, ...: MPBank 2 takes the first two, 3 takes an
  // entry past the flag table too, which sets nothing.
  struct Case { const char* mpBank; std::array<uint8_t, 8> ce; const char* mpChannel; std::array<uint8_t, 4> ch; };
  const Case cases[] = {
      {"2", {1, 0, 0, 1, 0, 0, 0, 0}, "1", {0, 0, 1, 0}},
      {"3", {1, 0, 0, 1, 0, 0, 0, 0}, "3", {0, 1, 1, 0}},
      {"0", {}, "0", {}},
  };
  const char* bankSet[8] = {"0", "3", "9", "255", "5", "6", "7", "1"};
  for (int k = 0; k < 8; ++k) SetKey("FwSetting", "MPFwBankSet" + std::to_string(k), bankSet[k]);
  // MPChannel 1 takes the 2, so flag 2 is set. MPChannel 3 takes 2, 1 and 4: flags 2 and 1 are
  // set, and 4 lies past the four flags and sets nothing.
  const char* channelSet[4] = {"2", "1", "4", "3"};
  for (int c = 0; c < 4; ++c) SetKey("FwSetting", "MPFwChannelSet" + std::to_string(c), channelSet[c]);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("MPBank=") + c.mpBank);
    SetKey("FwSetting", "MPBank", c.mpBank);
    SetKey("FwSetting", "MPChannel", c.mpChannel);
    std::memset(AP_INIState.bCEMP_CB, 1, sizeof AP_INIState.bCEMP_CB);  // stale flags are cleared
    ScriptedDialogs dialogs;
    ASSERT_TRUE(Load());
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(+AP_INIState.bCEMP_CB[i], c.ce[i]) << "CE " << i;
    // The last row expects no flag at all after the row before it set channels 1 and 2, so this
    // also checks that the load clears old channel flags.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(+AP_INIState.bCHMP_CB[i], c.ch[i]) << "channel " << i;
  }
}

TEST_F(LoadPathTest, DisplayKeys) {
  struct Case {
    const char* key;
    const char* value;  // nullptr: the key is absent
    std::string expected;
    // A pointer to the member that the row checks, so one loop can serve all the display strings.
    std::string settings::DisplaySettings::*field;
  };
  using D = settings::DisplaySettings;
  // An absent key and an empty one are different cases. Without LogPath the log folder of the
  // program is used, while an empty LogPath stays empty; an absent colour gives a name and an
  // empty one a number as text.
  const Case cases[] = {
      {"LogPath", "D:\\logs", "D:\\logs", &D::sLogPath},
      {"LogPath", "Log", "Log", &D::sLogPath},
      {"LogPath", nullptr, (folder() / "log").string() + "/", &D::sLogPath},
      {"LogPath", "", "", &D::sLogPath},
      {"BackGroundColor", "", "-16777211", &D::sBackGroundColor},
      {"BackGroundColor", nullptr, "clWindow", &D::sBackGroundColor},
      {"BackGroundColor", "clRed", "clRed", &D::sBackGroundColor},
      {"BackGroundTextColor", "", "-16777208", &D::sBackGroundTextColor},
      {"BackGroundTextColor", nullptr, "clWindowText", &D::sBackGroundTextColor},
      {"CustomTitle", nullptr, "N/A", &D::sCustomTitle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + (c.value ? c.value : "(absent)"));
    TIniFile ini(Zarodu());
    // nullptr removes the key and "" writes it with an empty value. The file is not restored
    // between rows, which does no harm as each row sets its own key again before loading.
    if (c.value) {
      ASSERT_TRUE(ini.WriteString("Setting", c.key, c.value));
    }
    else ini.DeleteKey("Setting", c.key);
    ASSERT_TRUE(ini.UpdateFile());
    ScriptedDialogs dialogs;
    const settings::LoadSettingsResult result = Load();
    ASSERT_TRUE(result) << result.message;
    EXPECT_EQ(result.display.*c.field, c.expected);
  }
}

TEST_F(LoadPathTest, BarcodeInputAsksForTheCapsLockReset) {
  for (const char* enBarCode : {"0", "1"}) {
    SetKey("Setting", "EnBarCode", enBarCode);
    host.calls.clear();
    ScriptedDialogs dialogs;
    ASSERT_TRUE(Load());
    // The reset has to be the very last step, after the window refresh, and must not be last when
    // EnBarCode is 0.
    EXPECT_EQ(host.calls.back() == "caps", enBarCode[0] == '1') << enBarCode;
  }
}

}  // namespace
