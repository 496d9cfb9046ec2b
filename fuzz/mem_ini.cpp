// Reads DAT\mem.ini made from the input. The first choice says how: as
// arbitrary bytes with a retry choice taken from the input, or as a table
// the input lays out row by row (each row's byte count and digits), written
// here the way the tools that make the file write it. Besides memory errors
// it checks what START relies on: a refused table leaves the retry table
// empty with both counts 0; a laid-out table is read exactly when every row
// up to its end holds 1-20 bytes in at most 99 characters, the rows end
// within 500 and hold at most 2,048 bytes, and then the retry table holds
// those bytes and the row count.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>


#include "fuzz/support/Scratch.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "settings/MemIni.h"
#include "settings/RDTParam.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

std::filesystem::path ScratchFile() {
  static const std::filesystem::path file = fuzzsupport::ScratchFolder("mem") / "mem.ini";
  return file;
}

bool TableIsEmpty() {
  for (uint8_t b : AP_RDT_Param.ReadRetryTable)
    if (b) return false;
  return AP_RDT_Param.bTLCShiftReadCnt == 0 && AP_RDT_Param.bSLCShiftReadCnt == 0;
}

void SetName(const std::string& name) {
  std::memset(AP_INIState.FlashUniName, 0, sizeof AP_INIState.FlashUniName);
  std::memcpy(AP_INIState.FlashUniName, name.data(), std::min(name.size(), sizeof AP_INIState.FlashUniName - 1));
}

int Read(const std::string& text) {
  const auto path = ScratchFile();
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
  platform::Notices notices;
  const int ok = ReadSortIni(path, notices);
  std::filesystem::remove(path);
  return ok;
}

// As the tools store a row: each character raised by the key's digit at its
// place, but a row of one character.
std::string Stored(const std::string& plain) {
  static const char kKey[] = "7250318469";
  if (plain.size() == 1) return plain;
  std::string out = plain;
  for (size_t i = 0; i < out.size(); ++i) out[i] = char(uint8_t(out[i]) + uint8_t(kKey[i % 10]));
  return out;
}

void ArbitraryFile(FuzzedDataProvider& in) {
  AP_RDT_Param.Retrytype = in.ConsumeIntegralInRange<uint8_t>(0, 4);
  AP_RDT_Param.RetryTableIndex = in.ConsumeIntegralInRange<uint8_t>(0, 3);
  AP_RDT_Param.FRetryindERetry = in.ConsumeBool();
  AP_INIState.bIseTLC = in.ConsumeBool();
  AP_INIState.bEnPureMLC = in.ConsumeBool();
  AP_INIState.bIsiTLC = in.ConsumeBool();
  AP_Flash.bOPCmdType = in.ConsumeIntegral<uint8_t>();
  SetName(in.ConsumeRandomLengthString(12));
  const int ok = Read(in.ConsumeRemainingBytesAsString());
  if (!ok) Check(TableIsEmpty());
  if (AP_RDT_Param.Retrytype == 0) Check(ok == 1 && TableIsEmpty());
}

// One table of part B27A, its op command type from the input's end, its rows
// from the front: a row head of 0xFF writes the end marker "X", any other
// gives the row's byte count (its low six bits) and whether each byte takes
// two digits (bit 6); the bytes follow. Rows past the input are missing,
// which ends the table.
void LaidOutTable(FuzzedDataProvider& in) {
  AP_RDT_Param.Retrytype = 1;
  AP_RDT_Param.RetryTableIndex = 0;
  AP_RDT_Param.FRetryindERetry = 0;
  AP_INIState.bIseTLC = AP_INIState.bEnPureMLC = AP_INIState.bIsiTLC = 0;
  AP_Flash.bOPCmdType = in.ConsumeIntegral<uint8_t>();
  SetName("B27ATLC");
  char section[32];
  std::snprintf(section, sizeof section, "[B27A_%03d_1]\r\n", AP_Flash.bOPCmdType);
  std::string text = section;

  std::vector<uint8_t> expected;
  bool readable = true, ended = false;
  int rows = 0;
  while (in.remaining_bytes() > 0 && !ended) {
    const int index = rows;
    const uint8_t head = in.ConsumeBytes<uint8_t>(1)[0];
    std::string plain;
    if (head == 0xFF) {
      plain = "X";
      ended = true;
    } else {
      const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(head & 0x3F);
      for (size_t i = 0; i < bytes.size(); ++i) {
        char digits[4];
        std::snprintf(digits, sizeof digits, head & 0x40 ? "%02X" : "%X", bytes[i]);
        plain += (i ? "," : "") + std::string(digits);
      }
      readable = !bytes.empty() && bytes.size() <= 20 && plain.size() <= 99 && index < 500 &&
                 expected.size() + bytes.size() <= 2048;
      expected.insert(expected.end(), bytes.begin(), bytes.end());
      ++rows;
    }
    char key[16];
    std::snprintf(key, sizeof key, "RR_%03d=", index);
    text += key + Stored(plain) + "\r\n";
    if (!readable) break;
  }
  // No marker within the rows the reader looks at.
  if (readable && rows >= 500) readable = false;

  const int ok = Read(text);
  Check(ok == int(readable));
  if (!readable) return Check(TableIsEmpty());
  Check(AP_RDT_Param.bTLCShiftReadCnt == uint8_t(rows));
  for (size_t i = 0; i < sizeof AP_RDT_Param.ReadRetryTable; ++i)
    Check(AP_RDT_Param.ReadRetryTable[i] == (i < expected.size() ? expected[i] : 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool()) LaidOutTable(in);
  else ArbitraryFile(in);
  return 0;
}
