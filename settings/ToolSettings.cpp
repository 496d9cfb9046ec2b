#include "settings/ToolSettings.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <utility>

#include "base/Logger.h"
#include "base/ReportText.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "settings/IniEngine.h"
#include "settings/SectionIo.h"
#include "settings/SerialCounters.h"

using settings::Section;

namespace {

enum class LoadState { NothingLoaded, Complete, Incomplete };
LoadState gLoadState = LoadState::NothingLoaded;

// A loaded file that the next save would change beyond its values (it was
// mended with defaults): its bytes as read, until they are kept beside it.
struct MendedFile {
  std::filesystem::path path;
  std::string bytes;
};
std::optional<MendedFile> gMendedFile;

SettingsResult Failed(std::string message) {
  MptDbgPrint("%s\n", message.c_str());
  return {false, std::move(message)};
}

SettingsResult FromSection(const settings::SectionResult& result) {
  if (result) return {};
  return {false, result.message};
}

// The refusal, with the reason when the words alone do not give it.
std::string LoadRefusal(IniLoadResult loaded, const std::string& file, const std::string& why) {
  const std::string path = platform::Quoted(file);
  switch (loaded) {
    case IniLoadResult::TooLong: return "Read Ini: " + path + " is too long (" + why + "); settings not loaded";
    case IniLoadResult::NoSection: return "Read Ini: " + path + " is empty or has no [Setting] section; settings not loaded";
    case IniLoadResult::ByteOrderMark:
      return "Read Ini: " + path +
             " begins with a UTF-8 byte-order mark, which hides its first section; settings not loaded. Save it "
             "again without the mark (in a text editor, the encoding \"UTF-8\" rather than \"UTF-8 with BOM\"), "
             "or remove its first three bytes (EF BB BF).";
    default: return "Read Ini: " + path + " cannot be read (" + why + "); settings not loaded";
  }
}

SettingsResult ReadSections(settings::LoadFindings& findings) {
  for (Section section : settings::kAllSections) {
    if (SettingsResult stopped = FromSection(settings::ReadSection(section, &findings)); !stopped) {
      return Failed("Read Ini stopped at " + stopped.message + "; the sections after it were not read");
    }
  }
  return {};
}

bool IsSameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec);
}

// A copy kept beside `file` ("<name>.<date>-<time>[-n].orig") that holds
// exactly `bytes`, or nothing. Copies of other bytes, and anything that
// can't be read, don't count.
std::filesystem::path FindKeptCopy(const std::filesystem::path& file, std::string_view bytes) {
  const std::string prefix = file.filename().string() + ".";
  std::vector<std::filesystem::path> copies;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(file.parent_path().empty() ? "." : file.parent_path(), ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > prefix.size() + 5 && name.starts_with(prefix) && name.ends_with(".orig") &&
        it->is_regular_file(ec) && it->file_size(ec) == bytes.size())
      copies.push_back(it->path());
  }
  std::sort(copies.begin(), copies.end());
  for (const std::filesystem::path& copy : copies) {
    std::string kept;
    if (platform::ReadWholeFile(copy, kept) == platform::ReadStatus::Ok && kept == bytes) return copy;
  }
  return {};
}

// Before a save over the mended file changes it, its bytes as read go to a
// name of their own (unless a copy of those very bytes is there already); a
// save that can't keep them does not happen.
SettingsResult KeepMendedFileBefore(const std::filesystem::path& target, const std::string& newBytes) {
  if (!gMendedFile || !IsSameFile(target, gMendedFile->path) || newBytes == gMendedFile->bytes) return {};
  if (const std::filesystem::path kept = FindKeptCopy(target, gMendedFile->bytes); !kept.empty()) {
    MptDbgPrint("The settings file as it was read is already kept as %s\n", kept.string().c_str());
    gMendedFile.reset();
    return {};
  }
  std::filesystem::path copy;
  const platform::WriteResult kept = platform::KeepOriginalCopy(target, gMendedFile->bytes, &copy);
  if (!kept) {
    return Failed("Save Ini refused: the file as it was read could not be kept (" + kept.error + "), so " +
                  platform::Quoted(target) + " was left as it was");
  }
  MptDbgPrint("The settings file as it was read is kept as %s\n", copy.string().c_str());
  gMendedFile.reset();
  return {};
}

