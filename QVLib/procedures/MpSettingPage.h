#pragma once
// The MP-setting page the earlier edition writes behind the system firmware's
// code: a 32-byte head (tag, tool version, image length, 0x5A, checksum) and
// the settings record in the earlier edition's layout, 0xCC after it.
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr size_t kMpSettingHeadBytes = 32;
inline constexpr size_t kMpSettingImageBytes = 11702;

// The 8-bit sum over the checksummed part of an earlier-layout record image
// (the [Setting] fields from ProductModel to bEnRaidByDie, less the counters,
// serial and port texts, capacities and other per-station fields).
uint8_t MpSettingRecordSum(std::span<const uint8_t, kMpSettingImageBytes> image);

// Lays the page over the first `pageBytes` of `buffer` (0xCC filled first);
// the image is copied whole even when the page is smaller. `buffer` holds at
// least max(pageBytes, 32 + image). Returns the record sum.
uint8_t BuildMpSettingPageImage(std::span<uint8_t> buffer, uint32_t pageBytes,
                                std::span<const uint8_t, kMpSettingImageBytes> image, const char (&version)[16]);

// Builds the page for `port` in slot 0 of its 128 KB result buffer, copies it
// to every channel's slot, keeps a copy in MPSetting.raw and writes it to
// logical page `logical` of both loader blocks of every die.
bool WriteMPSettingPage(uint8_t port, std::span<uint8_t> buffer, uint16_t logical);
