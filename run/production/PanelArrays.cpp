/*
 * Keeps the displayed state of each port behind one mutex and offers it as copies. Setters go
 * through WithEntry, which ignores an invalid port; snapshots return by value, so the caller reads
 * without the lock. The barcode tables are plain arrays that this mutex does not cover.
 */
#include "run/production/PanelArrays.h"

#include <cstring>
#include <mutex>

#include "base/Logger.h"

char tbl_PortSN[MAX_PORT_NUM][PORT_SN_SIZE];
char tbl_PortWWN[MAX_PORT_NUM][PORT_WWN_SIZE];

namespace {

std::mutex gPanelLock;
std::array<PanelEntry, MAX_PORT_NUM> gPanels;


template <class F>
void WithEntry(int port, F&& change) {
  if (!ValidPort(port)) return;
  std::lock_guard lock(gPanelLock);
  change(gPanels[static_cast<size_t>(port)]);
}

}  // namespace

void SetPanelStateText(int port, std::string text) {
  // Swapping keeps the locked time short: the old text is freed with the parameter, after the lock
  // is gone.
  WithEntry(port, [&](PanelEntry& e) { e.stateText.swap(text); });
}
void SetPanelPercent(int port, int32_t percent) {
  WithEntry(port, [&](PanelEntry& e) { e.percent = percent; });
}
void SetPanelSNText(int port, std::string text) {
  WithEntry(port, [&](PanelEntry& e) { e.snText.swap(text); });
}
void SetPanelWWNText(int port, std::string text) {
  WithEntry(port, [&](PanelEntry& e) { e.wwnText.swap(text); });
}
void SetPanelEntry(int port, PanelEntry entry) {
  WithEntry(port, [&](PanelEntry& e) { e = std::move(entry); });
}

PanelEntry PanelSnapshot(int port) {
  if (!ValidPort(port)) return {};
  std::lock_guard lock(gPanelLock);
  return gPanels[static_cast<size_t>(port)];
}

std::array<PanelEntry, MAX_PORT_NUM> PanelSnapshotAll() {
  std::lock_guard lock(gPanelLock);
  return gPanels;
}

std::string_view FieldText(const char* field, size_t size) {
  // The search stops at `size`, so a full field without a NUL is valid.
  const void* nul = std::memchr(field, 0, size);
  return {field, nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : size};
}

bool CopyTextField(char* dest, size_t destSize, std::string_view source, const char* what) {
  if (destSize == 0) return source.empty();
  if (const size_t nul = source.find('\0'); nul != std::string_view::npos) source = source.substr(0, nul);
  const bool fits = source.size() < destSize;
  // One byte stays for the NUL: 20 characters into an 18-byte field copy 17. The zeroed rest
  // leaves nothing of a longer earlier text.
  const size_t n = fits ? source.size() : destSize - 1;
  std::memcpy(dest, source.data(), n);
  std::memset(dest + n, 0, destSize - n);
  if (!fits)
    MptDbgPrint("######### - %s: '%.*s' is longer than %zu characters and was cut\n", what,
                static_cast<int>(source.size()), source.data(), destSize - 1);
  return fits;
}
