// Resident memory of the per-port records and buffers: 128 ports without a
// drive, then one port that used its whole share.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "QVLib/channel/PortInstance.h"

namespace {

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

void TouchPort(int port) {
  AP_Instance_t& r = AP_Instance[port];
  for (uint8_t* table : {r.pEarlyTbl, r.pDefectTbl, r.pRemapTbl, r.pVRemapTbl, r.pLaterTbl, r.pEraseCountBuf})
    std::memset(table, 1, PORT_TABLE_BUF_SIZE);
  std::memset(r.pWorkBuf, 1, PORT_WORK_BUF_SIZE);
  for (int item = 0; item < TEST_ITEM_COUNT; ++item)
    for (int slot = 0; slot < ITEM_LOG_SLOTS; ++slot)
      std::memset(gItemLogSlot[slot][port][item], 1, ITEM_LOG_SLOT_SIZE);
}

}  // namespace

int main() {
  const long before = ResidentKb();
  if (!AllocPortBuffers()) {
    std::printf("AllocPortBuffers failed\n");
    return 1;
  }
  const long empty = ResidentKb();
  TouchPort(0);
  const long onePort = ResidentKb();
  std::printf("resident before AllocPortBuffers: %ld KB\n", before);
  std::printf("128 ports, no drive:              %ld KB (+%ld KB)\n", empty, empty - before);
  std::printf("one port's buffers all written:   %ld KB (+%ld KB)\n", onePort, onePort - empty);
  FreePortBuffers();
  return 0;
}
