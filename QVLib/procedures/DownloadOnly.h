#pragma once
// The earlier edition's download without preformat: the drive keeps its NAND
// info page, its partial-good pages and the firmware's DPD block, and every
// page written to the loader blocks is read back at once.
#include <cstdint>
#include <span>

// Download on (exactly 1) and Preformat off. Logs its answer at every call.
bool IsDownloadOnly();
// The earlier edition in a download-only run; the current edition never asks.
bool EarlierDownloadOnly();

// The result code of a kept partial-good page without its signature.
inline constexpr uint8_t DOWNLOAD_FAIL_PARTIAL_GOOD_SIGNATURE = 211;

// Copies table pages 48-51 of `stream` (as VP_GetTables read them) into the
// port's partial-good area. A page without the parameter-page signature puts
// 211, 0 and the page into `result` and fails.
bool KeepPartialGoodPages(uint8_t port, std::span<const uint8_t> stream, std::span<uint8_t> result);

// Reads page 54 of the loader blocks of every mapped die until one answers
// with a good status, keeps its DPD block in the port's FWDPD, then erases
// the loader blocks of every die. Without a good copy nothing is erased.
bool DownloadOnlyDpdStep(uint8_t port, std::span<uint8_t> result);

// The earlier edition's download-only run puts the port's kept DPD block into
// the system firmware's head page when bEnKeepFWDPD is set; false when the
// caller builds the block itself.
bool PutKeptFwDpd(uint8_t port, std::span<uint8_t> page);

// Reads the page just written to one loader block back and compares its
// `bytes` with `image`; false on a failed read or a difference.
bool CompareWrittenPage(uint8_t port, uint8_t ch, uint8_t ce, uint16_t block, uint16_t page, uint8_t ecc,
                        uint8_t scramble, const uint8_t* image, uint32_t sectors, uint8_t countByte,
                        const char* failLine);
