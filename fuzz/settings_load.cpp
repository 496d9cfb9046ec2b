// The whole settings load as start-up and Load INI run it, over a program
// folder the input makes: the tool settings file, the flash list it names,
// DAT\mem.ini, the PARA file it names (and Para_NULL.ini), TMC.ini and
// Dram.ini, each there, missing or a folder in its place; then a writer of
// the settings file other than its save (the INI editor's) over it. The
// input's first three bytes say which files are missing, which one is a
// folder and what the editor writes; the rest holds the files' texts
// separated by 0x1E. Besides memory errors it checks what the window relies
// on:
// - a load either succeeds or names its failure, and the window hears of
//   the failure in an error box with that text;
// - only a load that succeeded moves the settings path and fills the
//   window's controls; after one that failed, a save is refused and leaves
//   the file as it was;
// - a load that succeeded saves a file that loads again;
// - the editor's write leaves the file as it was when refused, and
//   otherwise writes its text, the old one kept as the backup.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz/support/Scratch.h"
#include "platform/AtomicFile.h"
#include "platform/DebugOutput.h"
#include "platform/ProgramFolder.h"
#include "settings/CounterLine.h"
#include "settings/IniEngine.h"
#include "settings/LoadPath.h"
#include "settings/ToolSettings.h"

namespace {

namespace fs = std::filesystem;
using fuzzsupport::Check;

// What the window was told, in order.
class Host final : public settings::LoadPathHost {
 public:
  std::vector<std::string> steps;
  std::vector<platform::Notice> notices;
  void ShowSettingsFile(const fs::path&) override { steps.push_back("file"); }
  void ShowCrc32Text(const std::string&) override { steps.push_back("crc"); }
  void LockButtonClick() override { steps.push_back("lock"); }
  void ShowParaFile(const std::string&) override { steps.push_back("para"); }
  void UpdateStruct2UI() override { steps.push_back("controls"); }
  void ShowNotice(const platform::Notice& notice) override {
    steps.push_back("notice");
    notices.push_back(notice);
  }
};

const fs::path& Folder() {
  static const fs::path folder = [] {
    const fs::path f = fuzzsupport::ScratchFolder("settings-load");
    platform::SetProgramFolder(f);
    platform::SetDebugOutputSink([](std::string_view) {});
    return f;
  }();
  return folder;
}

std::string BytesOf(const fs::path& path) {
  std::string bytes;
  (void)platform::ReadWholeFile(path, bytes);
  return bytes;
}

void EmptyFolder(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove_all(entry.path(), ec);
}

// A name the settings file gives a companion file, where it is a plain
// name in its folder (others are not made: the load refuses them or finds
// nothing).
std::optional<std::string> PlainName(const std::string& settings, const char* section, const char* key) {
  std::optional<std::string> name = IniValueInText(settings, section, key);
  if (!name || name->empty() || name->size() > 64 || *name == "." || *name == "..") return std::nullopt;
  if (name->find_first_of("/\\") != std::string::npos || name->find('\0') != std::string::npos) return std::nullopt;
  return name;
}

enum File : size_t { kSettings, kFlash, kMem, kPara, kTmc, kDram, kFiles };

// Each file where it goes: not made when `missing` says so, a folder in
// place of the one `folder` names.
void MakeFolder(const std::vector<std::string>& texts, uint8_t missing, uint8_t folder) {
  const fs::path& root = Folder();
  const std::string& settings = texts[kSettings];
  std::vector<std::vector<fs::path>> places(kFiles);
  places[kSettings] = {root / "ZARODU.ini"};
  if (auto name = PlainName(settings, "FlashSetting", "ExtFlashFile")) places[kFlash] = {root / *name};
  places[kMem] = {root / "DAT" / "mem.ini"};
  places[kPara] = {root / "PARA" / "Para_NULL.ini"};
  if (auto name = PlainName(settings, "DeviceSetting", "ExtParaFile")) places[kPara].push_back(root / "PARA" / *name);
  places[kTmc] = {root / "TMC.ini"};
  places[kDram] = {root / "Dram.ini"};
  std::error_code ec;
  for (size_t i = 0; i < kFiles; ++i) {
    if ((missing >> i) & 1) continue;
    for (const fs::path& place : places[i]) {
      if (i == folder) {
        fs::create_directories(place, ec);
        continue;
      }
      fuzzsupport::WriteBytes(place, texts[i]);
    }
  }
}

// The files' texts, then what the editor writes: the rest.
std::vector<std::string> Split(std::string_view bytes) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (parts.size() < kFiles) {
    const size_t end = std::min(bytes.find('\x1e', at), bytes.size());
    parts.emplace_back(bytes.substr(at, end - at));
    at = std::min(end + 1, bytes.size());
  }
  parts.emplace_back(bytes.substr(at));
  return parts;
}

