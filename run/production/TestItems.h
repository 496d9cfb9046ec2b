#pragma once
// The test items of a run and the ways a drive can fail. A row index is at
// once the drive's error code (nErrorCode, nFailItem), the index of the
// item's enable byte and item state (rows 0-44) and of the item's error-log
// slot. Rows 45-103 are failure codes only.
//
// The earlier edition's table lacks row 22 ("Keep Info Fail"): every later
// row sits one place lower there. Inside the program codes are always rows
// of the current table (its texts are the same for both editions); only a
// number shown to people goes through EditionRow.
#include <array>
#include <cstdint>
#include <span>

struct TestItemInfo {
  uint16_t wNumber;      // the row's own index
  char szCode[4];        // three-letter error code
  char szFailText[32];   // shown for a drive that failed with this code
  char szItemName[32];   // the port's state text while the item runs; the test list's entry
  char szLogTag[16];     // the item's column title in the daily log, TAB-terminated when not empty
};
static_assert(sizeof(TestItemInfo) == 86);

inline constexpr int TEST_ITEM_ROWS = 104;
inline constexpr int TEST_ITEM_ROWS_EARLIER = 103;
inline constexpr int EARLIER_EDITION_MISSING_ROW = 22;

extern const std::array<TestItemInfo, TEST_ITEM_ROWS> tbl_TestItem;
extern const std::array<TestItemInfo, TEST_ITEM_ROWS_EARLIER> tbl_TestItemEarlier;

// Texts of the item states -1, 0 and 1.
extern const char tbl_ItemStatusText[3][8];
// "Fail", "----" or "Pass"; nullptr for any other state.
const char* ItemStatusText(int32_t state);

// The row of `code`. A code outside the table (a drive procedure may answer
// one past its end) reads as a defined row of its own: number `code`, code
// "---", failure text "Unknown Fail", no item name and no log tag.
TestItemInfo TestItemRow(int32_t code);
bool IsTestItemCode(int32_t code);

// The running edition's table and the number a current row has there (-1
// for the row the earlier edition lacks; codes outside the table unchanged).
std::span<const TestItemInfo> EditionTestItems();
int32_t EditionRow(int32_t row);

// Rows the worker and the run's result files name.
enum TestItemRowNo : int32_t {
  ROW_NO_ERROR = 0,
  ROW_FLASH_MODULE = 1,
  ROW_REBUILD_BAD_BLOCK = 2,
  ROW_BUS_INTERFACE = 3,
  ROW_FLASH_INTERFACE = 4,
  ROW_DRAM = 5,
  ROW_CHECK_POWER = 6,
  ROW_ERASE_RESULT_BLOCKS = 7,
  ROW_ERASE_ALL_BLOCKS = 8,
  ROW_PREFORMAT = 9,
  ROW_DOWNLOAD = 10,
  ROW_UPLOAD = 11,
  ROW_RW_TEST = 12,
  ROW_CHECK_TABLES = 13,
  ROW_SORTING_SATA_LINK = 14,
  ROW_CHECK_RDT_FW = 15,
  ROW_WRITE_PPID = 17,
  ROW_SET_MAX_LBA = 18,
  ROW_DISK_FORMAT = 19,
  ROW_COPY_IMAGE = 20,
  ROW_CHECK_TEMPERATURE = 21,
  ROW_MODIFY_DEVICE_INFO = 39,
  ROW_CLEAR_SMART = 42,
  ROW_CHECK_PARTITION = 44,
  ROW_LOADER_BLOCK = 46,
  ROW_TIMEOUT = 47,
  ROW_BAD_BLOCK_OVER = 49,
  ROW_CHECK_ERASE_COUNT = 75,
  ROW_GET_SMART_INFO = 82,
  ROW_SORTING_RESULT = 98,
};
