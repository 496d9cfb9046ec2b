// Reads arbitrary bytes as a flash setting file, and as one part line token
// by token. Besides memory errors it checks what callers rely on: a refused
// file leaves the list in memory as it was, a read list is consistent with
// its counts and vendor boundaries, its texts are terminated, and every part
// of it can be looked up by name and applied or refused without a crash.
// And a list laid out here from the input (vendors, their parts, each of a
// part's 25 fields written in decimal or in hexadecimal with each prefix,
// blanks or tabs between them) reads back as exactly what was put in, byte
// for byte, or is refused exactly when a line passes 255 characters.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// A run of ASCII letters and digits of 1 to `most` characters.
std::string Word(FuzzedDataProvider& in, size_t most) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string word(in.ConsumeIntegralInRange<size_t>(1, most), 'A');
  for (char& c : word) c = kChars[in.ConsumeIntegralInRange<size_t>(0, sizeof kChars - 2)];
  return word;
}

// Where each field of a part line lies in an entry, and how many bytes of it.
struct Place {
  size_t offset, width;
};
const Place kPlaces[kFlashLineFields] = {
    {offsetof(AP_FlashInfo_t, sUniName), 32},       {offsetof(AP_FlashInfo_t, sFullName), 32},
    {offsetof(AP_FlashInfo_t, bFlashVendor), 1},    {offsetof(AP_FlashInfo_t, bCellType), 1},
    {offsetof(AP_FlashInfo_t, wCENum), 2},          {offsetof(AP_FlashInfo_t, wBlocks), 2},
    {offsetof(AP_FlashInfo_t, wPagesNum), 2},       {offsetof(AP_FlashInfo_t, wPageSize), 2},
    {offsetof(AP_FlashInfo_t, ucDiePerCE), 1},      {offsetof(AP_FlashInfo_t, bLDPCRate), 1},
    {offsetof(AP_FlashInfo_t, abFlashID), 1},       {offsetof(AP_FlashInfo_t, abFlashID) + 1, 1},
    {offsetof(AP_FlashInfo_t, abFlashID) + 2, 1},   {offsetof(AP_FlashInfo_t, abFlashID) + 3, 1},
    {offsetof(AP_FlashInfo_t, abFlashID) + 4, 1},   {offsetof(AP_FlashInfo_t, abFlashID) + 5, 3},
    {offsetof(AP_FlashInfo_t, wExtendBlock), 2},    {offsetof(AP_FlashInfo_t, wDieOffset), 2},
    {offsetof(AP_FlashInfo_t, bPageLayout), 1},     {offsetof(AP_FlashInfo_t, bNandType), 1},
    {offsetof(AP_FlashInfo_t, wPlanes), 2},         {offsetof(AP_FlashInfo_t, dwPECycle), 4},
    {offsetof(AP_FlashInfo_t, bOPCmdType), 1},      {offsetof(AP_FlashInfo_t, bFlashParam), 1},
    {offsetof(AP_FlashInfo_t, GPIO), 38}};

// One part line from the input, and the entry it must read as.
std::string PartLine(FuzzedDataProvider& in, AP_FlashInfo_t& entry) {
  std::memset(&entry, 0, sizeof entry);
  auto* bytes = reinterpret_cast<uint8_t*>(&entry);
  std::string line;
  for (int f = 0; f < kFlashLineFields; ++f) {
    if (f) line += in.ConsumeBool() ? "\t" : std::string(in.ConsumeIntegralInRange(1, 3), ' ');
    const Place place = kPlaces[f];
    if (f == 0 || f == 1 || f == kFlashLineFields - 1) {
      const std::string word = Word(in, place.width + 4);
      line += word;
      std::memcpy(bytes + place.offset, word.data(), std::min(word.size(), place.width - 1));
      continue;
    }
    const uint32_t value = in.ConsumeIntegral<uint32_t>();
    char text[16];
    static const char* const kHex[] = {"0x%X", "0X%x", "x%X", "X%x"};
    if (value <= 0x7FFFFFFF && in.ConsumeBool()) std::snprintf(text, sizeof text, "%u", value);
    else std::snprintf(text, sizeof text, kHex[in.ConsumeIntegralInRange(0, 3)], value);
    line += text;
    for (size_t i = 0; i < place.width; ++i) bytes[place.offset + i] = uint8_t(value >> (8 * i));
  }
  return line;
}

void LaidOutList(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string version = Word(in, 12);
  const int vendors = in.ConsumeIntegralInRange(1, 3);
  std::vector<std::string> names;
  std::vector<AP_FlashInfo_t> entries;
  std::vector<int> ends{0};
  std::string text = "[Version]\r\nFlashIniVer=" + version + "\r\n[Vendor]\r\n", sections;
  bool tooLong = false;
  for (int j = 0; j < vendors; ++j) {
    names.push_back(Word(in, 24) + char('0' + j));  // the digit keeps names apart and off "No"
    char key[16];
    std::snprintf(key, sizeof key, "Name%02d=", j);
    text += key + names.back() + "\r\n";
    sections += "[" + names.back() + "]\r\n";
    const int parts = in.ConsumeIntegralInRange(0, 3);
    for (int k = 0; k < parts; ++k) {
      entries.emplace_back();
      const std::string line = PartLine(in, entries.back());
      tooLong = tooLong || line.size() > kFlashLineMax;
      std::snprintf(key, sizeof key, "Name%03d=", k);
      sections += key + line + "\r\n";
    }
    ends.push_back(int(entries.size()));
  }
  int32_t vendorCount = -1, partCount = -1;
  const int ok = ReadFlashListText(text + sections, vendorCount, partCount);
  Check(ok == (tooLong ? 0 : 1));
  if (!ok) return;
  Check(vendorCount == vendors && FlashVendorCount == vendors && partCount == int(entries.size()) &&
        FlashPartCount == partCount && sFlashIniVer == version);
  for (int j = 0; j < vendors; ++j) {
    Check(VendorEndIndex[j + 1] == ends[size_t(j) + 1]);
    Check(std::string(FlashVendorName[j]) == names[size_t(j)].substr(0, kFlashVendorNameSize - 1));
  }
  for (size_t i = 0; i < entries.size(); ++i) Check(std::memcmp(&AP_FlashInfo[i], &entries[i], sizeof entries[i]) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ScanTokens(text);
  // A part's GPIO text as the earlier edition's worker reads its value.
  if (const auto gpio = PartGpioValue(text)) Check(text.find_first_of("0123456789") != std::string::npos);

  const std::vector<uint8_t> before = ListBytes();
  const int32_t partsBefore = FlashPartCount, vendorsBefore = FlashVendorCount;
  int32_t vendors = -1, parts = -1;
  std::string error;
  const int ok = ReadFlashListText(text, vendors, parts, &error);
  if (!ok) {
    Check(vendors == vendorsBefore && parts == partsBefore);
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
  LaidOutList(data, size);
  return 0;
}
