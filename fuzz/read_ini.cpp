// Loads arbitrary text as the tool settings file through every section
// reader and saves it over itself, as the program saves ZARODU.ini, and to a
// second file. Besides memory errors it checks what callers rely on: a load
// either completes or says why it stopped; a stopped load is never saved; a
// refused save leaves the file's bytes as they were; a completed load saves
// a text that loads completely again and saves to the same bytes; and a
// counter the load read as written reads back the same after the save over
// the file, and after the save to the second file, which writes the
// counters from the record as START's does, it is the record's text (its
// digits and its places) and the number the file held.
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/Logger.h"
#include "fuzz/support/Scratch.h"
#include "platform/DebugOutput.h"
#include "platform/ProgramFolder.h"
#include "settings/ApIniState.h"
#include "settings/IniEngine.h"
#include "settings/RecordView.h"
#include "settings/SerialCounters.h"
#include "settings/ToolSettings.h"

namespace {

namespace fs = std::filesystem;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr std::pair<settings::CounterId, const char*> kCounters[] = {{settings::CounterId::Serial, "SerialNum"},
                                                                     {settings::CounterId::Uid, "UID"}};

// The file's counters as the last load read them, where it read them as
// written (nothing for one it did not).
using ReadCounters = std::array<std::optional<std::string>, 2>;
ReadCounters CountersReadAsWritten() {
  ReadCounters texts;
  for (size_t k = 0; k < std::size(kCounters); ++k)
    if (!settings::OriginOf(kCounters[k].first).madeUp) texts[k] = IniGetValueText("DeviceSetting", kCounters[k].second);
  return texts;
}

// Each counter's text in the record as the load left it.
ReadCounters CountersInRecord() {
  const AP_INIState_t& record = ProcessSettingsRecord();
  return {std::string(record.SerialNum, strnlen(record.SerialNum, sizeof record.SerialNum)),
          std::string(record.UID, strnlen(record.UID, sizeof record.UID))};
}

std::string_view WithoutLeadingZeros(std::string_view text) {
  const size_t first = text.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// Nothing of an earlier input stays: its kept copies and backups would
// change what this input's saves do.
void EmptyFolder(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove_all(entry.path(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path folder = [] {
    const auto f = fuzzsupport::ScratchFolder("read-ini");
    platform::SetProgramFolder(f);
    platform::SetDebugOutputSink([](std::string_view) {});
    return f;
  }();
  const auto input = folder / "ZARODU.ini";
  const auto saved = folder / "saved.ini";
  EmptyFolder(folder);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream(input, std::ios::binary | std::ios::trunc) << bytes;

  // Every input starts from nothing loaded and leaves nothing allocated:
  // memory kept from one input to the next makes the fuzzer run each input
  // twice more to look for a leak.
  struct Forget {
    ~Forget() {
      ForgetSettingsLoad();
      IniResetAll();
    }
  } forget;
  std::memset(&AP_INIState, 0, sizeof AP_INIState);
  const ReadIniResult loaded = ReadIni(input.string());
  Check(loaded.ok == loaded.message.empty());
  const ReadCounters counters = CountersReadAsWritten();
  const ReadCounters inRecord = CountersInRecord();

  // The save over the loaded file itself.
  const SettingsResult inPlace = SaveINIToFile(input.string());
  if (!loaded.ok) Check(!inPlace.ok);
  if (!inPlace.ok) Check(ReadBytes(input) == bytes);

  const SettingsResult first = SaveINIToFile(saved.string());
  if (!loaded.ok) Check(!first.ok);
  if (!first.ok) {
    // Refused (incomplete load, or the written keys would not fit): nothing written.
    Check(!fs::exists(saved));
  } else {
    // The saved text holds the counters the load read as written, and is
    // complete and stable: loading it and saving again writes the same bytes.
    const std::string once = ReadBytes(saved);
    // A counter read as written is saved from the record as the load left
    // it, text and places: the same number the file held.
    for (size_t k = 0; k < counters.size(); ++k) {
      if (!counters[k]) continue;
      const std::optional<std::string> written = IniValueInText(once, "DeviceSetting", kCounters[k].second);
      Check(written && written == inRecord[k] && WithoutLeadingZeros(*written) == WithoutLeadingZeros(*counters[k]));
    }
    Check(ReadIni(saved.string()).ok);
    Check(SaveINIToFile(saved.string()).ok);
    Check(ReadBytes(saved) == once);
  }

  if (inPlace.ok) {
    // The file saved over itself loads completely, and its counters that
    // were read as written are there as they were.
    Check(ReadIni(input.string()).ok);
    const ReadCounters again = CountersReadAsWritten();
    for (size_t k = 0; k < counters.size(); ++k)
      if (counters[k]) Check(again[k] == counters[k]);
  }
  return 0;
}
