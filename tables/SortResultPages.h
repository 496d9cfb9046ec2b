#pragma once
// The pages the sorting firmware leaves in a die's result block, decoded
// from one channel's slice of a page read: the all-bad-block table, the mark
// page with its page index, the whole-info page with the firmware's settings
// echo, the die-info list, the factory-bad bitmap, the error records, the
// ECC-info page and the end page. Every decoder only reads inside the slice
// it is given; a count or index that leaves the page, the record table or the
// page roles gives a failed page (std::nullopt), never a read past it.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tables {

using PageSlice = std::span<const uint8_t>;

// Page roles: indexes into the part's page-number table.
inline constexpr uint16_t SORTING_BBTABLE_PAGE_NO = 0;
inline constexpr uint16_t SORTING_MARK_PAGE_NO = 2;
inline constexpr uint16_t SORTING_ERROR_PAGE_NO = 3;
inline constexpr uint16_t SORTING_FACTORY_BB_PAGE_NO = 7;
inline constexpr uint16_t SORTING_WHOLE_INFO_PAGE_NO = 15;
inline constexpr uint16_t SORTING_DIE_INFO_PAGE_NO = 16;
inline constexpr uint16_t SORTING_MAX_ECC_PAGE_NO = 17;
inline constexpr uint16_t SORTING_END_PAGE_NO = 19;
// Error pages take roles 3..6 and factory-bad pages roles 7..14: a count
// past these would name the role of another page.
inline constexpr uint16_t kMaxErrorPages = SORTING_FACTORY_BB_PAGE_NO - SORTING_ERROR_PAGE_NO;
inline constexpr uint16_t kMaxFactoryBadPages = SORTING_WHOLE_INFO_PAGE_NO - SORTING_FACTORY_BB_PAGE_NO;

// ---- all-bad-block table (role 0) ----
struct RdtBBEntry {
  uint16_t unit = 0;
  uint8_t planeMask = 0;  // bit p: plane p of the unit is bad
};
struct RdtBBTable {
  bool tagged = false;  // "BB" at the start
  uint16_t count = 0;
  std::vector<RdtBBEntry> entries;
};
// Failed when the entry count does not fit the page.
std::optional<RdtBBTable> DecodeBBTable(PageSlice page);
// The entry count alone (u16 at byte 2); failed on a page shorter than 4 bytes.
std::optional<uint16_t> BBTableCount(PageSlice page);
// Bad-block counts per plane (planes below `planes`, at most 4) of the table.
std::array<uint16_t, 4> PlaneBadCounts(const RdtBBTable& table, uint8_t planes);
// The blocks of plane mask m of unit u: u x planes + p for each set bit p, rising.
std::vector<uint32_t> BlockNumbers(uint16_t unit, uint8_t planeMask, uint8_t planes);

// ---- mark page (role 2) ----
inline constexpr size_t kMarkPageBytes = 5192;
struct RdtMarkPage {
  bool tagged = false;  // "SORT" at the start
  uint32_t totalBad = 0, eccFailed = 0, programFailed = 0, eraseFailed = 0, factoryBad = 0;
  uint16_t errorPageCount = 0;      // page index record 0
  uint16_t factoryBadPageCount = 0; // page index record 1
  uint8_t tagBank = 0, tagChannel = 0, tagDie = 0;
  uint8_t dieStatus = 0;  // non-zero: the die did not pass
};
std::optional<RdtMarkPage> DecodeMarkPage(PageSlice page);
// The roles of the error pages (3 + k) and of the factory-bad pages (7 + k);
// failed when the count leaves the roles set aside for them.
std::optional<std::vector<uint16_t>> ErrorPageRoles(uint16_t count);
std::optional<std::vector<uint16_t>> FactoryBadPageRoles(uint16_t count);

// ---- whole-info page (role 15) ----
inline constexpr size_t kWholeInfoBytes = 4704;
struct RdtSettingsEcho {
  uint8_t scanFactoryBad = 0, eraseAll = 0, nandTestLoopOn = 0;
  uint32_t nandTestLoops = 0;
  uint16_t enTProgramTh = 0;
  uint8_t fastSort = 0;
  uint16_t nonSlcReadLoop = 0, slcTestLoop = 0;
  uint8_t skipProgStatus = 0, scanEraseStatus = 0;
  uint16_t tProgramSlcTh = 0, tProgramNonSlcTh = 0, slcReadLoop = 0;
  uint8_t blockWR = 0, retryType = 0;
};
struct RdtSpecialValue {
  int8_t number = 0;
  uint16_t value = 0;
};
struct RdtWholeInfo {
  uint8_t flashTestResult = 0;
  uint32_t sortTime = 0;  // 1/400 s
  uint16_t maxBadPerPlane = 0, maxBadPerDie = 0;
  std::string serial;
  std::string fwVersion;
  uint16_t maxReadFailPerPlane = 0;
  std::array<uint8_t, 64> dieResult{};
  uint8_t nonSlcErrBitTh = 0;
  uint16_t maxProgramFailPerPlane = 0, maxEraseFailPerPlane = 0;
  uint16_t thermal = 0;
  uint8_t openCardTemp = 0, slcErrBitTh = 0, maxSRIndex = 0, lastFailLoop = 0;
  uint16_t maxBadPerDrive = 0, maxProgramFailPerDrive = 0, maxEraseFailPerDrive = 0;
  uint16_t realBadPerDrive = 0, realSlcPerDrive = 0, requiredSlcPerDrive = 0, remapResult = 0;
  bool inheritMode = false;  // byte 183 is 0x99
  std::array<RdtSpecialValue, 10> special{};
  RdtSettingsEcho echo;
  std::string toolVersion;  // 10 characters
  std::string gdpVersion;   // 8 characters
  std::string toolText;     // 16 characters
  // The loops the easy verdict shows: SLC loops, and the low 16 bits of all
  // loops minus them.
  uint16_t SlcTestLoops() const { return echo.slcTestLoop; }
  uint16_t NonSlcTestLoops() const {
    return static_cast<uint16_t>(static_cast<uint16_t>(echo.nandTestLoops) - echo.slcTestLoop);
  }
};
std::optional<RdtWholeInfo> DecodeWholeInfo(PageSlice page);
// Bytes 64.. up to the first 0xAA among bytes 70..73; six characters when none.
std::string FirmwareVersionText(PageSlice page);

