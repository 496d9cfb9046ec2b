/*
 * Works out which identity codes a port still lacks, gets each one from a window or from a table
 * filled beforehand, and files the text. AskBarcodes walks the kinds in their fixed order and
 * picks the route for each: TakePrescannedBarcode reads the port's table entry, while the window
 * route goes through the callback it is given. StoreBarcode fills both the port's record and its
 * table. An empty text in the record is what marks a code as lacking, and the flags in gQVGlobal
 * show which window is open.
 */
#include "run/production/Barcodes.h"

#include <cctype>
#include <cstring>
#include <string>

#include "QVLib/ports/PortScan.h"
#include "base/Logger.h"
#include "base/Secrets.h"
#include "run/production/PanelArrays.h"
#include "settings/ApIniState.h"
#include "settings/Edition.h"

// AskBarcodes sets this just before it shows a window, and it keeps the last kind asked once the
// window has closed.
BarcodeKind nBarcodeInputType = BarcodeKind::SerialNumber;
char tbl_PortPPID[MAX_PORT_NUM][PORT_PPID_SIZE];
char tbl_PortPSID[MAX_PORT_NUM][PORT_PSID_SIZE];

namespace {

// The kinds count from 1 and the flag array from 0, so Psid (4) uses slot 3.
int Index(BarcodeKind kind) { return static_cast<int>(kind) - 1; }


// The port is not checked here: callers pass it through ValidPort first, as it indexes the tables
// directly.
char* BarcodeEntry(int port, BarcodeKind kind) {
  switch (kind) {
    case BarcodeKind::SerialNumber: return tbl_PortSN[port];
    case BarcodeKind::Wwn: return tbl_PortWWN[port];
    case BarcodeKind::Ppid: return tbl_PortPPID[port];
    case BarcodeKind::Psid: return tbl_PortPSID[port];
  }
  return tbl_PortSN[port];
}

// Must stay in step with BarcodeEntry: StoreBarcode zeroes this many bytes at the address that
// function returns, so too large a width would run into the next port's entry.
size_t BarcodeEntryWidth(BarcodeKind kind) {
  switch (kind) {
    case BarcodeKind::SerialNumber: return PORT_SN_SIZE;
    case BarcodeKind::Wwn: return PORT_WWN_SIZE;
    case BarcodeKind::Ppid: return PORT_PPID_SIZE;
    case BarcodeKind::Psid: return PORT_PSID_SIZE;
  }
  return PORT_SN_SIZE;
}

}  // namespace

// The result is a copy, so one round of questions works with the same settings even if the records
// change while a window is open.
BarcodeSettings BarcodeSettings::FromRecords() {
  BarcodeSettings s;
  s.enSN = AP_INIState.EnBarCode != 0;
  s.enWWN = AP_INIState.EnBarCodeWWN != 0;
  s.enPPID = AP_INIState.EnPPID != 0;
  s.enPSID = AP_INIState.EnPSID != 0;
  s.inputMode = AP_INIState.BarCodeInputMode;
  s.earlier = settings::CurrentEdition() == settings::Edition::Earlier;
  return s;
}

const char* BarcodeLabel(BarcodeKind kind) {
  switch (kind) {
    case BarcodeKind::SerialNumber: return "Serial Number";
    case BarcodeKind::Wwn: return "WWN";
    case BarcodeKind::Ppid: return "Customer P/N(PPID)";
    case BarcodeKind::Psid: return "PSID";
  }
  return "";
}

size_t BarcodeMaxLength(BarcodeKind kind) {
  switch (kind) {
    case BarcodeKind::SerialNumber: return 20;
    case BarcodeKind::Wwn: return 20;
    case BarcodeKind::Ppid: return 23;
    case BarcodeKind::Psid: return 32;
  }
  return 0;
}

namespace {

// In input mode 2 PPID and PSID are asked without the port.
bool CaptionNamesPort(BarcodeKind kind, uint8_t inputMode) {
  return !(inputMode == 2 && (kind == BarcodeKind::Ppid || kind == BarcodeKind::Psid));
}

}  // namespace

