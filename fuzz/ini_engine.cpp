// Loads arbitrary bytes as every INI text, looks keys up and sets them (keys
// taken from the input and from the text itself), then saves and reloads.
// Besides memory errors it checks what callers rely on: a set that succeeds
// reads back, the work copy follows the tool text, the tool text stays
// within its bound with zeros behind it, and a save reloads unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>


#include "fuzz/support/Scratch.h"
#include "platform/DebugOutput.h"
#include "settings/IniEngine.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Scratch files of this process. Every save is flushed to disk: a
// memory-backed folder keeps runs fast.
std::filesystem::path ScratchFile(const char* name) {
  static const std::filesystem::path folder = fuzzsupport::ScratchFolder("ini");
  return folder / name;
}

// Section names and keys as the text itself spells them, so lookups and
// sets hit existing lines and not only missing ones.
std::vector<std::pair<std::string, std::string>> NamesIn(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> names;
  std::string section;
  size_t pos = 0;
  while (pos < text.size() && names.size() < 6) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
    } else if (const size_t eq = line.find('='); eq != std::string_view::npos) {
      names.emplace_back(section, line.substr(0, eq));
    }
  }
  return names;
}

void LookEverywhere(std::string_view section, std::string_view key, size_t fieldSize) {
  for (IniText which : {IniText::Tool, IniText::Work, IniText::Tmc, IniText::Mem, IniText::Para, IniText::Dram}) {
    IniSectionExists(section, which);
    IniGetInt(section, key, -1, which);
    IniGetHex(section, key, 0x1234, which);
    std::vector<char> field(fieldSize);  // exactly sized, so a write past it is caught
    const size_t n = IniGetString(section, key, "default", field.data(), field.size(), which);
    Check(n <= fieldSize);
  }
  IniGetInt64(section, key, 7);
}

void CheckToolText() {
  const std::string_view tool = IniTextOf(IniText::Tool);
  Check(tool.size() <= kIniToolTextLimit);
  Check(IniTextOf(IniText::Work) == tool);
  static std::array<uint8_t, kIniToolTextSize> page;
  IniCopyToolText(page);
  for (size_t i = tool.size(); i < page.size(); ++i) Check(page[i] == 0);
}

void SetAndReadBack(std::string_view section, std::string_view key, std::string_view value, int64_t number) {
  if (IniSetString(section, key, value)) {
    std::vector<char> field(value.size() + 1);
    Check(IniGetString(section, key, "", field.data(), field.size()) == value.size());
    Check(std::string_view(field.data(), value.size()) == value);
  }
  CheckToolText();
  if (IniSetInt(section, key, static_cast<int32_t>(number))) Check(IniGetInt(section, key, 0) == static_cast<int32_t>(number));
  if (IniSetInt64(section, key, static_cast<uint64_t>(number)))
    Check(IniGetInt64(section, key, 0) == static_cast<uint64_t>(number));
  CheckToolText();
}

// A saved work copy that fits the tool text loads back unchanged.
void SaveAndReload(const std::filesystem::path& path) {
  const std::string work(IniTextOf(IniText::Work));
  if (!IniSaveFile(path)) return;
  const IniLoadResult result = IniLoadFile(path);
  if (work.size() <= kIniToolTextLimit) {
    Check(result == IniLoadResult::Loaded);
    Check(IniTextOf(IniText::Tool) == work);
  } else {
    Check(result == IniLoadResult::TooLong);
  }
  CheckToolText();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path loaded = ScratchFile("loaded.ini"), saved = ScratchFile("saved.ini"),
                                     work = ScratchFile("work.ini");
  static const bool quiet = [] {
    platform::SetDebugOutputSink([](std::string_view) {});
    return true;
  }();
  (void)quiet;

  FuzzedDataProvider input(data, size);
  const std::string section = input.ConsumeRandomLengthString(100);
  const std::string key = input.ConsumeRandomLengthString(40);
  const std::string value = input.ConsumeRandomLengthString(300);
  const size_t fieldSize = input.ConsumeIntegralInRange<size_t>(0, 40);
  const int64_t number = input.ConsumeIntegral<int64_t>();
  const std::string text = input.ConsumeRemainingBytesAsString();

  IniResetAll();
  fuzzsupport::WriteBytes(loaded, text);
  IniLoadFile(loaded);
  CheckToolText();
  IniLoadTMCFile(loaded);
  IniLoadMemFile(loaded);
  IniLoadParaFile(loaded);
  IniLoadDramFile(loaded);

  const auto names = NamesIn(IniTextOf(IniText::Tool));
  LookEverywhere(section, key, fieldSize);
  for (const auto& [s, k] : names) LookEverywhere(s, k, fieldSize);

  SetAndReadBack(section, key, value, number);
  for (const auto& [s, k] : names) SetAndReadBack(s, k, value, number);
  SaveAndReload(saved);

  IniSetWorkText(text);
  SaveAndReload(work);

  std::error_code ignored;
  for (const auto* path : {&loaded, &saved, &work}) std::filesystem::remove(*path, ignored);
  return 0;
}
