#pragma once
// The table pages of the loader blocks (logical pages 3-53): gathered into
// one stream before a download, from the preformat's work buffer or read
// back from the drive, and written completed to both loader blocks of every
// die.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

inline constexpr int kFirstTablePage = 3;
inline constexpr int kLastStreamPage = 53;
inline constexpr int kLastWrittenTablePage = 45;
inline constexpr size_t kWorkPageStride = 0x4000;

// The texts of the run that the MP setting page carries, 16 bytes each.
struct MpRunTexts {
  std::array<char, 16> toolVersion{};
  std::array<char, 16> gdpVersion{};  // dotted
  std::array<char, 16> startTime{};   // "%04d/%02d/%02d %02d:%02d"
  std::array<uint8_t, 16> settingsBlock{};
  std::array<uint8_t, 16> firmwareBlock{};
};
// Set by START for every worker; read-only while a run lasts.
extern MpRunTexts gMpRunTexts;

// How many stream bytes VP_GetTables fills with the current settings.
size_t TableStreamBytes();
// Where logical page `page` starts in that stream; SIZE_MAX when it holds none.
size_t TableStreamOffset(int page);
// True when every page read from the drive was found on some die. `stream`
// must hold TableStreamBytes().
bool VP_GetTables(uint8_t port, std::span<uint8_t> pageBuffer, std::span<uint8_t> stream);
// A copy of a table stream for a dump file: the PSID of its OPAL pages masked.
std::vector<uint8_t> TableStreamForDump(std::span<const uint8_t> stream);
// Builds the MP setting page (logical page 23) into `page` (one page).
void BuildMpSettingPage(uint8_t port, std::span<uint8_t> page, const char* serial20, const char* wwn9);
// Writes logical pages 3-45 from the stream; the PSID goes into the OPAL
// image and is never logged. True when every page was written.
bool VP_WriteTables(uint8_t port, std::span<uint8_t> pageBuffer, std::span<const uint8_t> stream, const char* psid32,
                    const char* serial20, const char* wwn9);
// One logical page (the first page of `page`) to both loader blocks of every mapped die.
bool WriteLoaderPageToAllDies(uint8_t port, uint16_t logical, const uint8_t* page);
