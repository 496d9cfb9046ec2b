/*
 * Maps one region for the buffers of all ports, cuts it into equal page-aligned strides and points
 * each port's record and log slots into its own stride. The record fields that stand for channel
 * settings hold no value: their address tells which record they lie in, and the access goes on to
 * that port's PortChannel. AllocPortBuffers must succeed before a buffer pointer is used.
 * Releasing a port's pages keeps its pointers valid, while FreePortBuffers sets them to null.
 */
#include "QVLib/channel/PortInstance.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "QVLib/channel/PortChannel.h"

AP_Instance_t AP_Instance[MAX_PORT_NUM];
uint8_t* gItemLogSlot[ITEM_LOG_SLOTS][MAX_PORT_NUM][TEST_ITEM_COUNT];

namespace {

// The port whose record holds `field`, or -1 for a field outside AP_Instance.
int PortOfField(const void* field) {
  const auto at = reinterpret_cast<uintptr_t>(field);
  const auto first = reinterpret_cast<uintptr_t>(&AP_Instance[0]);
  if (at < first || at >= first + sizeof AP_Instance) return -1;
  // The division drops the offset inside the record, so a field anywhere in AP_Instance[5] gives
  // 5.
  return static_cast<int>((at - first) / sizeof(AP_Instance_t));
}

constexpr size_t kPage = 4096;
constexpr size_t kAlign = 64;

constexpr size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

// A plain sum is enough because each piece is a multiple of 64 bytes, so Carver adds no padding. A
// piece of another size would make the carved length exceed this sum.
constexpr size_t kPortBytes = 6 * PORT_TABLE_BUF_SIZE + 512 +
                              size_t{ITEM_LOG_SLOTS} * TEST_ITEM_COUNT * ITEM_LOG_SLOT_SIZE + PORT_WORK_BUF_SIZE +
                              512 + 2048;
static_assert(kPortBytes == 2100224, "per-port buffers as the records expect them");
// Each port starts on a page of its own so its pages can be released alone.
constexpr size_t kPortStride = RoundUp(kPortBytes, kPage);
// The 2100224 bytes of a port round up to 513 pages, a stride of 2101248 bytes, and the region
// holds 128 of them.
constexpr size_t kArenaBytes = kPortStride * MAX_PORT_NUM;

uint8_t* arena;

// Hands out consecutive 64-byte aligned pieces of one region.
class Carver {
 public:
  explicit Carver(uint8_t* start) : next_(start) {}
  uint8_t* Take(size_t size) {
    uint8_t* piece = next_;
    next_ += RoundUp(size, kAlign);
    return piece;
  }

 private:
  uint8_t* next_;
};

// The pieces taken here must add up to kPortBytes; a buffer added here alone could run into the
// next port's stride.
void CarvePort(int port, uint8_t* start) {
  Carver carve(start);
  AP_Instance_t& rec = AP_Instance[port];
  rec.pEarlyTbl = carve.Take(PORT_TABLE_BUF_SIZE);
  rec.pDefectTbl = carve.Take(PORT_TABLE_BUF_SIZE);
  rec.pRemapTbl = carve.Take(PORT_TABLE_BUF_SIZE);
  rec.pVRemapTbl = carve.Take(PORT_TABLE_BUF_SIZE);
  rec.pLaterTbl = carve.Take(PORT_TABLE_BUF_SIZE);
  rec.pEraseCountBuf = carve.Take(PORT_TABLE_BUF_SIZE);
  rec.pSmartBuf = carve.Take(512);
  for (int item = 0; item < TEST_ITEM_COUNT; ++item)
    for (int slot = 0; slot < ITEM_LOG_SLOTS; ++slot) gItemLogSlot[slot][port][item] = carve.Take(ITEM_LOG_SLOT_SIZE);
  rec.pWorkBuf = carve.Take(PORT_WORK_BUF_SIZE);
  rec.pWorkSector = carve.Take(512);
  rec.pWorkBuf2K = carve.Take(2048);
}

void ClearPortPointers(int port) {
  AP_Instance_t& rec = AP_Instance[port];
  rec.pEarlyTbl = rec.pDefectTbl = rec.pRemapTbl = rec.pVRemapTbl = rec.pLaterTbl = nullptr;
  rec.pEraseCountBuf = rec.pSmartBuf = rec.pWorkBuf = rec.pWorkSector = rec.pWorkBuf2K = nullptr;
  for (int item = 0; item < TEST_ITEM_COUNT; ++item)
    for (int slot = 0; slot < ITEM_LOG_SLOTS; ++slot) gItemLogSlot[slot][port][item] = nullptr;
}

}  // namespace

// A field outside AP_Instance reads as 0, and a write to one is dropped.
uint8_t ReadChannelSetting(const void* field, ChannelSetting setting) {
  const int port = PortOfField(field);
  if (port < 0) return 0;
  const PortChannel& channel = ChannelOf(port);
  switch (setting) {
    case ChannelSetting::Carrier: return static_cast<uint8_t>(channel.Carrier());
    case ChannelSetting::CommandSet: return channel.CommandSetMode();
    case ChannelSetting::BridgeNeedsSet1: return channel.BridgeNeedsSet1() ? 1 : 0;
  }
  return 0;
}

void WriteChannelSetting(const void* field, ChannelSetting setting, uint8_t value) {
  const int port = PortOfField(field);
  if (port < 0) return;
  PortChannel& channel = ChannelOf(port);
  switch (setting) {
    case ChannelSetting::Carrier:
      channel.UseCarrier(value != 0 ? CommandCarrier::UsbCdb : CommandCarrier::Sectors);
      break;
    case ChannelSetting::CommandSet: channel.SetCommandSet(value); break;
    case ChannelSetting::BridgeNeedsSet1: channel.SetBridgeNeedsSet1(value != 0); break;
  }
}

// A repeated call changes nothing: the pointers and the die summaries stay as they are.
bool AllocPortBuffers() {
  if (arena) return true;
  // Anonymous pages cost nothing until written: a port without a drive never
  // touches its buffers.
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  void* region = ::mmap(nullptr, kArenaBytes, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (region == MAP_FAILED) return false;
  arena = static_cast<uint8_t*>(region);
  for (int port = 0; port < MAX_PORT_NUM; ++port) {
    CarvePort(port, arena + port * kPortStride);
    // A die summary no refresh has filled reads 0xFF (its die classes as failed).
    std::memset(AP_Instance[port].RdtDieSummary, 0xFF, sizeof AP_Instance[port].RdtDieSummary);
  }
  return true;
}

void FreePortBuffers() {
  if (!arena) return;
  // The pointers go first, so that none is left aimed at memory that is no longer mapped.
  for (int port = 0; port < MAX_PORT_NUM; ++port) ClearPortPointers(port);
  ::munmap(arena, kArenaBytes);
  arena = nullptr;
}

// The address range stays mapped, so the record's pointers remain usable and the next access finds
// zeroed pages. Fields inside the record itself, such as RdtDieSummary, are not reset.
void ReleasePortBufferPages(int port) {
  if (!arena || port < 0 || port >= MAX_PORT_NUM) return;
  ::madvise(arena + port * kPortStride, kPortStride, MADV_DONTNEED);
}
