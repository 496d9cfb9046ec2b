#pragma once
// The port manager's two partition questions about an idle drive: does it
// already carry a partition table, and does it hold a data partition that
// must be removed before a run. A drive in its loader or running GDP has no
// readable sectors, so both answer 0 for it (as for a mode that does not
// answer: any non-zero mode answer counts as that mode).
#include <cstdint>

// 1 when the drive's sectors hold a GPT or MBR partition table.
int IsDiskPartitioned(uint8_t port);
// 1 when the drive holds a basic-data or NTFS partition and the check is
// not switched off ([Setting] EnNoCheckPartition).
int MustRemovePartition(uint8_t port);
