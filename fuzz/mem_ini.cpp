// Reads arbitrary bytes as DAT\mem.ini with a retry choice taken from the
// input. Besides memory errors it checks what START relies on: a refused
// table leaves the retry table empty with both counts 0, and a read table
// never reaches past its 2,048 bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>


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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  AP_RDT_Param.Retrytype = in.ConsumeIntegralInRange<uint8_t>(0, 4);
  AP_RDT_Param.RetryTableIndex = in.ConsumeIntegralInRange<uint8_t>(0, 3);
  AP_RDT_Param.FRetryindERetry = in.ConsumeBool();
  AP_INIState.bIseTLC = in.ConsumeBool();
  AP_INIState.bEnPureMLC = in.ConsumeBool();
  AP_INIState.bIsiTLC = in.ConsumeBool();
  AP_Flash.bOPCmdType = in.ConsumeIntegral<uint8_t>();
  const std::string name = in.ConsumeRandomLengthString(12);
  std::memset(AP_INIState.FlashUniName, 0, sizeof AP_INIState.FlashUniName);
  std::memcpy(AP_INIState.FlashUniName, name.data(), std::min(name.size(), sizeof AP_INIState.FlashUniName - 1));
  const std::string text = in.ConsumeRemainingBytesAsString();

  const auto path = ScratchFile();
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
  platform::Notices notices;
  const int ok = ReadSortIni(path, notices);
  std::filesystem::remove(path);
  if (!ok) Check(TableIsEmpty());
  if (AP_RDT_Param.Retrytype == 0) Check(ok == 1 && TableIsEmpty());
  Check(AP_RDT_Param.bSLCShiftReadCnt == 0);
  return 0;
}