std::string BarcodeCaption(BarcodeKind kind, int port1, uint8_t inputMode) {
  const char* request = "";
  switch (kind) {
    case BarcodeKind::SerialNumber: request = "Please Input the SN"; break;
    case BarcodeKind::Wwn: request = "Please Input the WWN"; break;
    case BarcodeKind::Ppid: request = "Please Input the PPID"; break;
    case BarcodeKind::Psid: request = "Please Input the PSID"; break;
  }
  if (!CaptionNamesPort(kind, inputMode)) return request;
  return std::string(request) + "(Port" + std::to_string(port1) + ")";
}

std::string BarcodePortText(BarcodeKind kind, int port1, uint8_t inputMode) {
  return CaptionNamesPort(kind, inputMode) ? "Port " + std::to_string(port1) : std::string();
}

void LogBarcode(BarcodeKind kind, int port1, std::string_view text) {
  // Masked before the switch, so the PSID line has only the masked text to print.
  const std::string shown = kind == BarcodeKind::Psid ? MaskedSecret(text) : std::string(text);
  switch (kind) {
    case BarcodeKind::SerialNumber:
      MptDbgPrint("######### - Port %d SN is %s (BarCodeInputMode(0))\n", port1, shown.c_str());
      break;
    case BarcodeKind::Wwn:
      MptDbgPrint("######### - Port %d WWN is %s (BarCodeInputMode(0))\n", port1, shown.c_str());
      break;
    case BarcodeKind::Ppid: MptDbgPrint("######### - Port %d PPID is %s\n", port1, shown.c_str()); break;
    case BarcodeKind::Psid: MptDbgPrint("######### - Port %d PSID is %s\n", port1, shown.c_str()); break;
  }
}

