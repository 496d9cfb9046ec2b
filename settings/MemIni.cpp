/*
 * Fills AP_RDT_Param with the read-retry rows of the selected part. ReadSortIni clears the old
 * table, builds section names from the part name, the op command type and the retry choice, and
 * passes them to ReadTable, which unscrambles row after row and lets ReadRow append the bytes to a
 * local RetryTable. The global table is written after the last end marker was found, so a failure
 * halfway leaves it cleared.
 */
#include "settings/MemIni.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "base/Logger.h"
#include "platform/Notice.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "settings/IniEngine.h"
#include "settings/RDTParam.h"

std::filesystem::path MemIniPath;

namespace {

// Ten ASCII digits keep every shift between 0x30 and 0x39.
bool IsKey(std::string_view key) {
  return key.size() == 10 && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Shift(std::string_view text, std::string_view key, int sign) {
  std::string out(text);
  // An empty key has to return here, since the loop takes the position modulo the key length.
  if (out.size() == 1 || key.empty()) return out;
  // Under a key that begins with 72, plain "1A" is stored as "hs" (0x31 + 0x37 = 0x68, 0x41 + 0x32
  // = 0x73), and sign -1 takes it back. The cast keeps the low byte, so both directions wrap
  // alike.
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char>(static_cast<uint8_t>(out[i]) + sign * static_cast<uint8_t>(key[i % key.size()]));
  return out;
}

std::string SectionName(const char* format, const std::string& family, int op, int n) {
  char name[96];
  std::snprintf(name, sizeof name, format, family.c_str(), op, n);
  return name;
}

// "%s_%03d_%s_%01d": family, op, the three-character suffix (which a short
// part name leaves shorter or empty), table.
std::string SuffixedSectionName(const std::string& family, int op, const std::string& suffix, int n) {
  char name[96];
  std::snprintf(name, sizeof name, "%s_%03d_%s_%01d", family.c_str(), op, suffix.c_str(), n);
  return name;
}

// Logs a finding and keeps it for the operator.
void Notice(platform::Notices& notices, const std::string& text) {
  MptDbgPrint("%s\n", text.c_str());
  notices.push_back(platform::PlainNotice(text));
}

// The bytes of one table read so far, across both tables of full-and-easy.
struct RetryTable {
  std::vector<uint8_t> bytes;
};

// One byte token: hexadecimal digits (at most 8, the low byte is kept).
std::optional<uint8_t> ByteOf(std::string_view token) {
  // A ninth digit would push the first one out of the 32 bits. An empty token, as in "12,,34" or
  // after a trailing comma, is refused too.
  if (token.empty() || token.size() > 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : token) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    v = (v << 4) | static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10));
  }
  return static_cast<uint8_t>(v);
}

enum class RowResult { Bytes, EndMarker, Bad };

// Splits one unscrambled row at commas into `table`; an "X" token ends the table.
RowResult ReadRow(std::string_view plain, RetryTable& table, std::string& why) {
  size_t rowBytes = 0;
  while (true) {
    const size_t comma = plain.find(',');
    const std::string_view token = plain.substr(0, comma);
    // Tested before ByteOf, which would refuse the X. What follows it in the row is ignored; bytes
    // ahead of it stay in the table.
    if (!token.empty() && token[0] == 'X') return RowResult::EndMarker;
    const std::optional<uint8_t> byte = ByteOf(token);
    if (!byte) {
      why = "holds a byte that is not hexadecimal";
      return RowResult::Bad;
    }
    if (++rowBytes > kRetryRowBytesMax) {
      why = "holds more than 20 bytes";
      return RowResult::Bad;
    }
    // The limit covers earlier rows and, for retry type 3, the first table as well: 102 rows of 20
    // bytes make 2040, and the ninth byte of the next row is refused.
    if (table.bytes.size() == kRetryTableBytes) {
      why = "goes past the 2048 bytes of the retry table";
      return RowResult::Bad;
    }
    table.bytes.push_back(*byte);
    if (comma == std::string_view::npos) return RowResult::Bytes;
    plain.remove_prefix(comma + 1);
  }
}

// Reads one section up to its end marker; the row count on success.
std::optional<int> ReadTable(const std::string& section, const std::string& key, RetryTable& table,
                             platform::Notices& notices) {
  // Without this test a missing section would read as X in RR_000 and pass for an empty table.
  if (!IniSectionExists(section, IniText::Mem)) {
    Notice(notices, "[" + section + "] is not exist! Please check retry table");
    return std::nullopt;
  }
  MptDbgPrint("ReadSORT INI %s  (O) \n", section.c_str());
  for (int k = 0; k < kRetryRowsMax; ++k) {
    char rowKey[16];
    std::snprintf(rowKey, sizeof rowKey, "RR_%03d", k);
    MptDbgPrint("sTmp1 = %s\n", rowKey);
    // Room for one character over the limit and a terminator, so that a row that is too long
    // differs in length from one of exactly 99.
    char stored[kRetryRowTextMax + 2] = {};
    // A missing row reads as X, so rows must be numbered without gaps: a section that skips RR_005
    // ends after five rows.
    const size_t length = IniGetString(section, rowKey, "X", stored, sizeof stored, IniText::Mem);
    MptDbgPrint("stringlength = %d,  sTmp2 = %s\n", static_cast<int>(length), stored);
    std::string why;
    if (length > kRetryRowTextMax) {
      why = "is longer than 99 characters";
    } else {
      // The unscrambled string is a temporary that lives until ReadRow has returned. Below,
      // continue moves on to the next row, while break just leaves the switch and reaches the
      // notice.
      switch (ReadRow(UnscrambleMemRow({stored, length}, key), table, why)) {
        case RowResult::EndMarker:
          MptDbgPrint("i = %d \n", k);
          // The marker's own row is not counted: X in RR_012 returns 12, and X in RR_000 returns
          // 0, a success without rows.
          return k;
        case RowResult::Bytes:
          continue;
        case RowResult::Bad:
          break;
      }
    }
    Notice(notices, "[" + section + "] " + rowKey + " " + why + "! Please check retry table");
    return std::nullopt;
  }
  Notice(notices, "[" + section + "] has no end mark in RR_000 to RR_499! Please check retry table");
  return std::nullopt;
}

