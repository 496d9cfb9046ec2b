/*
 * Loads the flash part list from an ini text into the global tables and offers lookups over them.
 * ReadFlashList first collects the vendor names, then reads each vendor's section line by line
 * through a token cursor, all into a private image. The globals are overwritten only when the
 * whole list is good, so a failed read leaves the earlier list in use and reports its counts. An
 * index into AP_FlashInfo found before a successful read may mean another part after it.
 */
#include "settings/FlashList.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "settings/FlashToken.h"
#include "settings/ProfileIni.h"

AP_FlashInfo_t AP_FlashInfo[kMaxFlashParts];
char FlashVendorName[kMaxFlashVendors][kFlashVendorNameSize];
// Vendor v owns the parts from VendorEndIndex[v] up to, not including, VendorEndIndex[v + 1]:
// vendors with 3 and 2 parts give 0, 3, 5. Entries past the last vendor stay 0.
int32_t VendorEndIndex[kMaxFlashVendors + 1];
int32_t FlashVendorCount = 0;
int32_t FlashPartCount = 0;
std::string sFlashIniVer;

namespace {

// Where each field of a part line goes. The sixth ID value also fills the
// two bytes behind it; every other number keeps to its field's width.
struct FieldPlace {
  bool text;
  size_t offset;
  size_t width;
};
// The order is that of the fields on the line; the position here plus one is the field number in
// an error text.
constexpr std::array<FieldPlace, kFlashLineFields> kFieldPlaces = {{
    {true, offsetof(AP_FlashInfo_t, sUniName), 32},
    {true, offsetof(AP_FlashInfo_t, sFullName), 32},
    {false, offsetof(AP_FlashInfo_t, bFlashVendor), 1},
    {false, offsetof(AP_FlashInfo_t, bCellType), 1},
    {false, offsetof(AP_FlashInfo_t, wCENum), 2},
    {false, offsetof(AP_FlashInfo_t, wBlocks), 2},
    {false, offsetof(AP_FlashInfo_t, wPagesNum), 2},
    {false, offsetof(AP_FlashInfo_t, wPageSize), 2},
    {false, offsetof(AP_FlashInfo_t, ucDiePerCE), 1},
    {false, offsetof(AP_FlashInfo_t, bLDPCRate), 1},
    {false, offsetof(AP_FlashInfo_t, abFlashID) + 0, 1},
    {false, offsetof(AP_FlashInfo_t, abFlashID) + 1, 1},
    {false, offsetof(AP_FlashInfo_t, abFlashID) + 2, 1},
    {false, offsetof(AP_FlashInfo_t, abFlashID) + 3, 1},
    {false, offsetof(AP_FlashInfo_t, abFlashID) + 4, 1},
    {false, offsetof(AP_FlashInfo_t, abFlashID) + 5, 3},
    {false, offsetof(AP_FlashInfo_t, wExtendBlock), 2},
    {false, offsetof(AP_FlashInfo_t, wDieOffset), 2},
    {false, offsetof(AP_FlashInfo_t, bPageLayout), 1},
    {false, offsetof(AP_FlashInfo_t, bNandType), 1},
    {false, offsetof(AP_FlashInfo_t, wPlanes), 2},
    {false, offsetof(AP_FlashInfo_t, dwPECycle), 4},
    {false, offsetof(AP_FlashInfo_t, bOPCmdType), 1},
    {false, offsetof(AP_FlashInfo_t, bFlashParam), 1},
    {true, offsetof(AP_FlashInfo_t, GPIO), 38},
}};

std::string IndexedKey(const char* format, int index) {
  char key[16];
  std::snprintf(key, sizeof key, format, index);
  return key;
}

// Reads one part line into `entry` (zeroed by the caller).
bool ReadPartLine(const std::string& line, AP_FlashInfo_t& entry, int& badField) {
  FlashLineCursor cursor{line.c_str()};
  auto* bytes = reinterpret_cast<uint8_t*>(&entry);
  for (int f = 0; f < kFlashLineFields; ++f) {
    const FieldPlace& place = kFieldPlaces[static_cast<size_t>(f)];
    const int found = place.text ? GetTextToken(cursor, reinterpret_cast<char*>(bytes + place.offset), place.width)
                                 : GetIntToken(cursor, bytes + place.offset, place.width);
    if (!found) {
      badField = f + 1;
      return false;
    }
  }
  return true;
}

// The list being read, committed only when the whole file is good.
struct FlashListImage {
  AP_FlashInfo_t parts[kMaxFlashParts]{};
  char vendors[kMaxFlashVendors][kFlashVendorNameSize]{};
  int32_t endIndex[kMaxFlashVendors + 1]{};
  int32_t vendorCount = 0;
  int32_t partCount = 0;
};

bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

bool ReadVendors(const TIniFile& ini, FlashListImage& image, std::vector<std::string>& sections, std::string* error) {
  for (int i = 0;; ++i) {
    const std::string name = ini.ReadString("Vendor", IndexedKey("Name%02d", i), "No");
    if (name == "No") break;
    // Reached only when one more name exists than the table holds, so a list of exactly the limit
    // passes. The number in the text is literal and must be kept in step with the constant.
    if (i == kMaxFlashVendors) return Fail(error, "the flash list names more than 50 vendors");
    // The section keeps the full name; the table holds what fits.
    sections.push_back(name);
    // The image starts zeroed and the last byte is left out, so a cut name still ends in NUL.
    std::strncpy(image.vendors[i], name.c_str(), kFlashVendorNameSize - 1);
    image.vendorCount = i + 1;
  }
  if (image.vendorCount == 0) return Fail(error, "the flash list names no vendor in [Vendor]");
  return true;
}

bool ReadParts(const TIniFile& ini, FlashListImage& image, const std::vector<std::string>& sections,
               std::string* error) {
  for (size_t j = 0; j < sections.size(); ++j) {
    for (int k = 0;; ++k) {
      const std::string key = IndexedKey("Name%03d", k);
      const std::string line = ini.ReadString(sections[j], key, "No");
      // The first unused number ends the section: with Name000, Name001 and Name003 the last is
      // not read. A stored value of "No" ends it too.
      if (line == "No") break;
      const std::string where = "[" + sections[j] + "] " + key;
      if (image.partCount == kMaxFlashParts) return Fail(error, "the flash list holds more than 500 parts at " + where);
      if (line.size() > kFlashLineMax) return Fail(error, where + " is longer than 255 characters");
      int badField = 0;
      if (!ReadPartLine(line, image.parts[image.partCount], badField))
        return Fail(error, where + ": field " + std::to_string(badField) + " is missing or not a number");
      ++image.partCount;
    }
    image.endIndex[j + 1] = image.partCount;
  }
  return true;
}

int ReadFlashList(const TIniFile& ini, int32_t& vendorCount, int32_t& partCount, std::string* error) {
  // make_unique zeroes the image, which ReadPartLine needs for the bytes it does not write.
  auto image = std::make_unique<FlashListImage>();
  std::vector<std::string> sections;
  const bool ok = ReadVendors(ini, *image, sections, error) && ReadParts(ini, *image, sections, error);
  if (ok) {
    // Whole arrays are copied, so rows left from a longer earlier list are cleared. The image's
    // arrays must keep the same type and size as the globals.
    std::memcpy(AP_FlashInfo, image->parts, sizeof AP_FlashInfo);
    std::memcpy(FlashVendorName, image->vendors, sizeof FlashVendorName);
    std::memcpy(VendorEndIndex, image->endIndex, sizeof VendorEndIndex);
    FlashVendorCount = image->vendorCount;
    FlashPartCount = image->partCount;
    sFlashIniVer = ini.ReadString("Version", "FlashIniVer", "N/A");
  }
  vendorCount = FlashVendorCount;
  partCount = FlashPartCount;
  return ok ? 1 : 0;
}

}  // namespace

