// A kept log slot from the drive: any count and any record bytes, reported
// for any port, with the part's geometry taken from the first bytes, in
// both forms of the report.
#include <cstddef>
#include <cstdint>
#include <string>

#include "QVLib/procedures/GdpErrorLog.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  AP_Flash.ucPlanes = data[0] & 7;
  AP_Flash.ucDiePerCE = data[1] & 3;
  AP_INIState.bEnPartialGood = data[2] & 1;
  const uint8_t port = data[3];
  std::string text;
  int code = -1;
  ParseGDPErrorLogSlot(data + 4, size - 4, port, text, &code);
  // The run's form, with the bad CH/CE list and its outputs.
  int32_t item = -1, count = -1, index = -1;
  AP_Flash.bMPChannel = data[0] >> 4;
  ParseGDPErrorLogSlot(data + 4, size - 4, port, text, &item, &count, &index);
  return 0;
}
