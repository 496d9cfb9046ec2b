// Reads arbitrary bytes as a flash setting file, and as one part line token
// by token. Besides memory errors it checks what callers rely on: a refused
// file leaves the list in memory as it was, a read list is consistent with
// its counts and vendor boundaries, its texts are terminated, and every part
// of it can be looked up by name and applied or refused without a crash.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DialogService.h"
#include "run/production/ExecuteThread.h"
#include "settings/ApIniState.h"
#include "settings/FlashList.h"
#include "settings/FlashPart.h"
#include "settings/FlashToken.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

std::vector<uint8_t> ListBytes() {
  const auto* p = reinterpret_cast<const uint8_t*>(AP_FlashInfo);
  return {p, p + sizeof AP_FlashInfo};
}

void ScanTokens(const std::string& line) {
  const char* pos = line.c_str();
  for (int i = 0; i < 64; ++i) {
    char token[kFlashTokenSize];
    int32_t count = 0;
    const int found = GetNextToken(pos, token, count);
    Check(count >= 0 && static_cast<size_t>(count) <= std::strlen(pos));
    if (found) Check(std::strlen(token) > 0 && std::strlen(token) < kFlashTokenSize);
    if (!found) break;
    pos += count;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ScanTokens(text);
  // A part's GPIO text as the earlier edition's worker reads its value.
  if (const auto gpio = PartGpioValue(text)) Check(text.find_first_of("0123456789") != std::string::npos);

  const std::vector<uint8_t> before = ListBytes();
  const int32_t partsBefore = FlashPartCount;
  int32_t vendors = -1, parts = -1;
  std::string error;
  const int ok = ReadFlashListText(text, vendors, parts, &error);
  Check(vendors == FlashVendorCount && parts == FlashPartCount);
  if (!ok) {
    Check(!error.empty());
    Check(ListBytes() == before && FlashPartCount == partsBefore);
    return 0;
  }
  Check(vendors >= 1 && vendors <= kMaxFlashVendors && parts >= 0 && parts <= kMaxFlashParts);
  Check(VendorEndIndex[0] == 0 && VendorEndIndex[vendors] == parts);
  for (int j = 0; j < vendors; ++j) {
    Check(VendorEndIndex[j] <= VendorEndIndex[j + 1]);
    Check(std::memchr(FlashVendorName[j], 0, kFlashVendorNameSize) != nullptr);
  }
  for (int i = 0; i < parts; ++i) {
    const AP_FlashInfo_t& e = AP_FlashInfo[i];
    Check(std::memchr(e.sUniName, 0, sizeof e.sUniName) && std::memchr(e.sFullName, 0, sizeof e.sFullName) &&
          std::memchr(e.GPIO, 0, sizeof e.GPIO));
    const int found = FindFlashIndexByName(FlashUniNameOf(e));
    Check(found >= 0 && found <= i);
  }
  for (int i = 0; i < parts && i < 4; ++i) {
    std::memset(&AP_INIState, 0, sizeof AP_INIState);
    const FlashPartResult applied = GetGlobalParameter(static_cast<uint16_t>(i), AP_INIState);
    (void)PartGpioValue(std::string_view(AP_FlashInfo[i].GPIO, strnlen(AP_FlashInfo[i].GPIO, sizeof AP_FlashInfo[i].GPIO)));
    Check(applied.ok == (AP_FlashInfo[i].ucDiePerCE != 0 && AP_FlashInfo[i].wBlocks >= AP_FlashInfo[i].ucDiePerCE &&
                         AP_FlashInfo[i].wPagesNum != 0));
  }
  Check(!GetGlobalParameter(static_cast<uint16_t>(parts), AP_INIState).ok);
  return 0;
}