int ReadFlashListIni(const std::filesystem::path& path, int32_t& vendorCount, int32_t& partCount,
                     std::string* error) {
  TIniFile ini(path);
  // An unreadable file gives -1 and a list with bad content gives 0; both report the counts still
  // in memory.
  if (ini.LoadStatus() != platform::ReadStatus::Ok) {
    vendorCount = FlashVendorCount;
    partCount = FlashPartCount;
    Fail(error, ini.LoadStatus() == platform::ReadStatus::Missing ? "The file " + platform::Quoted(path) + " does not exist"
                                                                     : ini.LoadError());
    return -1;
  }
  if (ReadFlashList(ini, vendorCount, partCount, error) == 1) return 1;
  if (error) *error = platform::Quoted(path) + ": " + *error;
  return 0;
}

std::string FlashListRefusalText(const std::string& name, int read, const std::string& error) {
  if (read < 0) return "The flash file " + name + " cannot be read: " + error + ".\n";
  return "Please make sure the flash file " + name + " format correct!\n" + error + ".\n";
}

int ReadFlashListText(std::string_view text, int32_t& vendorCount, int32_t& partCount, std::string* error) {
  TIniFile ini("");
  ini.SetText(text);
  return ReadFlashList(ini, vendorCount, partCount, error);
}

