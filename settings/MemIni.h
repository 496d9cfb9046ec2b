#pragma once
// DAT\mem.ini: the read-retry tables of the flash parts. A section per part
// family, op command type and table ("B27A_007_2", "N18A_005_OG_1", ...)
// holds rows RR_000, RR_001, ...; a row is a list of hexadecimal bytes
// separated by commas, stored scrambled, and a byte that starts with "X"
// ends the table. ReadSortIni reads the table that fits the selected part
// and the retry choice into AP_RDT_Param.ReadRetryTable.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Notice.h"

// Full path of DAT\mem.ini, kept by the load path for START.
extern std::filesystem::path MemIniPath;

inline constexpr size_t kRetryTableBytes = 2048;
inline constexpr int kRetryRowsMax = 500;
inline constexpr size_t kRetryRowBytesMax = 20;
inline constexpr size_t kRetryRowTextMax = 99;

// The key the rows are scrambled with: ten decimal digits. It is a setting
// ([RDSetting] MemIniKey in the tool settings); this is its default, which the
// tools that write the file use too.
inline constexpr std::string_view kDefaultMemIniKey = "7250318469";
// The key in use: the setting when it is ten digits, else the default.
std::string MemIniKey();

// Every character of a stored row is the plain character raised by the key
// character at the same position modulo 10 (mod 256). A one-character value
// (the "X" of a missing row) is not scrambled.
std::string UnscrambleMemRow(std::string_view stored, std::string_view key);
std::string ScrambleMemRow(std::string_view plain, std::string_view key);

// Returns 1 when the retry choice is none or the table was read up to its
// end marker; then the table and bTLCShiftReadCnt hold the rows read and
// bSLCShiftReadCnt is 0. Returns 0 when the path is empty, the file cannot be
// loaded, the section is missing, a row is malformed (not hexadecimal bytes,
// longer than 99 characters or 20 bytes), the rows exceed 2,048 bytes, or no
// end marker comes within 500 rows; then the table is empty and both counts
// are 0. Every failure but a load failure is added to `notices` for the
// operator. The unscrambled rows are never written to the log.
int ReadSortIni(const std::filesystem::path& path, platform::Notices& notices);
