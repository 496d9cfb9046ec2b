// Drive replies through the procedures that judge them: the partition
// probes, the sorting status, the sorting result scan and result page, the
// loader-block search, the table and result-block inheritance, the code
// check against the flash, and a RAM image file sent to the controller. A
// fake device answers every read with the fuzz bytes (cycled); the flash
// geometry is small and taken from the input, so a walk stays short.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/Transport.h"
#include "QVLib/ports/PartitionDetect.h"
#include "QVLib/procedures/CodeCheck.h"
#include "QVLib/procedures/ImageLoad.h"
#include "QVLib/procedures/Inherit.h"
#include "QVLib/procedures/LoaderBlocks.h"
#include "QVLib/procedures/SortResultCheck.h"
#include "QVLib/procedures/SortStatus.h"
#include "fuzz/support/ReplyDevice.h"
#include "fuzz/support/Scratch.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/PassThrough.h"
#include "platform/ProgramFolder.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "settings/RDTParam.h"

namespace {

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    fuzzsupport::AttachReplyDevice();
    auto f = fuzzsupport::ScratchFolder("drive-procedures");
    platform::SetProgramFolder(f);
    return f;
  }();
  return folder;
}

void SmallGeometry(FuzzedDataProvider& in) {
  AP_Flash.bMPChannel = in.ConsumeIntegralInRange<uint8_t>(1, 4);
  AP_Flash.bMPBank = in.ConsumeIntegralInRange<uint8_t>(1, 2);
  AP_Flash.wBlocks = AP_Flash.wICBlock = in.ConsumeIntegralInRange<uint16_t>(4, 32);
  AP_Flash.wBlockPages = in.ConsumeIntegralInRange<uint16_t>(2, 16);
  AP_Flash.wPlaneBlocks = AP_Flash.wBlocks / 2;
  AP_Flash.bPageSectors = static_cast<uint8_t>(1u << in.ConsumeIntegralInRange<int>(0, 5));
  AP_INIState.MPChannel = AP_Flash.bMPChannel;
  AP_INIState.MPBank = AP_Flash.bMPBank;
  AP_INIState.bMaxChNum = 4;
  AP_INIState.bMaxCENum = 2;
  AP_INIState.enAutoInherit = in.ConsumeBool();
  AP_INIState.bToolMode = 0;
  AP_RDT_Param.RDTSearchRange = in.ConsumeIntegralInRange<uint16_t>(1, 4);
  AP_Instance[0].bUSBCmdPath = in.ConsumeBool();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& folder = Folder();
  FuzzedDataProvider in(data, size);
  SmallGeometry(in);
  const uint8_t mode = in.ConsumeIntegral<uint8_t>();
  const uint8_t ch = in.ConsumeIntegral<uint8_t>();
  const std::string reply = in.ConsumeRemainingBytesAsString();
  fuzzsupport::Replies().assign(reply.begin(), reply.end());

  VP_HasPartitionTable(0);
  VP_FindNTFSPartition(0);

  // One buffer for the process, zeroed per input: a fresh 256 KB vector is
  // a mapping of its own under the address sanitizer, and its page faults
  // cost more than the procedures.
  static std::vector<uint8_t> buffer(256 * 1024);
  std::fill(buffer.begin(), buffer.end(), 0);
  VP_PROC_SORT_STATUS(0, buffer);
  uint8_t sector[512] = {};
  VP_CheckSortingResult(0, sector);
  VP_ReadRDTResultInfo(0, buffer.data(), buffer.size(), ch % 4, ch >> 4 & 1, mode % AP_Flash.wBlocks);

  VP_SearchCodeBlock(0, buffer.data(), buffer.size(), true);
  PROC_GetLoaderBlock(0, buffer.data(), buffer.size());
  VA_InheritPreviousTables(0, mode);
  VA_InheritRDTBadBlock(0, mode);
  CheckFWCodeFromFlash(0, buffer, "SN0001", "5000000000000001");

  fuzzsupport::WriteBytes(folder / "image.bin", reply);
  VP_WriteCodeToMemFromFile(0, buffer.data(), buffer.size(), folder / "image.bin", 0x20000000, true);
  return 0;
}