// ---- die-info list (role 16) ----
inline constexpr size_t kDieInfoRecordBytes = 48;
inline constexpr size_t kMaxDieInfoRecords = 128;
struct RdtDieInfo {
  uint8_t flags = 0;
  std::array<uint8_t, 7> flashId{};
  uint16_t badBlockCount = 0;
  std::array<uint16_t, 4> planeBad{};
  uint16_t eccFailNum = 0, programFailNum = 0, eraseFailNum = 0;
  uint8_t result = 0;
  uint16_t factoryBadNum = 0, slcUncNum = 0;
  uint8_t tEraseSlc = 0, tErase = 0;
  uint16_t tProgSlc = 0, tReadSlc = 0, tProg = 0, tRead = 0;
  bool Valid() const { return (flags & 0x80) != 0; }
};
struct RdtDieInfoList {
  std::vector<RdtDieInfo> records;
  bool ended = false;  // an 0xEE record ended the list inside the page
};
// The records up to the first with 0xEE in byte 0, 1 or 2, at most 128 and
// never past the page.
RdtDieInfoList DecodeDieInfoList(PageSlice page);
// Record `tagDie` of the list; failed when the index lies past the list.
std::optional<RdtDieInfo> DieInfoOf(const RdtDieInfoList& list, uint8_t tagDie);

// ---- factory-bad bitmap (roles 7 + k) ----
// Which reader asks: the result readers allow the larger region for "BIC4"
// parts of NAND type 3 and "BIC5" parts of NAND type 2; the status poll and
// Save All only for the "BIC4" case.
enum class FactoryRegionReader { ResultReader, StatusPoll };
// The earlier edition knows only the "BIC4" case for every reader.
uint32_t FactoryBadRegionBytes(const char* flashUniName, uint8_t nandType, FactoryRegionReader reader,
                               bool earlierEdition);
// The region of tag channel/bank in the bitmap of the pages laid end to end;
// failed when it does not lie wholly inside them.
std::optional<PageSlice> FactoryBadRegion(PageSlice bitmap, uint8_t tagChannel, uint8_t tagBank, uint32_t regionBytes);
// The factory-bad blocks of a region, rising.
std::vector<uint32_t> FactoryBadBlocks(PageSlice region);

// ---- error pages (roles 3 + k) ----
inline constexpr size_t kErrorRecordBytes = 16;
struct RdtErrorRecord {
  uint8_t chipBank = 0;  // bits 0-3 of byte 0
  uint8_t channel = 0;   // bits 4-6
  uint8_t planeMask = 0;
  uint8_t errorType = 0;
  uint16_t page = 0, unit = 0;
  uint8_t maxEcc = 0;
  uint8_t action = 0;
  bool inheritLBB = false, slc = false;
  uint8_t readLoop = 0, thermal = 0;
  uint16_t loop = 0;
  uint32_t time = 0;
  uint8_t Lun(uint8_t banksPerChannel) const { return banksPerChannel ? chipBank / banksPerChannel : 0; }
  uint8_t PhysicalBank(uint8_t banksPerChannel) const { return banksPerChannel ? chipBank % banksPerChannel : chipBank; }
};
// The records of the error pages laid end to end, up to the first record
// with 0xAA in byte 0 or byte 7.
std::vector<RdtErrorRecord> DecodeErrorRecords(PageSlice pages);
const char* ErrorTypeText(uint8_t type);     // the report's text, "Undefine Type" past 10
const char* ErrorTypeLegend(uint8_t type);   // the sorting log's legend line, "" past 10
const char* ErrorActionText(uint8_t action); // "Partial Read" past 10
const char* ErrorActionLegend(uint8_t action);

// ---- ECC-info page (role 17) and end page (role 19) ----
struct RdtEccInfo {
  bool tagged = false;  // "SORT_ECC"
  uint8_t bank = 0, channel = 0;
  std::vector<uint8_t> blockLevels;  // one per block, block 0 first
};
// Failed when `blocks` levels do not fit the page after its 16-byte head.
std::optional<RdtEccInfo> DecodeEccInfo(PageSlice page, uint32_t blocks);
bool HasEndTag(PageSlice page);

// ---- texts ----
// The first set bit of a die's result, bit 7 tested before bit 6; "" for 0.
std::string DieErrorText(uint8_t result);
// "hh:mm:ss" of time / 400 seconds, hours wrapping at 256.
std::string SortTimeText(uint32_t time);

}  // namespace tables