void LogMissing(const settings::LoadFindings& findings) {
  for (const auto* list : {&findings.missingSections, &findings.missingKeys})
    for (const std::string& entry : *list) MptDbgPrint("Read Ini: %s is missing; its defaults are used\n", entry.c_str());
  for (const std::string& entry : findings.emptySections)
    MptDbgPrint("Read Ini: %s holds none of its keys; their defaults are used\n", entry.c_str());
}

std::string Listed(const std::vector<std::string>& entries, size_t shown) {
  std::string text;
  for (size_t i = 0; i < entries.size() && i < shown; ++i) text += (i ? ", " : "") + entries[i];
  if (entries.size() > shown) text += FormatText(" and %zu more", entries.size() - shown);
  return text;
}

// The counters are told apart: a default or a mended number there would
// hand out numbers that other stations hand out too.
std::string MadeUpCountersText(const std::vector<std::string>& counters) {
  if (counters.empty()) return {};
  std::string text = "Counters not read as written: ";
  for (size_t i = 0; i < counters.size(); ++i) text += (i ? "; " : "") + counters[i];
  return text +
         ".\nSTART hands out no number from such a counter until it is set on the Device Setting page or a settings "
         "file that holds a good one is loaded; until then no save writes it.\n";
}

}  // namespace

std::string MendedFileNotice(const std::filesystem::path& path, const settings::LoadFindings& findings) {
  // Enough names to see what happened; the log lists every one.
  constexpr size_t kShown = 12;
  std::string text = "The settings file " + platform::Quoted(path) + " is incomplete or holds values that do not fit their keys.\n";
  const std::pair<const char*, const std::vector<std::string>*> lists[] = {
      {"Missing sections", &findings.missingSections},
      {"Missing keys", &findings.missingKeys},
      {"Sections that hold none of their keys", &findings.emptySections},
      {"Not numbers", &findings.badNumbers},
      {"Outside their field's range", &findings.outOfRange},
  };
  bool defaults = false;
  for (const auto& [title, entries] : lists) {
    if (entries->empty()) continue;
    text += std::string(title) + ": " + Listed(*entries, kShown) + ".\n";
    defaults = true;
  }
  if (defaults) text += "Their defaults are used.\n";
  if (!findings.cutToField.empty())
    text += "Wider than their fields, which keep their low bits: " + Listed(findings.cutToField, kShown) + ".\n";
  if (!findings.withoutPrefix.empty())
    text += "Hexadecimal without \"0x\", which read as 0: " + Listed(findings.withoutPrefix, kShown) + ".\n";
  if (!findings.leadingNumber.empty())
    text += "Not plain numbers, which read as the number they begin with (0 when none): " +
            Listed(findings.leadingNumber, kShown) + ".\n";
  text += MadeUpCountersText(findings.madeUpCounters);

  std::vector<std::string> byHand = findings.emptySections;
  byHand.insert(byHand.end(), findings.byHand.begin(), findings.byHand.end());
  if (findings.SaveMends()) {
    text += byHand.empty() ? "The next save writes them into the file" : "The next save writes the others into the file";
    text += findings.keptCopy.empty()
                ? "; the file as it is now is kept first as " + path.filename().string() + ".<date>-<time>.orig.\n"
                : "; the file as it is now is already kept as " + findings.keptCopy.filename().string() + ".\n";
  }
  if (!byHand.empty()) {
    text += "No save writes " + Listed(byHand, kShown) +
            ": correct them in the file by hand; until then they are told at every start.\n";
  }
  return text;
}

bool SettingsLoadIncomplete() { return gLoadState != LoadState::Complete; }
void ForgetSettingsLoad() {
  gLoadState = LoadState::NothingLoaded;
  gMendedFile.reset();
}

