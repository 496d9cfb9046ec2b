// Drive replies through the device operations that read them: the status
// read on both carriers, the mode tests' IDENTIFY and INQUIRY, the capacity
// readers, the LBA compare, register bits, page reads and the thermal and
// failure records. A fake device answers every read with the fuzz bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "QVLib/channel/DriveMode.h"
#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/procedures/GdpExec.h"
#include "QVLib/channel/LbaAccess.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/procedures/Thermal.h"
#include "QVLib/channel/Transport.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/PassThrough.h"
#include "settings/FlashPart.h"

namespace {

std::vector<uint8_t> gReply;

class ReplyDevice final : public platform::PassThrough {
 public:
  platform::PassThroughResult execute(const platform::ScsiCommand& c, std::stop_token) override {
    if (c.dir == platform::Direction::FromDevice && c.data) {
      for (uint32_t i = 0; i < c.len; ++i) c.data[i] = gReply.empty() ? 0 : gReply[i % gReply.size()];
    }
    return {};
  }
};

void Setup() {
  platform::SetClockSpeedup(1e6);
  platform::SetDebugOutputSink([](std::string_view) {});
  platform::SetSimulatedDeviceOpener([](std::string_view) {
    return platform::OpenResult{std::make_unique<ReplyDevice>(), 0, {}};
  });
  AttachPortDevice(0, "sim:replies");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (Setup(), true);
  (void)ready;
  if (size < 2) return 0;
  AP_Instance[0].bUSBCmdPath = data[0] & 1;
  AP_Flash.bPageSectors = static_cast<uint8_t>(1u << (data[0] >> 1 & 7));
  const uint8_t channel = data[1];
  gReply.assign(data + 2, data + size);

  uint8_t status = 0;
  VA_GDP_GetReturn(0);
  VA_GDP_ExecProg(0, GDP_PROG_ERASE_SPI, 0, &status, 0);
  VP_IsLoaderMode(0);
  VP_IsGDPMode(0);
  VP_IsRDTMode(0);
  VP_IsSystemMode(0);
  VP_GetCapacity(0);
  VA_ReadRegBit(0, channel);

  std::vector<uint8_t> buffer(64 * 1024);
  VA_ReadPage(0, channel % 8, 0, 1, 2, 1, 1, buffer.data(), buffer.size(), 0, 16, channel & 1);
  VA_ReadCompareLBA(0, buffer.data(), 2, channel);
  ReadLbaTestFailRec(buffer.data());
  ThermalRecordFrom(buffer.data());

  uint8_t identify[512] = {};
  if (!gReply.empty()) std::memcpy(identify, gReply.data(), std::min(gReply.size(), sizeof identify));
  CapacityFromIdentify(identify);
  ModeOfModel(IdentifyModelText(identify));
  return 0;
}
