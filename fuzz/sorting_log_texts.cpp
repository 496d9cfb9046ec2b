// Reads arbitrary bytes as a whole-info page and a serial number and makes
// the texts a read-out builds of them: the memo's settings echo, a die's
// sorting-log head and the drive's report folder name. Besides memory errors
// it checks that the echo has its fixed line count, the head ends with its
// rule line, and the folder name stays one plain folder level.
#include <cstdint>
#include <string>
#include <vector>

#include "results/SortingLogTexts.h"
#include "results/SortingReportTree.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr size_t kWholeInfoBytes = 4704;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool earlier = data[0] & 1;
  const uint8_t nandType = data[0] >> 1 & 3;
  const size_t serialBytes = std::min<size_t>(data[1] % 49, size - 2);
  const std::string serial(reinterpret_cast<const char*>(data + 2), serialBytes);
  std::vector<uint8_t> page(data + 2 + serialBytes, data + size);
  page.resize(kWholeInfoBytes, 0);

  const auto echo = results::SettingsEchoLines(page, nandType, earlier);
  Check(echo.size() == (earlier ? 32u : 36u));
  const auto head = results::MakeDieLogHead(page, static_cast<uint16_t>(size), data[0] & 0x10, nandType, earlier);
  const std::string rule = std::string(55, '-') + "\r\n";
  Check(head.text.size() > rule.size() && head.text.compare(head.text.size() - rule.size(), rule.size(), rule) == 0);

  results::DriveFolderName name;
  name.serial = serial;
  name.withNandIndex = data[0] & 0x20;
  name.nandIndex = {serial, "", serial, "."};
  const std::string folder = results::PerDriveFolderName(name);
  Check(folder.find('/') == std::string::npos && folder.find('\0') == std::string::npos);
  Check(folder != "." && folder != "..");
  return 0;
}
