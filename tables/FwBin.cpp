/*
 * Turns the bytes of a system firmware bin into a map of where its code parts and code banks lie.
 * ParseSysFwBin checks the tag and the minimum size before the fixed-offset reads, then reads the
 * version text, because the interface version in it chooses between a stored code map and one
 * computed by LayOutParts. Banks come last since they start where the last part ends. The first
 * failure ends the parse with ok still false and info possibly half filled.
 */
#include "tables/FwBin.h"

#include <algorithm>
#include <cstdio>

#include "tables/ImageBytes.h"

using namespace image_bytes;

namespace {

constexpr size_t kHeaderSize = 144;
constexpr size_t kOldLayoutOffset = 656;
constexpr size_t kOldLayoutSize = 304;
constexpr size_t kBankTableOffset = 1520;
constexpr size_t kBankTableSize = 2576;
// The customer ID is the field that ends furthest into the file, so a file of this size holds
// every fixed-offset block read below.
constexpr size_t kMinimumSize = kCustomerIdOffset + 4;
constexpr int kOldRsaInterface = 2;

std::string Message(const char* fmt, std::string_view name, unsigned long long a = 0, unsigned long long b = 0) {
  char text[512];
  std::snprintf(text, sizeof text, fmt, std::string(name).c_str(), a, b);
  return text;
}

// Nine digits at most keep the value within the range of int, so std::stoi can't throw on a field
// that passes.
bool IsDecimal(std::string_view field) {
  return !field.empty() && field.size() <= 9 &&
         std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Blocks are counted from base: 0x2000 with base 0x1000 lies 0x1000 into a block and becomes
// 0x5000, while 0x5000 stays as it is.
uint32_t RoundUpToBlock(uint64_t value, uint64_t base) {
  const uint64_t over = (value - base) % kCodeBlockSpan;
  return static_cast<uint32_t>(over == 0 ? value : value + kCodeBlockSpan - over);
}

void ReadProbe(std::span<const uint8_t> file, uint64_t at, CodePart& part) {
  for (size_t i = 0; i < 4; ++i)
    part.probe[i] = at + i < file.size() ? file[static_cast<size_t>(at + i)] : 0;
}

bool LaidOutInBlocks(const CodePart& part) { return part.probe[0] == 0xAA && part.probe[1] == 0xAA; }

// Parts one after the other from 0x1000; a part marked AA AA starts and
// spans whole code blocks.
void LayOutParts(std::span<const uint8_t> file, std::vector<CodePart>& parts) {
  uint64_t next = kFirstCodeOffset;
  for (size_t i = 0; i < parts.size(); ++i) {
    CodePart& p = parts[i];
    p.dwBinCodeOffset = static_cast<uint32_t>(next);
    p.dwCodePartSpan = p.dwCodePartLenth;
    // The probe is read at the packed position, before any rounding moves the part's start.
    ReadProbe(file, uint64_t{p.dwBinCodeOffset} + p.dwCodePartLenth, p);
    if (LaidOutInBlocks(p)) {
      if (i > 0) p.dwBinCodeOffset = RoundUpToBlock(p.dwBinCodeOffset, kFirstCodeOffset);
      // A marked first part of length 0x5000 spans 0x8000, so the next part starts at 0x9000.
      p.dwCodePartSpan = RoundUpToBlock(p.dwCodePartSpan, 0);
    }
    next = uint64_t{p.dwBinCodeOffset} + p.dwCodePartSpan;
    if (next > UINT32_MAX) next = UINT32_MAX;  // caught as lying past the file below
  }
}

}  // namespace

std::string FwVersionText::DisplayForm() const {
  std::string out = " (";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += '.';
    out += fields[i];
  }
  return out + ")";
}

// The seven widths add up to 18, so 102003004000050201 splits into 1, 02, 003, 004, 00005, 02 and
// 01, giving major version 1 and interface versions 2 and 1.
VersionParse ParseFwVersionText(std::string_view text) {
  text = text.substr(0, std::min(text.find('\0'), text.size()));
  if (text.empty()) return {};
  static constexpr size_t kWidths[7] = {1, 2, 3, 3, 5, 2, 2};
  FwVersionText v;
  v.text = std::string(text);
  size_t at = 0;
  for (size_t i = 0; i < 7; ++i) {
    // Clamping the start keeps substr from throwing on a short text; fields past its end become
    // empty, and an empty field 6 or 7 is refused below.
    v.fields[i] = std::string(text.substr(std::min(at, text.size()), kWidths[i]));
    at += kWidths[i];
  }
  if (!IsDecimal(v.fields[0]) || !IsDecimal(v.fields[5]) || !IsDecimal(v.fields[6]))
    return {std::nullopt, "version text \"" + v.text + "\" has no decimal major and interface versions"};
  v.svnMajorVersion = std::stoi(v.fields[0]);
  v.ifVersion1 = std::stoi(v.fields[5]);
  v.ifVersion2 = std::stoi(v.fields[6]);
  return {v, {}};
}

