#pragma once
// The GDP diagnostic image's error log: 32-byte records, kind byte first, as
// read from the controller or kept in a test item's log slot (a count byte,
// then the records). ParseGDPErrorLog turns them into the lines of the error
// file and window and tells which test-item row the failure belongs to.
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t GDP_ERROR_RECORD_SIZE = 32;

// Record kinds.
enum GdpErrorKind : uint8_t {
  GDP_ERR_OVER_DEFECT_RATIO = 0x03,
  GDP_ERR_SLC_NOT_ENOUGH = 0x04,
  GDP_ERR_FLASH_RESET = 0x10,
  GDP_ERR_READ_FLASH_ID = 0x11,
  GDP_ERR_LDPC_ENGINE = 0x13,
  GDP_ERR_SRAM = 0x14,
  GDP_ERR_DATA_PATH = 0x15,
  GDP_ERR_FC_STATUS = 0x1D,
  GDP_ERR_FLASH_SETTING = 0x80,
  GDP_ERR_SCAN_RESULT = 0x81,
  GDP_ERR_FLASH_ID = 0x83,
  GDP_ERR_PAIR_PAGE = 0x84,
  GDP_ERR_CE_MAP = 0x87,
  GDP_ERR_SWITCH_MODE = 0x88,
  GDP_ERR_PROGRAM_TIME = 0x89,
  GDP_ERR_FLASH_SLC = 0x8A,
  GDP_ERR_VID = 0x8B,
  GDP_ERR_M26N28 = 0x8C,
  GDP_ERR_UNIC = 0x8D,
};

// Test-item rows (error codes) the records point at.
inline constexpr int ERR_CODE_OVER_DEFECT_RATIO = 54;
inline constexpr int ERR_CODE_FLASH_RESET = 60;
inline constexpr int ERR_CODE_READ_FLASH_ID = 61;
inline constexpr int ERR_CODE_SRAM = 69;
inline constexpr int ERR_CODE_PAIR_PAGE = 95;
inline constexpr int ERR_CODE_FLASH_INTERFACE = 97;

// The die check list of one port: rows of 10 bytes, a mark first (0x55 from
// the pair-page and SLC checks, 0x66 from the vendor-ID check; any other
// value ends the list), then channel, bank, a number and five ID bytes.
inline constexpr int DIE_CHECK_ROWS = 64;
inline constexpr size_t DIE_CHECK_ROW_SIZE = 10;
inline constexpr uint8_t DIE_CHECK_MARK_PAIR = 0x55;
inline constexpr uint8_t DIE_CHECK_MARK_VID = 0x66;
struct DieCheckList {
  uint8_t rows[DIE_CHECK_ROWS][DIE_CHECK_ROW_SIZE];
};
// Kept per port: two ports failing a check at the same time must not write
// each other's rows. The report of a port reads its own list.
DieCheckList& PortDieCheckList(uint8_t port);

// Appends the report lines of `count` records starting at `records` to
// `text`, reading no byte past `size`: a record (with the extra bytes its
// kind carries) that does not fit in `size` ends the walk with a line that
// says so. `port` names the die check list for the kinds that list dies.
// For kinds with a row, stores the code into *errorCode when given (a later
// record overwrites an earlier one).
void ParseGDPErrorLog(uint8_t count, const uint8_t* records, size_t size, uint8_t port, std::string& text,
                      int* errorCode);

// A kept log slot: byte 0 the count, records from byte 1.
void ParseGDPErrorLogSlot(const uint8_t* slot, size_t slotSize, uint8_t port, std::string& text, int* errorCode);

// A channel and chip enable whose die went over its defect ratio, with the
// bad blocks the records gave it.
struct BadChCeEntry {
  uint8_t channel = 0;
  uint8_t ce = 0;
  int badBlocks = 0;
};
// channel + chip enable x the part's channel count (4 when none is chosen).
int BadChCeIndex(const BadChCeEntry& entry);

// The run's and the report windows' form: the report lines as above, then,
// when some die went over its defect ratio, "\r\n", "Bad CH/CE:\r\n" and
// one "Ch#%d, CE#%d, BadBlockNum: %d\r\n" line per channel and chip enable.
// `failItem` gets the test-item row the records name (left as it was when
// none does). With both `badChCeCount` and `badChCeIndex` given they get the
// number of listed entries and the index of the last one (the index only
// when there is one). Every output may be null.
void ParseGDPErrorLog(uint8_t count, const uint8_t* records, size_t size, uint8_t port, std::string& text,
                      int32_t* failItem, int32_t* badChCeCount, int32_t* badChCeIndex);
void ParseGDPErrorLogSlot(const uint8_t* slot, size_t slotSize, uint8_t port, std::string& text, int32_t* failItem,
                          int32_t* badChCeCount, int32_t* badChCeIndex);

// Empties the controller's own error log by reading it (the controller
// clears it when it answers). A failed read is logged and not reported:
// the callers (download, erase) go on either way, so this is always true.
bool ClearGDPErrorLog(uint8_t port);
