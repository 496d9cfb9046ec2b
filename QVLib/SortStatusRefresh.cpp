#include "QVLib/SortStatusRefresh.h"

#include "QVLib/DriveMode.h"
#include "QVLib/GdpExec.h"
#include "QVLib/PortMerge.h"

namespace {

constexpr size_t kStatusByte = 4;
constexpr uint8_t kWaitForStatus = 1;

}  // namespace

bool ReadSortStatusReply(uint8_t port, std::vector<uint8_t>& reply) {
  // The firmware answers a status read with 32 sectors: the buffer takes
  // them all, whatever part of it the caller looks at.
  reply.assign(kSortStatusReplyBytes, 0);
  uint8_t status = 0;
  return VA_RDT_SORT_STATUS(port, reply.data(), &status, kWaitForStatus);
}

SortRefresh RefreshSortStatus(int port, uint8_t toolMode, uint8_t runSortingMode) {
  if (port < 0 || port >= MAX_PORT_NUM) return SortRefresh::NotAsked;
  if (toolMode != 1 || (runSortingMode != 1 && runSortingMode != 3)) return SortRefresh::NotAsked;
  const auto p = static_cast<uint8_t>(port);
  if (VP_IsRDTMode(p) == 0) return SortRefresh::NotAsked;
  VP_EnableVendorCmd(p, 1);  // a refused channel shows in the status read
  std::vector<uint8_t> reply;
  if (!ReadSortStatusReply(p, reply)) return SortRefresh::ReadFailed;
  PortDevInfo_t& rec = PortDevInfo[port];
  rec.nSortStatus = reply[kStatusByte];
  rec.nExecuteStatus = StatusOfSortByte(reply[kStatusByte]);
  return rec.nExecuteStatus == STATUS_SORTING ? SortRefresh::Sorting : SortRefresh::Done;
}