std::string ReadFixedText(std::span<const uint8_t> file, size_t offset, size_t size) {
  // Subtracting instead of adding offset and size avoids an overflow with huge arguments.
  if (file.size() < offset || file.size() - offset < size) return {};
  return std::string(GetText(file, offset, size));
}

SysBinParse ParseSysFwBin(std::span<const uint8_t> file, const SysBinOptions& options, std::string_view shownName) {
  SysBinParse r;
  if (file.size() < kSysBinTag.size() || !std::equal(kSysBinTag.begin(), kSysBinTag.end(), file.begin())) {
    r.error = Message("The %s is not the SYS FW BIN file, please check it.", shownName);
    return r;
  }
  if (file.size() < kMinimumSize) {
    r.error = Message("The %s is truncated (%llu bytes), please check it.", shownName, file.size());
    return r;
  }
  const size_t headerParts = file[15];
  if (headerParts > kMaxCodeParts) {
    r.error = Message("The %s lists %llu code parts, more than %llu, please check it.", shownName, headerParts,
                      kMaxCodeParts);
    return r;
  }
  const std::span<const uint8_t> header = file.first(kHeaderSize);
  VersionParse version = ParseFwVersionText(GetText(file, kSysVersionOffset, kSysVersionSize));
  // An absent version is no error: the parse goes on without one and takes the computed layout.
  if (!version.error.empty()) {
    r.error = Message("The %s has an unreadable ", shownName) + version.error + ", please check it.";
    return r;
  }
  r.info.version = version.version;

  // The old-layout block has its own count, which may exceed the header's; such extra parts get
  // offset and length 0.
  auto headerPart = [&](size_t i) {
    CodePart p;
    if (i < headerParts) {
      p.dwCodePartOffset = GetU32(header, 16 + 8 * i);
      p.dwCodePartLenth = GetU32(header, 20 + 8 * i);
    }
    return p;
  };
  if (r.info.version && r.info.version->ifVersion1 == kOldRsaInterface) {
    r.info.oldRsaLayout = true;
    const auto old = file.subspan(kOldLayoutOffset, kOldLayoutSize);
    const size_t count = old[16];
    if (count > kMaxCodeParts) {
      r.error = Message("The %s lists %llu code parts, more than %llu, please check it.", shownName, count,
                        kMaxCodeParts);
      return r;
    }
    for (size_t k = 0; k < count; ++k) {
      CodePart p = headerPart(k);
      p.dwBinCodeOffset = GetU32(old, 60 + 16 * k);
      p.dwCodePartSpan = p.dwCodePartLenth;
      r.info.parts.push_back(p);
    }
  } else {
    for (size_t i = 0; i < headerParts; ++i) r.info.parts.push_back(headerPart(i));
    LayOutParts(file, r.info.parts);
  }
  for (size_t i = 0; i < r.info.parts.size(); ++i) {
    const CodePart& p = r.info.parts[i];
    // The 64-bit sum can't wrap. Only the length is checked, so the padding of a block-sized span
    // may reach past the end of the file.
    if (uint64_t{p.dwBinCodeOffset} + p.dwCodePartLenth > file.size()) {
      r.error = Message("The %s is truncated: code part %llu ends past the end of the file, please check it.",
                        shownName, i);
      return r;
    }
  }
  r.info.customerId = GetU32(file, kCustomerIdOffset);

  if (options.enCodeBank) {
    const auto table = file.subspan(kBankTableOffset, kBankTableSize);
    const size_t count = table[0];
    if (count > kMaxCodeBanks) {
      r.error = Message("The %s lists %llu code banks, more than %llu, please check it.", shownName, count,
                        kMaxCodeBanks);
      return r;
    }
    uint64_t codeEnd = kFirstCodeOffset;
    // Banks follow the last part's actual length, not its rounded span: a part at 0x9000 of length
    // 0x2000 puts bank 0 at 0xB000 and bank 1 at 0xF000.
    if (!r.info.parts.empty()) codeEnd = uint64_t{r.info.parts.back().dwBinCodeOffset} + r.info.parts.back().dwCodePartLenth;
    if (codeEnd + count * uint64_t{kCodeBlockSpan} > file.size()) {
      r.error = Message("The %s is truncated: its %llu code banks end past the end of the file, please check it.",
                        shownName, count);
      return r;
    }
    for (size_t k = 0; k < count; ++k) {
      CodeBank bank;
      bank.wFirstPage = GetU16(table, 16 + 16 * k);
      bank.wLastPage = GetU16(table, 18 + 16 * k);
      bank.dwBinCodeOffset = static_cast<uint32_t>(codeEnd + k * kCodeBlockSpan);
      r.info.banks.push_back(bank);
    }
  }
  r.ok = true;
  return r;
}
