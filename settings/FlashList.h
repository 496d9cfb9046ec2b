#pragma once
// The flash list: every flash part the tool can drive, read from the flash
// setting file (default Flash.ini), grouped by vendor.
//
// File form (read with TIniFile):
//   [Version] FlashIniVer=<text>
//   [Vendor]  Name00=<vendor>, Name01=..., up to the first missing or "No"
//   [<vendor>] Name000=<part line>, Name001=..., likewise
// A part line holds 25 fields separated by white space, each a run of ASCII
// letters and digits (see GetNextToken); number fields are decimal or
// hexadecimal with a "0x", "0X", "x" or "X" prefix.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

inline constexpr int kMaxFlashParts = 500;
inline constexpr int kMaxFlashVendors = 50;
inline constexpr size_t kFlashVendorNameSize = 20;  // 19 characters and a zero
inline constexpr size_t kFlashLineMax = 255;        // characters of a part line
inline constexpr int kFlashLineFields = 25;

#pragma pack(push, 1)
// One flash list entry, 136 bytes; fields in the order of the line's fields.
struct AP_FlashInfo_t {
  char sUniName[32];     // 1: short part name, the key of a part choice
  char sFullName[32];    // 2: full part name
  uint8_t bFlashVendor;  // 3: vendor code
  uint8_t bCellType;     // 4: 0 SLC, 1 MLC, 2 TLC, 3 QLC
  uint16_t wCENum;       // 5: chip enables
  uint16_t wBlocks;      // 6: blocks per chip enable
  uint16_t wPagesNum;    // 7: pages per block
  uint16_t wPageSize;    // 8: page size in KiB
  uint8_t ucDiePerCE;    // 9: dies per chip enable
  uint8_t bLDPCRate;     // 10: LDPC rate index 0..3
  uint8_t abFlashID[6];  // 11-16: flash ID bytes
  // Bits 8 to 23 of the sixth ID value: stored files and the flash ID text
  // of the settings rely on the sixth value spilling into these two bytes.
  uint8_t abFlashIDHigh[2];
  uint16_t wExtendBlock;  // 17
  uint16_t wDieOffset;    // 18
  uint8_t bPageLayout;    // 19: page-number layout 0, 1 or 2
  uint8_t bNandType;      // 20: NAND interface type 0..10
  uint16_t wPlanes;       // 21: planes per die
  uint32_t dwPECycle;     // 22
  uint8_t bOPCmdType;     // 23: op command type
  uint8_t bFlashParam;    // 24
  char GPIO[38];          // 25: GPIO setting text
};
#pragma pack(pop)
static_assert(sizeof(AP_FlashInfo_t) == 136);

// The list in memory. Entries past FlashPartCount are zero.
extern AP_FlashInfo_t AP_FlashInfo[kMaxFlashParts];
extern char FlashVendorName[kMaxFlashVendors][kFlashVendorNameSize];
// Slot 0 is 0; slot j+1 is the number of parts of vendors 0..j, so vendor j
// owns entries VendorEndIndex[j] .. VendorEndIndex[j+1]-1.
extern int32_t VendorEndIndex[kMaxFlashVendors + 1];
extern int32_t FlashVendorCount;
extern int32_t FlashPartCount;
// [Version] FlashIniVer of the file in memory ("N/A" when it has none).
extern std::string sFlashIniVer;

// Reads the flash setting file into the list. Returns 1 when the whole file
// was read; then the list, the vendor table, VendorEndIndex and the version
// are replaced. Returns 0 when the file is missing or unreadable, lists no
// vendor, more than 50 vendors or more than 500 parts, or holds a part line
// that is longer than 255 characters, has fewer than 25 fields or a number
// field that is not a number; -1 when the file cannot be read (missing, no
// regular file, a read error). Then nothing in memory changes. The counts
// always describe the list in memory afterwards; `error` (when given)
// receives a sentence for the log on failure.
int ReadFlashListIni(const std::filesystem::path& path, int32_t& vendorCount, int32_t& partCount,
                     std::string* error = nullptr);
// The box for a flash setting file `name` that ReadFlashListIni refused with
// `read` and `error`: the box's own text for a file that is no flash list,
// or the read error for one that could not be read, each with the file and
// the reason.
std::string FlashListRefusalText(const std::string& name, int read, const std::string& error);
// The same over a text already in memory (the file's bytes).
int ReadFlashListText(std::string_view text, int32_t& vendorCount, int32_t& partCount, std::string* error = nullptr);

// A read position in one part line: each token reader first moves past what
// the previous one consumed.
struct FlashLineCursor {
  const char* pos;
  int32_t consumed = 0;
};
// Copies the next field as text, cut to size-1 characters and terminated.
int GetTextToken(FlashLineCursor& cursor, char* dest, size_t size);
// Stores the next field's number in the low `width` bytes at dest, little
// endian. Returns 0 when there is no field or it is not a number.
int GetIntToken(FlashLineCursor& cursor, void* dest, size_t width);
// Decimal, or hexadecimal with a "0x", "0X", "x" or "X" prefix; hexadecimal
// may use all 32 bits, decimal the signed range.
bool FlashTokenToInt(std::string_view token, int32_t& value);

inline constexpr int kFlashPartNotFound = -1;
// Index of the first of `count` entries whose short name equals `name`
// exactly (case-sensitive), or kFlashPartNotFound.
int FindFlashIndexByName(const AP_FlashInfo_t* table, int count, std::string_view name);
// The same over the list in memory.
int FindFlashIndexByName(std::string_view name);
// Index of the first of `count` values equal to `key`, or 0 when none is
// (a combo-box position).
int FindIndexInTable(const int32_t* values, int count, int32_t key);

// The short name of an entry as text (the field need not be terminated).
std::string FlashUniNameOf(const AP_FlashInfo_t& entry);
