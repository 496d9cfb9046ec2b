// The yield counters' write (log/ORVSSD.log), as a copy of the program
// makes it when another copy on the folder wrote the file after this one
// read it: whatever the file held at the read and holds at the write, the
// counts written are what it holds at the write (a counter missing or no
// number from 0 to 4294967295 counts as 0) plus the runs booked here since
// the read, stopping at 4294967295; a file whose counters are bad at the
// write is kept byte for byte as one .orig first, and a good one never.
//
// Input: the runs booked (total, pass), the file at the read, the rest the
// file at the write; an empty text is no file. Then, with some more runs
// booked, a file at the write laid out with counters at the top's edge
// (4294967293 to 4294967298, as the runs booked pick them).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/support/Scratch.h"
#include "platform/AtomicFile.h"
#include "platform/DebugOutput.h"
#include "run/settings/LayoutFiles.h"
#include "settings/ApIniState.h"
#include "settings/ProfileIni.h"

namespace {

namespace fs = std::filesystem;
using fuzzsupport::Check;

const fs::path& Folder() {
  static const fs::path folder = [] {
    platform::SetDebugOutputSink([](std::string_view) {});
    return fuzzsupport::ScratchFolder("yield-counts");
  }();
  return folder;
}

void PutFile(const fs::path& file, const std::string& text) {
  std::error_code ec;
  fs::remove(file, ec);
  if (!text.empty()) fuzzsupport::WriteBytes(file, text);
}

std::string FileBytes(const fs::path& file) {
  std::string bytes;
  platform::ReadWholeFile(file, bytes, nullptr);
  return bytes;
}

std::vector<fs::path> KeptCopies() {
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(Folder()))
    if (entry.path().extension() == ".orig") kept.push_back(entry.path());
  return kept;
}

uint32_t UpToTop(uint32_t counter, uint32_t more) { return more > UINT32_MAX - counter ? UINT32_MAX : counter + more; }

// A counter as the file holds it: 1 to 10 decimal digits up to 4294967295.
std::optional<uint32_t> Counter(const TIniFile& ini, const char* key) {
  if (!ini.ValueExists("TestRecord", key)) return std::nullopt;
  const std::string text = ini.ReadString("TestRecord", key, "");
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const uint64_t value = std::stoull(text);
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// Writes the counters over `atWrite` with the runs added since the read.
void CheckWrite(const fs::path& file, const std::string& atWrite, uint32_t addedTotal, uint32_t addedPass) {
  for (const fs::path& copy : KeptCopies()) fs::remove(copy);
  PutFile(file, atWrite);
  const TIniFile before(file);
  const std::optional<uint32_t> total = Counter(before, "TotalTestCount"), pass = Counter(before, "NumberOfPass");
  const bool bad = !atWrite.empty() && (!total || !pass);
  Check(static_cast<bool>(WriteYieldCounters(file)));

  const uint32_t sumTotal = UpToTop(total.value_or(0), addedTotal), sumPass = UpToTop(pass.value_or(0), addedPass);
  const TIniFile after(file);
  Check(Counter(after, "TotalTestCount") == sumTotal && Counter(after, "NumberOfPass") == sumPass);
  Check(AP_INIState.totalCount == sumTotal && AP_INIState.passCount == sumPass);
  const std::vector<fs::path> kept = KeptCopies();
  Check(kept.size() == (bad ? 1u : 0u));
  if (bad) Check(FileBytes(kept.front()) == atWrite);
}

// Books `more` runs on a record that holds `counter`: the runs added.
uint32_t Book(uint32_t& counter, uint32_t more) {
  const uint32_t was = counter;
  counter = UpToTop(counter, more);
  return counter - was;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path file = Folder() / "ORVSSD.log";
  FuzzedDataProvider in(data, size);
  const uint32_t bookedTotal = in.ConsumeIntegral<uint32_t>(), bookedPass = in.ConsumeIntegral<uint32_t>();
  const std::string atRead = in.ConsumeRandomLengthString();
  const std::string atWrite = in.ConsumeRemainingBytesAsString();
  PutFile(file, atRead);
  ReadYieldCounters(file);
  uint32_t added = Book(AP_INIState.totalCount, bookedTotal), addedPass = Book(AP_INIState.passCount, bookedPass);
  CheckWrite(file, atWrite, added, addedPass);

  const std::string atTheTop = "[TestRecord]\r\nTotalTestCount=" + std::to_string(4294967293ull + bookedTotal % 6) +
                               "\r\nNumberOfPass=" + std::to_string(4294967293ull + bookedPass % 6) + "\r\n";
  added = Book(AP_INIState.totalCount, bookedTotal % 5);
  addedPass = Book(AP_INIState.passCount, bookedPass % 3);
  CheckWrite(file, atTheTop, added, addedPass);
  return 0;
}