ReadIniResult ReadIni(std::string_view path) {
  const std::string pathText(path);
  MptDbgPrint("Read Ini = %s \n", pathText.c_str());
  gLoadState = LoadState::Incomplete;
  ReadIniResult result;
  try {
    // An existing file without its [Setting] section (empty, or a copy cut
    // short) is no settings file: read as defaults, it would be saved back
    // over itself at quit.
    std::string why;
    const IniLoadResult loaded = IniLoadFile(std::filesystem::path(pathText), "Setting", &why);
    if (loaded != IniLoadResult::Loaded && loaded != IniLoadResult::Missing) {
      // The engine kept the earlier text; nothing is read, and the saves stay
      // refused so the file that failed to load is never written over.
      static_cast<SettingsResult&>(result) = Failed(LoadRefusal(loaded, pathText, why));
      return result;
    }
    result.fileMissing = loaded == IniLoadResult::Missing;
    gMendedFile.reset();
    if (!result.fileMissing) settings::FindMissingWrittenKeys(result.findings);
    SettingsResult sections = ReadSections(result.findings);
    if (!sections) {
      static_cast<SettingsResult&>(result) = sections;
      return result;
    }
    settings::FindKeysNoSaveRewrites(result.findings);
    settings::NoteLoadedCounters(result.findings, result.fileMissing);
    settings::NoteCountersTakenFrom(std::filesystem::path(pathText), !result.fileMissing,
                                    settings::LineKeysIn(IniToolFileBytes()));
    LogMissing(result.findings);
    // Only what a save would change needs the file kept as it was read: the
    // values no save rewrites stay in the file as they are.
    if (result.findings.SaveMends()) {
      gMendedFile = MendedFile{std::filesystem::path(pathText), std::string(IniToolFileBytes())};
      result.findings.keptCopy = FindKeptCopy(gMendedFile->path, gMendedFile->bytes);
    }
    gLoadState = LoadState::Complete;
  } catch (const std::exception& e) {
    static_cast<SettingsResult&>(result) = Failed(std::string("Read Ini failed: ") + e.what());
  } catch (...) {
    static_cast<SettingsResult&>(result) = Failed("Read Ini failed");
  }
  return result;
}

std::optional<std::string> ReadIniSizeRefusal(const std::filesystem::path& path) {
  const std::optional<std::string> why = IniToolFileSizeRefusal(path);
  if (!why) return std::nullopt;
  return LoadRefusal(IniLoadResult::TooLong, path.string(), *why);
}

namespace {

// The work copy with the line's keys as the save writes them.
SettingsResult PutLineKeys(const CounterSave& counters, const std::string& path, const char* what) {
  const std::optional<std::string> text = counters.WithLineKeys(IniTextOf(IniText::Work));
  if (text && IniSetWorkText(*text)) return {};
  return Failed(std::string(what) + " refused: the line's keys do not fit the settings text; " + platform::Quoted(path) +
                " was left as it was");
}

}  // namespace

namespace {

std::function<void(const std::string&)> gShowSaveNote;

// What a save could not keep of the file it replaced (its group), told
// once the file's lock is let go: no other station waits on the box.
SettingsResult ToldAfter(SettingsResult result, const std::string& note) {
  if (note.empty()) return result;
  MptDbgPrint("######### - %s", note.c_str());
  if (gShowSaveNote) gShowSaveNote(note);
  return result;
}

SettingsResult WriteIniHeld(std::string_view path, std::string& note) {
  const std::string pathText(path);
  if (gLoadState != LoadState::Complete) {
    return Failed("Save Ini refused: the settings were not completely loaded, so " + platform::Quoted(pathText) + " was left as it was");
  }
  try {
    // The file's lock for the whole save, and its counters as it holds them:
    // no other station saves between, and no save sets them back.
    CounterSave counters = CounterSave::Begin(std::filesystem::path(pathText));
    if (!counters.Result())
      return Failed("Save Ini refused: " + counters.Result().message + "; " + platform::Quoted(pathText) + " was left as it was");
    // One batch for every section: the text is read into lines and rebuilt
    // once per save. A refusal leaves what was set before it in the text, as
    // the batch's end commits it.
    IniSetBatch batch;
    for (Section section : settings::kAllSections) {
      if (SettingsResult stopped = FromSection(settings::WriteSection(section, batch)); !stopped) {
        return Failed("Save Ini refused: " + stopped.message + "; " + platform::Quoted(pathText) + " was left as it was");
      }
    }
    batch.Commit();
    if (SettingsResult lined = PutLineKeys(counters, pathText, "Save Ini"); !lined) return lined;
    if (SettingsResult kept = KeepMendedFileBefore(pathText, IniWorkDiskBytes()); !kept) return kept;
    const platform::WriteResult saved = IniSaveFile(std::filesystem::path(pathText), counters.File(), counters.InPlaceCheck());
    if (!saved) return Failed("Save Ini failed: " + saved.error);
    note = saved.note;
    if (std::optional<std::string> unkept = counters.Saved(IniTextOf(IniText::Work))) return Failed("Save Ini failed: " + *unkept);
  } catch (const std::exception& e) {
    return Failed(std::string("Save Ini failed: ") + e.what());
  } catch (...) {
    return Failed("Save Ini failed");
  }
  return {};
}

}  // namespace

