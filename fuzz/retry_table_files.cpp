// Reads arbitrary bytes as the earlier edition's read-retry table file of a
// part chosen from the input. Besides memory errors it checks what the page
// relies on: a good choice carries counts that fit their bytes, and a failed
// one names why.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/Scratch.h"
#include "tables/RetryTables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kCodes[] = {"B17A", "BIC2", "BIC3", "SKV4", "N18A", "B16A"};
  FuzzedDataProvider in(data, size);
  RetryInputs inputs;
  inputs.flashVendor = in.ConsumeIntegralInRange<uint8_t>(0, 7);
  inputs.flashUniName = std::string(kCodes[in.ConsumeIntegralInRange<size_t>(0, 5)]) + in.ConsumeRandomLengthString(4);
  inputs.opCmdType = in.ConsumeIntegral<uint8_t>();
  inputs.tmcClock = 200;
  inputs.eTLC = in.ConsumeBool();
  inputs.pureMLC = in.ConsumeBool();
  inputs.retryType = in.ConsumeIntegralInRange<uint8_t>(0, 3);
  inputs.tableIndex = in.ConsumeIntegralInRange<uint8_t>(0, 6);
  inputs.fullIncludesEasy = in.ConsumeBool();
  inputs.counts = {in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>()};
  const std::string bytes = in.ConsumeRemainingBytesAsString();

  static const std::filesystem::path folder = fuzzsupport::ScratchFolder("retry");
  inputs.programFolder = folder;
  std::error_code ec;
  std::filesystem::remove_all(folder / "BIN", ec);
  // Every name the choice may build for this part holds the input.
  std::vector<uint8_t> probe(kRetryTableBytes);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const RetryChoice choice = SelectRetryTable(probe, inputs);
    if (choice.ok || choice.tablePath.empty() || std::filesystem::exists(choice.tablePath, ec)) break;
    fuzzsupport::WriteBytes(choice.tablePath, bytes);
  }
  std::vector<uint8_t> table(kRetryTableBytes + 16, 0x5C);
  const RetryChoice choice = SelectRetryTable(std::span<uint8_t>(table.data(), kRetryTableBytes), inputs);
  for (size_t i = kRetryTableBytes; i < table.size(); ++i) fuzzsupport::Check(table[i] == 0x5C);
  if (choice.ok) fuzzsupport::Check(choice.counts.tlc >= 0 && choice.counts.tlc <= 255 && choice.counts.slc <= 255);
  else fuzzsupport::Check(choice.notice.has_value());
  return 0;
}
