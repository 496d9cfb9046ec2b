#pragma once
// The failure report of one port, as the error window shows it: built from
// the port's error code and sub-code, the failed item's log slot, the part's
// geometry, a few settings and the port's own run values. Everything comes
// in as copies, so a report never reads a table a worker is writing, and
// nothing in it comes from another port.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "QVLib/channel/PortInstance.h"
#include "QVLib/procedures/PowerCheck.h"

using ItemLog = std::array<uint8_t, ITEM_LOG_SLOT_SIZE>;

// The selected part's geometry as the report walks it.
struct ErrorReportGeometry {
  int channels = 0;
  int banks = 0;        // banks per channel
  int diesPerBank = 0;  // bank-die slots are banks x dies, numbered on "BK"
  int planes = 0;
  int sectorsPerPage = 0;
};

// The settings the report reads.
struct ErrorReportTables {
  uint16_t badInfo[4][16][4] = {};  // this port's bad-block counts [channel][bank-die slot][plane]
  uint16_t perPlaneBad = 0;
  uint8_t enPartialGood = 0;
  uint16_t rdtBadPerDrive = 0;
  uint16_t cpAssignBlock = 0, cpProgramTh = 0, cpReadTh = 0, cpEraseTh = 0;
  uint8_t fwLaterBBTh = 0;
  bool inheritFw = false;    // [FwSetting] EnInheritFW
  bool eraseSearch = false;  // [FwSetting] EnEraseSearch
  bool earlierEdition = false;
};

// What the port's own run left behind.
struct ErrorReportPortValues {
  PowerCounts power{};          // this port's last Check Power
  uint32_t laterBadBlocks = 0;  // the port's later bad blocks (AP_Instance)
  uint8_t rwTestStep = 0;       // the step its R/W test reached
};

struct ErrorReport {
  std::vector<std::string> memo;      // the window's lines, exactly as formatted
  std::vector<std::string> debugLog;  // lines for the debug log
};

// The report of `code` (a test-item row) with `subCode` for port `port`
// (0-based). Codes without a report of their own give their fail text.
ErrorReport BuildErrorReport(int32_t code, int32_t subCode, const ItemLog& log, int port,
                             const ErrorReportGeometry& geometry, const ErrorReportTables& tables,
                             const ErrorReportPortValues& values);

// Everything BuildErrorReport reads for `port`, copied from the live tables:
// the record and the log slot under the port table lock.
struct ErrorReportInputs {
  int32_t code = 0;
  int32_t subCode = 0;
  ItemLog log{};
  ErrorReportGeometry geometry;
  ErrorReportTables tables;
  ErrorReportPortValues values;
};
ErrorReportInputs TakeErrorReportInputs(int port);
ErrorReport BuildErrorReport(int port, const ErrorReportInputs& in);