// The step past the previous token is taken on entry, here and in GetIntToken, so the two can be
// mixed on one cursor. Without a token `dest` is left alone.
int GetTextToken(FlashLineCursor& cursor, char* dest, size_t size) {
  cursor.pos += cursor.consumed;
  char token[kFlashTokenSize] = {};
  const int found = GetNextToken(cursor.pos, token, cursor.consumed);
  if (found && size > 0) {
    const size_t n = std::min(std::strlen(token), size - 1);
    std::memcpy(dest, token, n);
    dest[n] = '\0';
  }
  return found;
}

int GetIntToken(FlashLineCursor& cursor, void* dest, size_t width) {
  cursor.pos += cursor.consumed;
  char token[kFlashTokenSize] = {};
  int32_t value = 0;
  if (!GetNextToken(cursor.pos, token, cursor.consumed) || !FlashTokenToInt(token, value)) return 0;
  auto* out = static_cast<uint8_t*>(dest);
  const auto bits = static_cast<uint32_t>(value);
  // Stored low byte first and cut to the width: 0x123456 in 3 bytes becomes 56 34 12, and 300 in 1
  // byte becomes 44.
  for (size_t i = 0; i < width && i < 4; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
  return 1;
}

bool FlashTokenToInt(std::string_view token, int32_t& value) {
  int base = 10;
  // Both "0x1F" and "x1F" give 31. A bare "0x" or "x" stays in base 10 and is refused at its
  // letter.
  if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
    token.remove_prefix(2);
    base = 16;
  } else if (token.size() > 1 && (token[0] == 'x' || token[0] == 'X')) {
    token.remove_prefix(1);
    base = 16;
  }
  if (token.empty()) return false;
  const std::string digits(token);
  // strtoull sets errno on overflow but does not clear it, so an old error would refuse a good
  // number.
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(digits.c_str(), &end, base);
  // strtoull would skip a blank and take a sign, turning "-1" into a huge value, hence the test of
  // the first character.
  if (errno != 0 || *end != '\0' || digits[0] == '-' || digits[0] == '+' || digits[0] == ' ') return false;
  // Hex may use all 32 bits, so 0xFFFFFFFF comes out as -1; decimal stops at 2147483647.
  if (v > (base == 16 ? 0xFFFFFFFFull : 0x7FFFFFFFull)) return false;
  value = static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}

std::string FlashUniNameOf(const AP_FlashInfo_t& entry) {
  return std::string(entry.sUniName, strnlen(entry.sUniName, sizeof entry.sUniName));
}

// The match is exact, case included, and the first of several equal names wins; a count of 0 finds
// nothing.
int FindFlashIndexByName(const AP_FlashInfo_t* table, int count, std::string_view name) {
  for (int i = 0; i < count; ++i)
    if (FlashUniNameOf(table[i]) == name) return i;
  return kFlashPartNotFound;
}

int FindFlashIndexByName(std::string_view name) { return FindFlashIndexByName(AP_FlashInfo, FlashPartCount, name); }

// A result of 0 means either a match in row 0 or no match, so a caller that must tell them apart
// checks values[0].
int FindIndexInTable(const int32_t* values, int count, int32_t key) {
  for (int i = 0; i < count; ++i)
    if (values[i] == key) return i;
  return 0;
}
