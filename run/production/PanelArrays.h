#pragma once
// What the port panels show while drives run. Workers write their own port's
// entries here and never touch a widget; the window's refresh timer copies a
// snapshot into the panels. Every write replaces an entry whole under a short
// lock, so a reader sees the old text or the new one, never a mix.
//
// Also the per-port barcode tables (serial number and WWN scanned for a
// port), which the run start copies into the port record.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "QVLib/channel/PortInstance.h"

struct PanelEntry {
  std::string stateText;  // PanelStateText
  int32_t percent = 0;    // PanelPercent
  std::string snText;     // PanelSNText
  std::string wwnText;    // PanelWWNText
};

void SetPanelStateText(int port, std::string text);
void SetPanelPercent(int port, int32_t percent);
void SetPanelSNText(int port, std::string text);
void SetPanelWWNText(int port, std::string text);
// All four at once (the run start's reset of a port).
void SetPanelEntry(int port, PanelEntry entry);
PanelEntry PanelSnapshot(int port);
std::array<PanelEntry, MAX_PORT_NUM> PanelSnapshotAll();

inline constexpr size_t PORT_SN_SIZE = 40;
inline constexpr size_t PORT_WWN_SIZE = 18;
extern char tbl_PortSN[MAX_PORT_NUM][PORT_SN_SIZE];
extern char tbl_PortWWN[MAX_PORT_NUM][PORT_WWN_SIZE];

// Copies the text in `source` (up to its first NUL) into the fixed field
// `dest` of `destSize` bytes, always NUL-terminated. A text that does not
// fit is cut and logged with `what`; false then.
bool CopyTextField(char* dest, size_t destSize, std::string_view source, const char* what);
// The text of a fixed field: up to its first NUL or its end.
std::string_view FieldText(const char* field, size_t size);

template <size_t N>
std::string_view FieldText(const char (&field)[N]) {
  return FieldText(field, N);
}
template <size_t N>
bool CopyTextField(char (&dest)[N], std::string_view source, const char* what) {
  return CopyTextField(dest, N, source, what);
}
