/*
 * Asks for the drive's mode before touching its sectors: in loader or GDP mode both questions
 * answer 0 without a read, otherwise the partition detector's result is reduced to 0 or 1.
 */
#include "QVLib/ports/PartitionChecks.h"

#include "QVLib/channel/DriveMode.h"
#include "QVLib/ports/PartitionDetect.h"
#include "settings/ApIniState.h"

namespace {

bool SectorsReadable(uint8_t port) { return VP_IsLoaderMode(port) == 0 && VP_IsGDPMode(port) == 0; }

}  // namespace

int IsDiskPartitioned(uint8_t port) {
  if (!SectorsReadable(port)) return 0;
  return VP_HasPartitionTable(port) != PARTITION_NONE ? 1 : 0;
}

int MustRemovePartition(uint8_t port) {
  if (AP_INIState.EnNoCheckPartition != 0 || !SectorsReadable(port)) return 0;
  return VP_FindNTFSPartition(port) != 0 ? 1 : 0;
}
