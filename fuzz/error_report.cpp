// A port's failure report over any log slot, code, sub-code and part
// geometry, with the bad-block and power tables filled from the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "run/engineering/ErrorReport.h"

namespace {

// The codes with reports of their own, and one past the test-item table.
constexpr int32_t kCodes[] = {1, 3, 4, 6, 8, 9, 10, 12, 13, 42, 46, 49, 98, 104, 47};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  const int port = data[8] & 127;
  const int32_t code = kCodes[data[0] % std::size(kCodes)];
  const int32_t subCode = data[1];
  ErrorReportGeometry geometry{data[2] & 15, data[3] & 31, data[4] & 7, data[5] & 15, data[6]};
  ErrorReportTables tables;
  tables.enPartialGood = data[7] & 1;
  tables.inheritFw = data[7] & 2;
  tables.eraseSearch = data[7] & 4;
  tables.earlierEdition = data[7] & 8;
  tables.perPlaneBad = data[7] >> 4;
  data += 9;
  size -= 9;
  ItemLog log{};
  const size_t logBytes = std::min(size, log.size());
  std::memcpy(log.data(), data, logBytes);
  data += logBytes;
  size -= logBytes;
  std::memcpy(tables.badInfo, data, std::min(size, sizeof tables.badInfo));
  ErrorReportPortValues values;
  values.rwTestStep = static_cast<uint8_t>(size);
  BuildErrorReport(code, subCode, log, port, geometry, tables, values);
  return 0;
}
