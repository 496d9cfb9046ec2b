#pragma once
// Whether a drive already carries a partition table, and whether it holds
// an NTFS partition, from its first sectors.
#include <cstdint>

inline constexpr int PARTITION_NONE = 0;
inline constexpr int PARTITION_GPT = 1;
inline constexpr int PARTITION_MBR = 2;

// PARTITION_GPT, PARTITION_MBR or PARTITION_NONE (also when the read failed).
int VP_HasPartitionTable(uint8_t port);
// 1 when an NTFS partition was found, 0 not. A basic-data partition that
// starts beyond the 32-bit sector address is not read (and not found).
int VP_FindNTFSPartition(uint8_t port);