bool WwnTextAccepted(std::string_view text) {
  // One byte of the field is kept for the terminating zero. An empty text is accepted, since the
  // loop then finds nothing to reject.
  if (text.size() > PORT_WWN_SIZE - 1) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

int DeviceNumberOfPort(const uint8_t (&slots)[16], int port1) {
  int device = 0;
  // The scan goes on after a match, which is why the last slot wins: port 5 in slots[2] and
  // slots[7] gives device 8.
  for (int i = 0; i < 16; ++i)
    if (slots[i] == port1) device = i + 1;
  return device;
}

bool AsksBarcode(int port, BarcodeKind kind, const BarcodeSettings& s) {
  if (!ValidPort(port)) return false;
  const PortDevInfo_t& rec = PortDevInfo[port];
  switch (kind) {
    case BarcodeKind::SerialNumber: return s.enSN && rec.sSN[0] == 0 && s.inputMode == 0;
    case BarcodeKind::Wwn: return s.enWWN && rec.sWWN[0] == 0 && s.inputMode == 0;
    // PPID and PSID do not depend on the input mode here, so in mode 1 they still get a window
    // unless AskBarcodes has already taken the prescanned route.
    case BarcodeKind::Ppid: return s.enPPID && rec.sPPID[0] == 0;
    case BarcodeKind::Psid: return s.enPSID && rec.sPSID[0] == 0;
  }
  return false;
}

std::vector<BarcodeKind> BarcodeQuestions(int port, const BarcodeSettings& s) {
  std::vector<BarcodeKind> asked;
  for (BarcodeKind kind : kBarcodeOrder)
    if (AsksBarcode(port, kind, s)) asked.push_back(kind);
  return asked;
}

bool TakesPrescannedBarcode(int port, BarcodeKind kind, const BarcodeSettings& s) {
  if (!s.earlier || s.inputMode != 1 || !ValidPort(port)) return false;
  const PortDevInfo_t& rec = PortDevInfo[port];
  switch (kind) {
    case BarcodeKind::SerialNumber: return s.enSN && rec.sSN[0] == 0;
    case BarcodeKind::Ppid: return s.enPPID && rec.sPPID[0] == 0;
    case BarcodeKind::Psid: return s.enPSID && rec.sPSID[0] == 0;
    // The WWN has no prescanned route, and AsksBarcode wants input mode 0 for it, so in mode 1 it
    // is neither taken nor asked.
    case BarcodeKind::Wwn: return false;
  }
  return false;
}

void TakePrescannedBarcode(int port, BarcodeKind kind) {
  if (!ValidPort(port)) return;
  const char* entry = BarcodeEntry(port, kind);
  // This has to be a copy and not a view of the entry: StoreBarcode zeroes the entry before
  // writing it and would wipe its own input. The strnlen bound keeps the read inside the entry
  // when it holds no terminating zero.
  const std::string text(entry, strnlen(entry, BarcodeEntryWidth(kind)));
  if (text.empty()) return;
  LogBarcode(kind, port + 1, text);
  StoreBarcode(port, kind, text);
}

void AskBarcodes(int port, const BarcodeSettings& s, const BarcodeWindowShow& show) {
  for (BarcodeKind kind : kBarcodeOrder) {
    if (TakesPrescannedBarcode(port, kind, s)) {
      TakePrescannedBarcode(port, kind);
      // Reached even when the entry was empty, so a kind on this route does not fall back to a
      // window.
      continue;
    }
    if (!AsksBarcode(port, kind, s)) continue;
    PrepareBarcodeQuestion(port, kind);
    nBarcodeInputType = kind;
    // Raised before the modal call and lowered after it, so that a rescan started from the
    // window's event loop sees the open question through RescanWaitsForBarcode.
    SetBarcodeOpen(kind, true);
    if (show) show(port, kind);
    SetBarcodeOpen(kind, false);
  }
}

bool BarcodeOpen(BarcodeKind kind) { return gQVGlobal.barcodePending[Index(kind)] != 0; }

void SetBarcodeOpen(BarcodeKind kind, bool open) { gQVGlobal.barcodePending[Index(kind)] = open ? 1 : 0; }

bool RescanWaitsForBarcode(const BarcodeSettings& s) {
  if (s.inputMode != 0) return false;
  return (s.enSN && BarcodeOpen(BarcodeKind::SerialNumber)) || (s.enWWN && BarcodeOpen(BarcodeKind::Wwn)) ||
         (s.enPSID && BarcodeOpen(BarcodeKind::Psid)) || (s.enPPID && BarcodeOpen(BarcodeKind::Ppid));
}

void PrepareBarcodeQuestion(int port, BarcodeKind kind) {
  if (!ValidPort(port)) return;
  // Only the table is emptied. The record's text is left alone, and AsksBarcode has already found
  // it empty on the way here from AskBarcodes.
  if (kind == BarcodeKind::SerialNumber) std::memset(tbl_PortSN[port], 0, PORT_SN_SIZE);
  if (kind == BarcodeKind::Ppid) std::memset(tbl_PortPPID[port], 0, PORT_PPID_SIZE);
  if (kind == BarcodeKind::Psid) std::memset(tbl_PortPSID[port], 0, PORT_PSID_SIZE);
}

bool StoreBarcode(int port, BarcodeKind kind, std::string_view text) {
  if (!ValidPort(port)) return false;
  // Done before the cut and before the log calls below, so the code is registered as a secret in
  // its full scanned length.
  if (kind == BarcodeKind::Psid) RegisterSecret(text);
  bool whole = true;
  if (text.size() > BarcodeMaxLength(kind)) {
    MptDbgPrint("######### - Port %d: %s barcode of %zu characters cut to %zu\n", port + 1, BarcodeLabel(kind),
                text.size(), BarcodeMaxLength(kind));
    text = text.substr(0, BarcodeMaxLength(kind));
    whole = false;
  }
  PortDevInfo_t& rec = PortDevInfo[port];
  // Clearing the full width leaves no tail of a longer earlier code behind a shorter new one.
  std::memset(BarcodeEntry(port, kind), 0, BarcodeEntryWidth(kind));
  switch (kind) {
    case BarcodeKind::SerialNumber:
      // The &= does not short-circuit: the table copy below still runs when this one reports a
      // cut, and either one makes the result false.
      whole &= CopyTextField(rec.sSN, text, "sSN");
      whole &= CopyTextField(tbl_PortSN[port], text, "tbl_PortSN");
      break;
    case BarcodeKind::Wwn:
      whole &= CopyTextField(rec.sWWN, text, "sWWN");
      whole &= CopyTextField(tbl_PortWWN[port], text, "tbl_PortWWN");
      break;
    case BarcodeKind::Ppid:
      whole &= CopyTextField(rec.sPPID, text, "sPPID");
      whole &= CopyTextField(tbl_PortPPID[port], text, "tbl_PortPPID");
      break;
    case BarcodeKind::Psid:
      whole &= CopyTextField(rec.sPSID, text, "sPSID");
      whole &= CopyTextField(tbl_PortPSID[port], text, "tbl_PortPSID");
      break;
  }
  return whole;
}