// The first test that holds decides. A table index on N18A outranks the cell-mode flags, and an
// index above 2 takes the plain name.
std::string SingleTableSection(const std::string& family, const std::string& suffix, int op, int n) {
  const AP_INIState_t& s = AP_INIState;
  const uint8_t index = AP_RDT_Param.RetryTableIndex;
  if (index != 0 && family == "N18A") {
    if (index == 1) return SectionName("%s_%03d_OG_%01d", family, op, n);
    if (index == 2) return SectionName("%s_%03d_DAZ_%01d", family, op, n);
    return SectionName("%s_%03d_%01d", family, op, n);
  }
  if (s.bIseTLC) return SectionName("%s_%03d_eTLC_%01d", family, op, n);
  if (s.bEnPureMLC) return SectionName("%s_%03d_pMLC_%01d", family, op, n);
  if (s.bIsiTLC) return SectionName("%s_%03d_iTLC_%01d", family, op, n);
  if (family == "BIC3" && AP_RDT_Param.FRetryindERetry) return SuffixedSectionName(family, op, suffix, n);
  return SectionName("%s_%03d_%01d", family, op, n);
}

}  // namespace

std::string UnscrambleMemRow(std::string_view stored, std::string_view key) { return Shift(stored, key, -1); }
std::string ScrambleMemRow(std::string_view plain, std::string_view key) { return Shift(plain, key, +1); }

std::string MemIniKey() {
  char key[32] = {};
  IniGetString("RDSetting", "MemIniKey", kDefaultMemIniKey, key, sizeof key, IniText::Tool);
  if (IsKey(key)) return key;
  MptDbgPrint("MemIniKey is not ten digits, the default key is used\n");
  return std::string(kDefaultMemIniKey);
}

int ReadSortIni(const std::filesystem::path& path, platform::Notices& notices) {
  MptDbgPrint("ReadSORT INI  --- iniFile = %s \n", path.string().c_str());
  // Cleared ahead of every return, so the rows of a part chosen earlier can't remain after a
  // failure or with retry type 0.
  AP_RDT_Param.bTLCShiftReadCnt = 0;
  AP_RDT_Param.bSLCShiftReadCnt = 0;
  std::memset(AP_RDT_Param.ReadRetryTable, 0, sizeof AP_RDT_Param.ReadRetryTable);
  const int retryType = AP_RDT_Param.Retrytype;
  if (retryType == 0) return 1;

  const std::string uniName(AP_INIState.FlashUniName, strnlen(AP_INIState.FlashUniName, sizeof AP_INIState.FlashUniName));
  const std::string family = uniName.substr(0, 4);
  // substr throws when its start lies past the end, hence the length test for short names.
  const std::string suffix = uniName.size() > 4 ? uniName.substr(4, 3) : std::string();
  const int op = AP_Flash.bOPCmdType;

  if (path.empty()) return 0;
  if (!IniLoadMemFile(path)) {
    MptDbgPrint("Read Sort ini Fail \n");
    return 0;
  }
  const std::string key = MemIniKey();
  RetryTable table;
  int rows = 0;
  // Type 3 joins two sections in one table, first table 1, then table 2. The index changes the
  // first name for any family, and the second stays plain: index 1 with B27A and op 7 reads
  // B27A_007_OG_1, then B27A_007_2.
  if (retryType == 3) {
    const uint8_t index = AP_RDT_Param.RetryTableIndex;
    const char* easyFormat = index == 1 ? "%s_%03d_OG_%01d" : index == 2 ? "%s_%03d_DAZ_%01d" : "%s_%03d_%01d";
    const std::optional<int> easy = ReadTable(SectionName(easyFormat, family, op, 1), key, table, notices);
    if (!easy) return 0;
    const std::optional<int> full = ReadTable(SectionName("%s_%03d_%01d", family, op, 2), key, table, notices);
    if (!full) return 0;
    rows = *easy + *full;
  } else {
    const std::optional<int> one = ReadTable(SingleTableSection(family, suffix, op, retryType), key, table, notices);
    if (!one) return 0;
    rows = *one;
  }
  // An empty table has no bytes to copy (and no storage to copy from).
  if (!table.bytes.empty()) std::memcpy(AP_RDT_Param.ReadRetryTable, table.bytes.data(), table.bytes.size());
  AP_RDT_Param.bTLCShiftReadCnt = static_cast<uint8_t>(rows);
  return 1;
}