// The load's verdict and what the window was told agree.
settings::LoadSettingsResult CheckedLoad(const fs::path& before) {
  Host host;
  IniFilePath = before;
  const settings::LoadSettingsResult loaded = settings::LoadSettings("ZARODU.ini", host);
  Check(!host.steps.empty() && host.steps.front() == "file");
  const bool controls = !host.steps.empty() && host.steps.back() == "controls";
  if (loaded.ok) {
    Check(loaded.message.empty());
    Check(IniFilePath == Folder() / "ZARODU.ini");
    Check(controls && loaded.displayRead && !loaded.display.sLogPath.empty());
    Check(!SettingsLoadIncomplete());
  } else {
    Check(!loaded.message.empty());
    Check(IniFilePath == before);
    Check(!controls);
    Check(!host.notices.empty() && host.notices.back().kind == platform::MessageKind::Error &&
          host.notices.back().text == loaded.message);
  }
  for (const platform::Notice& notice : host.notices) Check(!notice.text.empty());
  return loaded;
}

void EditorWrites(const std::string& text, bool refuse) {
  const fs::path file = Folder() / "ZARODU.ini";
  const std::string before = BytesOf(file);
  std::error_code ec;
  const bool wasFile = fs::is_regular_file(file, ec);
  fs::path backup = file;
  backup += ".bak";
  const SettingsResult written = RewriteSettingsFile("ZARODU.ini", [&](const fs::path&, std::string& refusal)
                                                                       -> std::optional<std::string> {
    if (!refuse) return text;
    refusal = "refused";
    return std::nullopt;
  });
  if (!written) {
    Check(!written.message.empty());
    Check(BytesOf(file) == before);
    return;
  }
  Check(!refuse);
  // The line's keys are the file's own: a text that names none over a file
  // of none is written as it stands.
  const auto namesLine = [](const std::string& t) {
    return t.find(settings::kLineIdKey) != std::string::npos || t.find(settings::kLineFileKey) != std::string::npos;
  };
  if (!namesLine(text) && !namesLine(before)) Check(BytesOf(file) == text);
  if (wasFile) Check(BytesOf(backup) == before);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& root = Folder();
  if (size < 3) return 0;
  EmptyFolder(root);
  struct Forget {
    ~Forget() {
      ForgetSettingsLoad();
      IniResetAll();
    }
  } forget;
  const uint8_t missing = data[0], folder = data[1], editor = data[2];
  const std::vector<std::string> texts = Split(std::string_view(reinterpret_cast<const char*>(data + 3), size - 3));
  MakeFolder(texts, missing, folder);
  const fs::path earlier = root / "earlier.ini";
  const settings::LoadSettingsResult loaded = CheckedLoad(earlier);
  const fs::path file = root / "ZARODU.ini";
  const std::string bytes = BytesOf(file);
  const SettingsResult saved = SaveINIToFile(file.string());
  if (!loaded.ok) {
    Check(!saved.ok);
    Check(BytesOf(file) == bytes);
  } else if (saved.ok) {
    Check(CheckedLoad(earlier).ok);
  }
  if (editor & 1) EditorWrites(texts[kFiles], (editor & 2) != 0);
  return 0;
}
