#pragma once
// The barcodes the rescan asks for a drive (serial number, WWN, PPID, PSID):
// which ones, in which order, while which questions are open, and where a
// scanned text goes. The barcode window (forms/dialogs/BarcodeWindow) shows one
// question modally and stores its answer through StoreBarcode.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "QVLib/channel/PortInstance.h"

// What the barcode window asks for (nBarcodeInputType).
enum class BarcodeKind : int32_t { SerialNumber = 1, Wwn = 2, Ppid = 3, Psid = 4 };
extern BarcodeKind nBarcodeInputType;

inline constexpr size_t PORT_PPID_SIZE = 25;
inline constexpr size_t PORT_PSID_SIZE = 34;
extern char tbl_PortPPID[MAX_PORT_NUM][PORT_PPID_SIZE];
extern char tbl_PortPSID[MAX_PORT_NUM][PORT_PSID_SIZE];

struct BarcodeSettings {
  bool enSN = false, enWWN = false, enPPID = false, enPSID = false;
  uint8_t inputMode = 0;  // 0: the rescan asks serial number and WWN itself
  bool earlier = false;   // the earlier edition: input mode 1 takes codes scanned ahead
  static BarcodeSettings FromRecords();
};

// The window's caption word and the longest text it takes.
const char* BarcodeLabel(BarcodeKind kind);
size_t BarcodeMaxLength(BarcodeKind kind);

// The window's caption: the kind's request and "(Port<n>)"; in input
// mode 2 PPID and PSID are asked without the port.
std::string BarcodeCaption(BarcodeKind kind, int port1, uint8_t inputMode);
// The port as the window shows it in itself ("Port 4"), where its caption
// names one (a window manager cuts a caption's end); else empty.
std::string BarcodePortText(BarcodeKind kind, int port1, uint8_t inputMode);
// The log line of a stored code (a PSID masked); `port1` 1-based.
void LogBarcode(BarcodeKind kind, int port1, std::string_view text);
// A scanned WWN: hex digits only, at most the 17 characters sWWN holds.
bool WwnTextAccepted(std::string_view text);
// The device number whose DevicePortNum slot holds `port1` (the last such
// slot), 1-based; 0 when no slot holds it.
int DeviceNumberOfPort(const uint8_t (&slots)[16], int port1);

// Whether `port` is asked for `kind`: enabled, the record's text still
// empty (so a cancelled question is asked again at the next rescan), and
// for serial number and WWN only with input mode 0.
bool AsksBarcode(int port, BarcodeKind kind, const BarcodeSettings& s);
inline constexpr BarcodeKind kBarcodeOrder[] = {BarcodeKind::SerialNumber, BarcodeKind::Wwn, BarcodeKind::Ppid,
                                                BarcodeKind::Psid};
// The questions for `port` in the order they are asked.
std::vector<BarcodeKind> BarcodeQuestions(int port, const BarcodeSettings& s);

// Shows the barcode window modally for one question (the window stores an
// answer with StoreBarcode; Cancel stores nothing).
using BarcodeWindowShow = std::function<void(int port, BarcodeKind kind)>;
// Asks `port` its questions in order, each decided when its turn comes
// (the window's own event loop may run a nested rescan): the table entry
// emptied, nBarcodeInputType set and the question marked open while the
// window is shown.
void AskBarcodes(int port, const BarcodeSettings& s, const BarcodeWindowShow& show);

// The earlier edition with input mode 1 takes a serial number, PPID or PSID
// already scanned into the port's table instead of a window: enabled and the
// record's text still empty. An empty entry stores nothing.
bool TakesPrescannedBarcode(int port, BarcodeKind kind, const BarcodeSettings& s);
void TakePrescannedBarcode(int port, BarcodeKind kind);

// A question is open (bSNBarcodeOpen .. bPSIDBarcodeOpen) while its window
// is shown by the rescan.
bool BarcodeOpen(BarcodeKind kind);
void SetBarcodeOpen(BarcodeKind kind, bool open);

// A rescan started while one of its questions is still open (the window's
// own event loop runs the timers) must do nothing: with input mode 0 and an
// enabled kind whose question is open.
bool RescanWaitsForBarcode(const BarcodeSettings& s);

// Before asking: the port's table entry of serial number, PPID or PSID is
// emptied (the WWN's is not).
void PrepareBarcodeQuestion(int port, BarcodeKind kind);

// An answered question: the text into the port's record and, for serial
// entry of the port's table (zeroed over its width first). A text longer than the window takes, or than a
// field holds, is cut with a log line and stored cut; false then, and when
// the port is out of range (nothing stored).
bool StoreBarcode(int port, BarcodeKind kind, std::string_view text);
