/*
 * Runs two vendor procedures, each refusing a short buffer before it talks to the drive. The sweep
 * loads GDP first and stops if that fails; the status read loads nothing, so the sorting firmware
 * must already be running.
 */
#include "QVLib/procedures/SortStatus.h"

#include "QVLib/procedures/GdpExec.h"
#include "QVLib/procedures/ImageLoad.h"
#include "base/Logger.h"

bool VP_PROC_NandSweep(uint8_t port, std::span<uint8_t> buffer, uint8_t parameter) {
  MptDbgPrint("######### - [%d]VP_PROC_NandSweep\n", port);
  if (buffer.size() < kNandSweepBufferBytes) return false;
  if (!VP_LoadGDP(port, buffer.data(), nullptr, 0)) return false;
  uint8_t status = 0;
  // The call answers a number, and only 1 counts as a finished sweep.
  return VA_GDP_NandSweep(port, buffer.data(), &status, 1, parameter) == 1;
}

bool VP_PROC_SORT_STATUS(uint8_t port, std::span<uint8_t> buffer) {
  if (buffer.size() < kSortStatusBufferBytes) return false;
  uint8_t status = 0;
  const bool ok = VA_RDT_SORT_STATUS(port, buffer.data(), &status, 1);
  const uint8_t* b = buffer.data();
  MptDbgPrint("%08X - %02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X \n", 0, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
  return ok;
}
