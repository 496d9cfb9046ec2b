/*
 * Passes the port number, the modes and the drive's own answer as gates before it opens the vendor
 * channel and reads the status. The port's record is touched only after a successful read.
 */
#include "QVLib/procedures/SortStatusRefresh.h"

#include <vector>

#include "QVLib/channel/DriveMode.h"
#include "QVLib/ports/PortMerge.h"
#include "QVLib/procedures/SortStatus.h"

namespace {

constexpr size_t kStatusByte = 4;

}  // namespace

SortRefresh RefreshSortStatus(int port, uint8_t toolMode, uint8_t runSortingMode) {
  if (port < 0 || port >= MAX_PORT_NUM) return SortRefresh::NotAsked;
  if (toolMode != 1 || (runSortingMode != 1 && runSortingMode != 3)) return SortRefresh::NotAsked;
  const auto p = static_cast<uint8_t>(port);
  // Asked after the mode checks, so a drive outside SORT mode gets no command from here.
  if (VP_IsRDTMode(p) == 0) return SortRefresh::NotAsked;
  VP_EnableVendorCmd(p, 1);  // a refused channel shows in the status read
  std::vector<uint8_t> reply(kSortStatusBufferBytes, 0);
  if (!VP_PROC_SORT_STATUS(p, reply)) return SortRefresh::ReadFailed;
  PortDevInfo_t& rec = PortDevInfo[port];
  rec.nSortStatus = reply[kStatusByte];
  rec.nExecuteStatus = StatusOfSortByte(reply[kStatusByte]);
  return rec.nExecuteStatus == STATUS_SORTING ? SortRefresh::Sorting : SortRefresh::Done;
}
