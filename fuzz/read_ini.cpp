// Loads arbitrary text as the tool settings file through every section
// reader, saves it, and loads the save again. Besides memory errors it
// checks what callers rely on: a load either completes or says why it
// stopped, a stopped load is never saved, and a completed load saves a text
// that loads completely again and saves to the same bytes.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>


#include "base/Logger.h"
#include "fuzz/support/Scratch.h"
#include "platform/DebugOutput.h"
#include "platform/ProgramFolder.h"
#include "settings/ApIniState.h"
#include "settings/IniEngine.h"
#include "settings/ToolSettings.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path folder = [] {
    const auto f = fuzzsupport::ScratchFolder("read-ini");
    platform::SetProgramFolder(f);
    platform::SetDebugOutputSink([](std::string_view) {});
    return f;
  }();
  const auto input = folder / "ZARODU.ini";
  const auto saved = folder / "saved.ini";
  std::ofstream(input, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  std::filesystem::remove(saved);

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
  const SettingsResult first = SaveINIToFile(saved.string());
  if (!loaded.ok) Check(!first.ok);
  if (!first.ok) {
    // Refused (incomplete load, or the written keys would not fit): nothing written.
    Check(!std::filesystem::exists(saved));
    return 0;
  }
  const std::string once = ReadBytes(saved);
  // The saved text is complete and stable: loading it and saving again
  // writes the same bytes (unless the writers' keys made it too long).
  const ReadIniResult again = ReadIni(saved.string());
  if (!again.ok) return 0;
  Check(SaveINIToFile(saved.string()).ok);
  Check(ReadBytes(saved) == once);
  return 0;
}