void SetSaveNoteShower(std::function<void(const std::string& note)> show) { gShowSaveNote = std::move(show); }

SettingsResult WriteIni(std::string_view path) {
  std::string note;
  SettingsResult result = WriteIniHeld(path, note);
  return ToldAfter(std::move(result), note);
}

std::filesystem::path SettingsSavePath(std::string_view path) {
  return platform::ResolveStoredPath(platform::ProgramFolder(), path);
}

SettingsResult SaveINIToFile(std::string_view path) { return WriteIni(SettingsSavePath(path).string()); }

namespace {

SettingsResult WriteINIBufferHeld(std::string_view path, std::string& note) {
  const std::filesystem::path target = SettingsSavePath(path);
  // A whole text (a drive's preset) still waits for a station's save of the
  // counters and never splits a hard link. Its counters are not noted as
  // saved by this program: one below what START saved there refuses START.
  const CounterSave counters = CounterSave::Begin(target);
  if (!counters.Result())
    return Failed("Write Ini buffer refused: " + counters.Result().message + "; " + platform::Quoted(target) + " was left as it was");
  if (SettingsResult lined = PutLineKeys(counters, target.string(), "Write Ini buffer"); !lined) return lined;
  if (SettingsResult kept = KeepMendedFileBefore(target, IniWorkDiskBytes()); !kept) return kept;
  const platform::WriteResult saved = IniSaveFile(target, counters.File(), counters.InPlaceCheck());
  if (!saved) return Failed("Write Ini buffer failed: " + saved.error);
  note = saved.note;
  return {};
}

SettingsResult RewriteSettingsFileHeld(std::string_view path, const SettingsFileText& make, std::string& note) {
  const std::filesystem::path target = SettingsSavePath(path);
  const CounterSave counters = CounterSave::Begin(target);
  if (!counters.Result())
    return Failed("Refused: " + counters.Result().message + "; " + platform::Quoted(target) + " was left as it was");
  std::string refusal;
  std::optional<std::string> text = make(counters.File(), refusal);
  if (!text) return Failed(refusal);
  text = counters.WithLineKeys(*text);
  if (!text) return Failed("Refused: the line's keys do not fit the settings text; " + platform::Quoted(target) + " was left as it was");
  std::filesystem::path backup = target;
  backup += ".bak";
  const platform::WriteResult saved = platform::WriteResolvedFileKeepingBackup(
      target, counters.File(), std::span(reinterpret_cast<const uint8_t*>(text->data()), text->size()), backup,
      counters.InPlaceCheck());
  if (!saved) return Failed(saved.error);
  note = saved.note;
  MptDbgPrint("%s rewritten as a whole (its counters are not noted as saved by START)\n", counters.File().c_str());
  return {};
}

}  // namespace

SettingsResult WriteINIBuffer(std::string_view path) {
  std::string note;
  SettingsResult result = WriteINIBufferHeld(path, note);
  return ToldAfter(std::move(result), note);
}

SettingsResult RewriteSettingsFile(std::string_view path, const SettingsFileText& make) {
  std::string note;
  SettingsResult result = RewriteSettingsFileHeld(path, make, note);
  return ToldAfter(std::move(result), note);
}

#define PELTRIX_SECTION_ENTRIES(Name, section)                                                     \
  SettingsResult ReadIni##Name(std::string_view) { return FromSection(settings::ReadSection(section)); } \
  SettingsResult WriteIni##Name(std::string_view) { return FromSection(settings::WriteSection(section)); }

PELTRIX_SECTION_ENTRIES(Setting, Section::Setting)
PELTRIX_SECTION_ENTRIES(TestItems, Section::TestItems)
PELTRIX_SECTION_ENTRIES(DeviceSetting, Section::DeviceSetting)
PELTRIX_SECTION_ENTRIES(FlashSetting, Section::FlashSetting)
PELTRIX_SECTION_ENTRIES(FwSetting, Section::FwSetting)
PELTRIX_SECTION_ENTRIES(RDT, Section::RDT)
#undef PELTRIX_SECTION_ENTRIES

SettingsResult ReadIniRDSetting(std::string_view) { return FromSection(settings::ReadSection(Section::RDSetting)); }
