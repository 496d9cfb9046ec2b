#pragma once
// The system firmware bin: its tag, the part table of the header, the
// version text, the code map (where each code part lies in the bin and how
// far it spans), the customer ID and the optional code-bank table. Parsed
// from the file's bytes; nothing is read past the end of the file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kSysBinTag = "RQ47V_FWTAG_V01";
inline constexpr size_t kMaxCodeParts = 16;
inline constexpr size_t kMaxCodeBanks = 160;
inline constexpr uint32_t kFirstCodeOffset = 0x1000;
inline constexpr uint32_t kCodeBlockSpan = 0x4000;
inline constexpr size_t kSysVersionOffset = 4822;
inline constexpr size_t kSysVersionSize = 18;
inline constexpr size_t kCustomerIdOffset = 5136;

struct CodePart {
  uint32_t dwCodePartOffset = 0;
  uint32_t dwCodePartLenth = 0;
  uint32_t dwBinCodeOffset = 0;
  uint32_t dwCodePartSpan = 0;
  // The four bytes right after the part (AA AA marks a part laid out in
  // whole code blocks); zero where the file ends first.
  std::array<uint8_t, 4> probe{};
};

struct CodeBank {
  uint16_t wFirstPage = 0;
  uint16_t wLastPage = 0;
  uint32_t dwBinCodeOffset = 0;
};

// A version text split into fields of 1, 2, 3, 3, 5, 2 and 2 characters.
struct FwVersionText {
  std::string text;
  std::array<std::string, 7> fields;
  int svnMajorVersion = 0;  // field 1
  int ifVersion1 = 0;       // field 6
  int ifVersion2 = 0;       // field 7
  // " (f1.f2.f3.f4.f5.f6.f7)"
  std::string DisplayForm() const;
};

// Splits and reads a version text. Empty text gives nothing; a text whose
// numeric fields (1, 6 and 7) are not decimal numbers gives an error text.
struct VersionParse {
  std::optional<FwVersionText> version;
  std::string error;
};
VersionParse ParseFwVersionText(std::string_view text);

struct SysBinOptions {
  bool enCodeBank = false;  // [FwSetting] EnCodeBank
};

struct SysBinInfo {
  std::vector<CodePart> parts;  // the code map; its size is the code count
  bool oldRsaLayout = false;    // interface version 1 is 2: map from the old-layout block
  std::optional<FwVersionText> version;
  uint32_t customerId = 0;
  std::vector<CodeBank> banks;
};

struct SysBinParse {
  bool ok = false;
  std::string error;  // the operator's message when !ok; `shownName` names the file in it
  SysBinInfo info;
};

// Refuses a bin with the wrong tag, more than 16 parts or 160 banks, a
// version text that can't be read, or code parts, banks or fields that lie
// past the end of the file.
SysBinParse ParseSysFwBin(std::span<const uint8_t> file, const SysBinOptions& options, std::string_view shownName);

// Text of `size` bytes at `offset` up to its first NUL; empty when the file
// is shorter than offset + size.
std::string ReadFixedText(std::span<const uint8_t> file, size_t offset, size_t size);
