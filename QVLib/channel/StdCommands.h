#pragma once
// The standard ATA and SCSI commands the tool sends. ATA commands travel as
// SAT ATA PASS-THROUGH CDBs. A port on the USB command path (the controller
// is the USB device) has no ATA command set: there each ATA command either
// reports success or fails without sending anything, and the SCSI forms are
// used where they exist. Every function returns 1 on success, 2 on failure.
#include <cstdint>

inline constexpr int INQUIRY_REPLY_LENGTH = 40;
// The last LBA a 28-bit READ/WRITE DMA can address.
inline constexpr uint64_t ATA_LBA28_LAST = 0x0FFFFFFF;

int VC_STD_Identify(uint8_t port, void* buffer, uint32_t sectors);
int VC_STD_SetFeatures(uint8_t port, uint8_t feature, uint32_t value);
// On failure the first 8 bytes of `buffer` hold the failure record: the
// operation (2 read, 1 write) and the LBA, 32-bit little-endian each.
// A range that passes the 28-bit limit, or more than 256 sectors, goes as
// the 48-bit READ/WRITE DMA EXT on the sector path. A range above the
// port's transfer limit is sent as several commands within it.
int VC_STD_ReadDMA(uint8_t port, void* buffer, uint32_t sectors, uint32_t lba);
int VC_STD_WriteDMA(uint8_t port, void* buffer, uint32_t sectors, uint32_t lba);
int VC_STD_Trim(uint8_t port, void* rangesSector);
int VC_STD_ReadCapacity(uint8_t port, void* buffer, uint32_t sectors);
int VC_STD_FlushCache(uint8_t port);
int VC_STD_Nop(uint8_t port);
int VC_STD_Inquiry(uint8_t port, void* buffer);
int VC_STD_ReadNativeMax(uint8_t port);
int VC_STD_ReadNativeMaxExt(uint8_t port);
int VC_STD_SetMax(uint8_t port, uint64_t maxLba);
int VC_STD_SetMaxExt(uint8_t port, uint64_t maxLba);
