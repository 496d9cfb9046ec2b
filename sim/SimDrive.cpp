/*
 * Answers SCSI pass-through commands in memory, either as a USB-to-SATA bridge or as a controller
 * that is itself the USB device. Execute checks presence and the transfer limit, records the
 * command, runs the hook, takes at most one queued fault and, unless that fault ends the command,
 * calls Dispatch, which picks UsbCommand or BridgeCommand by personality. Ordinary reads and
 * writes end in the sparse sector store, vendor commands in the ControllerModel. On the bridge
 * path a vendor command can span two ATA commands, so it waits in pendingVendor_ between them.
 * Dispatch and the handlers below it run with mutex_ held; the hook and the modelled waits run
 * without it.
 */
#include "sim/SimDrive.h"
#include "sim/SatCommand.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/Clock.h"

namespace sim {
namespace {

using platform::Direction;

constexpr uint32_t kSector = 512;
constexpr uint8_t kStatusBusy = 0x08;
constexpr uint8_t kSenseIllegalRequest = 0x05;
constexpr uint8_t kSenseAbortedCommand = 0x0B;
constexpr uint8_t kAscInvalidOpcode = 0x20;
constexpr uint8_t kAscInvalidField = 0x24;
constexpr uint8_t kAscLbaOutOfRange = 0x21;
constexpr uint8_t kAscAtaAborted = 0x00;
constexpr uint8_t kAtaStatusError = 0x41;  // DRDY and ERR
constexpr uint8_t kAtaErrorAbort = 0x04;
constexpr uint8_t kAtaErrorIdNotFound = 0x10;

// Sector counts that go with SET FEATURES kFeatureVendorChannel; a different count leaves the
// channel as it was.
constexpr uint8_t kVendorChannelEnable = 0x41;
constexpr uint8_t kVendorChannelDisable = 0x46;

// The DMA opcodes are not in this set, so a DMA transfer to the vendor page goes to the sector
// store like any other.
bool IsVendorCarrierCommand(uint8_t command) {
  switch (command) {
    case 0x20: case 0x30: case 0x8A: case 0x8F: case 0x86: case 0x88: return true;
    default: return false;
  }
}

// Meaningful only for opcodes IsVendorCarrierCommand accepts: the three it does not name here
// (0x20, 0x8A, 0x86) count as reads.
bool IsVendorWrite(uint8_t command) { return command == 0x30 || command == 0x8F || command == 0x88; }

// IDENTIFY words are little-endian: word 49 occupies bytes 98 (low) and 99 (high).
void PutWord(uint8_t* sector, int word, uint16_t value) {
  sector[2 * word] = static_cast<uint8_t>(value);
  sector[2 * word + 1] = static_cast<uint8_t>(value >> 8);
}

// ATA strings hold two characters per word, the first in the high byte.
void PutAtaString(uint8_t* sector, int firstWord, int words, const std::string& text) {
  for (int i = 0; i < 2 * words; ++i) {
    const char c = i < static_cast<int>(text.size()) ? text[i] : ' ';
    // i ^ 1 swaps each pair of bytes, so "AB" is stored as B, A. Short text is padded with spaces
    // and long text is cut at the field's width.
    sector[2 * firstWord + (i ^ 1)] = static_cast<uint8_t>(c);
  }
}

void PutPadded(uint8_t* at, size_t width, const std::string& text) {
  for (size_t i = 0; i < width; ++i) at[i] = static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
}

// A counter rather than a flag, so overlapping KeepHistoryOfNewDrives objects work and the last
// one to go ends the request; atomic because drives may be made on other threads.
std::atomic<int> keepHistoryRequests{0};

}  // namespace

KeepHistoryOfNewDrives::KeepHistoryOfNewDrives() { ++keepHistoryRequests; }
KeepHistoryOfNewDrives::~KeepHistoryOfNewDrives() { --keepHistoryRequests; }

// maxAddress_ reads the member config_, because the parameter has already been moved from; this
// relies on config_ being declared before it. The default 262144 sectors give a last LBA of
// 262143, and a capacity of 0 also gives 0 instead of wrapping.
SimDrive::SimDrive(SimDriveConfig config, std::shared_ptr<ControllerModel> controller)
    : config_(std::move(config)),
      controller_(controller ? std::move(controller) : std::make_shared<ControllerModel>()),
      maxAddress_(config_.capacitySectors ? config_.capacitySectors - 1 : 0) {
  if (keepHistoryRequests > 0) KeepHistory();
}

// Lowering the limit drops the oldest commands at once, and 0 drops them all and stops Record from
// keeping more.
void SimDrive::KeepHistory(size_t last) {
  controller_->KeepCalls(last);
  std::lock_guard lock(mutex_);
  keepCommands_ = last;
  while (commands_.size() > keepCommands_) commands_.pop_front();
}

// Each entry is used up by one command, in order, behind whatever is already queued. The delay is
// stored with every kind of fault but read only for Delay.
void SimDrive::InjectFault(Fault fault, unsigned count, uint32_t delayMs) {
  std::lock_guard lock(mutex_);
  for (unsigned i = 0; i < count; ++i) faults_.push_back({fault, delayMs});
}

void SimDrive::InjectCheckCondition(InjectedSense sense, unsigned count) {
  std::lock_guard lock(mutex_);
  for (unsigned i = 0; i < count; ++i) faults_.push_back({Fault::CheckCondition, 0, sense});
}

void SimDrive::ClearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

// present_ is cleared before the stop request, so a wait that wakes up finds Present() false and
// reports ENODEV. The stop callbacks registered in Wait run on this thread with mutex_ held, so
// they must not lock it.
void SimDrive::Unplug() {
  std::lock_guard lock(mutex_);
  present_ = false;
  unplugged_.request_stop();
}

// A stop request cannot be taken back, so later waits need a fresh stop source. The vendor channel
// closes and a waiting vendor command is discarded without reaching the controller, while stored
// sectors, the maximum address and queued faults survive.
void SimDrive::Replug() {
  std::lock_guard lock(mutex_);
  present_ = true;
  unplugged_ = std::stop_source();
  vendorChannelOpen_ = false;
  pendingVendor_.reset();
}

bool SimDrive::Present() const {
  std::lock_guard lock(mutex_);
  return present_;
}

std::vector<ReceivedCommand> SimDrive::Commands() const {
  std::lock_guard lock(mutex_);
  return {commands_.begin(), commands_.end()};
}

uint64_t SimDrive::CommandCount() const {
  std::lock_guard lock(mutex_);
  return commandCount_;
}

void SimDrive::ClearCommands() {
  std::lock_guard lock(mutex_);
  commands_.clear();
  commandCount_ = 0;
}

// Hands over the waiting command first, or a vendor command sent last without a data phase would
// be absent from the result.
std::vector<VendorCall> SimDrive::VendorCalls() {
  HandOverPendingVendor();
  return controller_->Received();
}

void SimDrive::HandOverPendingVendor() {
  std::lock_guard lock(mutex_);
  FlushPendingVendor();
}

bool SimDrive::VendorChannelOpen() const {
  std::lock_guard lock(mutex_);
  return vendorChannelOpen_;
}

uint64_t SimDrive::MaxAddress() const {
  std::lock_guard lock(mutex_);
  return maxAddress_;
}

// Reads the store directly, without regard to the maximum address or to whether the drive is
// plugged in.
std::vector<uint8_t> SimDrive::ReadStore(uint64_t lba, uint32_t sectors) const {
  std::lock_guard lock(mutex_);
  std::vector<uint8_t> data(size_t{sectors} * kSector, 0);
  for (uint32_t i = 0; i < sectors; ++i) {
    auto it = store_.find(lba + i);
    if (it != store_.end()) std::copy(it->second.begin(), it->second.end(), data.begin() + size_t{i} * kSector);
  }
  return data;
}

// Only whole sectors are stored: 1000 bytes write one sector and the last 488 are ignored. The
// maximum address is not checked.
void SimDrive::WriteStore(uint64_t lba, const std::vector<uint8_t>& data) {
  std::lock_guard lock(mutex_);
  for (size_t at = 0; at + kSector <= data.size(); at += kSector)
    store_[lba + at / kSector].assign(data.begin() + at, data.begin() + at + kSector);
}

void SimDrive::SetCommandHook(CommandHook hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

std::optional<SimDrive::PendingFault> SimDrive::TakeFault() {
  std::lock_guard lock(mutex_);
  if (faults_.empty()) return std::nullopt;
  PendingFault fault = faults_.front();
  faults_.pop_front();
  return fault;
}

// Waits on the platform clock; false when the caller stopped or the drive
// was unplugged meanwhile.
bool SimDrive::Wait(uint32_t ms, std::stop_token stop) {
  // The token is copied under the lock but the wait runs outside it; holding mutex_ while sleeping
  // would block Unplug, which is meant to end the wait.
  std::stop_token unplugged;
  {
    std::lock_guard lock(mutex_);
    unplugged = unplugged_.get_token();
  }
  // Merges the two stop conditions into one token. The callbacks are declared after `either`, so
  // they are deregistered before it is destroyed; if a stop was already requested, its callback
  // runs at once and the sleep starts with a stopped token.
  std::stop_source either;
  std::stop_callback onStop(stop, [&] { either.request_stop(); });
  std::stop_callback onUnplug(unplugged, [&] { either.request_stop(); });
  return platform::SleepMs(ms, either.get_token());
}

void SimDrive::Record(const platform::ScsiCommand& command) {
  std::lock_guard lock(mutex_);
  // Counted before the history check, so CommandCount is right even when nothing is kept.
  ++commandCount_;
  if (keepCommands_ == 0) return;
  ReceivedCommand received;
  received.cdb.assign(command.cdb, command.cdb + command.cdbLen);
  received.dir = command.dir;
  received.length = command.len;
  received.timeoutSec = command.timeoutSec;
  commands_.push_back(std::move(received));
  // One pop is enough, since KeepHistory trims the queue whenever the limit changes and each call
  // adds one entry.
  if (commands_.size() > keepCommands_) commands_.pop_front();
}

platform::PassThroughResult SimDrive::Execute(const platform::ScsiCommand& command, std::stop_token stop) {
  // The drive reports the time it modelled (its waits), not the host's own
  // computing time: a loaded test machine must not turn a slow simulation
  // step into a device time-out.
  uint64_t modelledMs = 0;
  auto modelledWait = [&](uint32_t ms) {
    const uint64_t waitStarted = platform::TickCountMs();
    const bool waited = Wait(ms, stop);
    modelledMs += platform::TickCountMs() - waitStarted;
    return waited;
  };
  auto finish = [&](Result r) {
    r.durationMs = static_cast<uint32_t>(modelledMs);
    return r;
  };
  Result r;
  // An absent drive or an oversized transfer returns before Record, so such a command is not
  // counted, does not reach the hook and uses up no fault.
  if (!Present()) {
    r.osError = ENODEV;
    return finish(r);
  }
  if (config_.maxTransferBytes != 0 && command.len > config_.maxTransferBytes) {
    r.osError = EINVAL;
    return finish(r);
  }
  Record(command);
  CommandHook hook;
  {
    // Calls a copy, so SetCommandHook can replace the hook while it is running.
    std::lock_guard lock(mutex_);
    hook = hook_;
  }
  if (hook) hook(command, stop);  // outside the lock: it may inject a fault
  const std::optional<PendingFault> fault = TakeFault();
  if (fault && fault->fault == Fault::TransportError) {
    r.hostStatus = platform::kHostError;
    return finish(r);
  }
  // The result of the wait is ignored: even when cut short by a stop, the command reports a host
  // time-out, with ENODEV added if the drive was unplugged. The command is never carried out.
  if (fault && fault->fault == Fault::TimeOut) {
    modelledWait(command.timeoutSec * 1000);
    r.hostStatus = platform::kHostTimeOut;
    if (!Present()) r.osError = ENODEV;
    return finish(r);
  }
  // A delay that runs its full length falls through to Dispatch and the command is answered
  // normally; one cut short ends here without touching the drive's state.
  if (fault && fault->fault == Fault::Delay && !modelledWait(fault->delayMs)) {
    r.osError = Present() ? EINTR : ENODEV;
    return finish(r);
  }
  // Status stays at its success default, so the residual, equal to the full length, is the only
  // sign that nothing was moved.
  if (fault && fault->fault == Fault::NoData) {
    r.resid = static_cast<int32_t>(command.len);
    return finish(r);
  }
  if (fault && fault->fault == Fault::Busy) {
    r.status = kStatusBusy;
    r.resid = static_cast<int32_t>(command.len);
    return finish(r);
  }
  if (fault && fault->fault == Fault::CheckCondition) {
    const InjectedSense& s = fault->sense;
    r.status = platform::kStatusCheckCondition;
    r.driverStatus = platform::kDriverSense;
    // Fixed-format sense: key in byte 2, additional length 10 in byte 7 (18 bytes in all), ASC and
    // ASCQ in bytes 12 and 13.
    r.sense = {0x70, 0, s.key, 0, 0, 0, 0, 10, 0, 0, 0, 0, s.asc, s.ascq, 0, 0, 0, 0};
    r.resid = static_cast<int32_t>(command.len);
    return finish(r);
  }
  // Held through the whole command, including ControllerModel::Handle, so commands change the
  // drive one at a time. The mutex is not recursive: code reached from here must not call the
  // public methods that lock it.
  std::lock_guard lock(mutex_);
  r = Dispatch(command);
  // Comes after Dispatch, so the command's effects, status and residual stand and only the
  // returned bytes change. The full command.len is overwritten, even where Dispatch moved less.
  if (fault && fault->fault == Fault::GarbageDataIn && command.dir == Direction::FromDevice && command.data) {
    // The drive's answer is replaced by noise of the same length, seeded by
    // the command's bytes so a failing test repeats.
    uint32_t x = 0x9E3779B9u ^ command.len;
    for (int i = 0; i < command.cdbLen; ++i) x = x * 31 + command.cdb[i];
    // Zero is a fixed point of the xorshift below and would yield nothing but zero bytes.
    if (x == 0) x = 1;
    for (uint32_t i = 0; i < command.len; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      command.data[i] = static_cast<uint8_t>(x);
    }
  }
  return finish(r);
}

platform::PassThroughResult SimDrive::Dispatch(const platform::ScsiCommand& command) {
  // These checks let the handlers rely on a CDB of 1 to 16 bytes and on a non-null buffer whenever
  // a data direction is set. The length limit also keeps the copy inside `padded`.
  if (command.cdbLen < 1 || !command.cdb) return Refuse(command, kSenseIllegalRequest, kAscInvalidOpcode);
  if (command.dir != Direction::None && !command.data) return Refuse(command, kSenseIllegalRequest, kAscInvalidField);
  if (command.cdbLen > 16) return Refuse(command, kSenseIllegalRequest, kAscInvalidField);
  // Decoders read CDB bytes by their fixed positions; a short CDB reads as
  // zero-padded to 16, as the transport pads every CDB it sends.
  uint8_t padded[16] = {};
  std::copy(command.cdb, command.cdb + command.cdbLen, padded);
  // Only the pointer is replaced: cdbLen keeps the length that was sent, which
  // DecodeAtaPassThrough and the vendor check still test. The view points at a local array and is
  // valid only during this call.
  platform::ScsiCommand view = command;
  view.cdb = padded;
  return config_.personality == Personality::UsbController ? UsbCommand(view) : BridgeCommand(view);
}

// A refused command ends in CHECK CONDITION with fixed sense data and
// nothing moved.
platform::PassThroughResult SimDrive::Refuse(const platform::ScsiCommand& command, uint8_t senseKey, uint8_t asc) {
  Result r;
  r.status = platform::kStatusCheckCondition;
  r.driverStatus = platform::kDriverSense;
  r.sense = {0x70, 0, senseKey, 0, 0, 0, 0, 10, 0, 0, 0, 0, asc, 0, 0, 0, 0, 0};
  r.resid = static_cast<int32_t>(command.len);
  return r;
}

// An ATA command the drive ended with ERR, as the kernel's SAT layer reports
// it: CHECK CONDITION, descriptor sense with the ATA status return, and no
// bytes counted as missing (the data-in buffer is left as it was).
platform::PassThroughResult SimDrive::AtaAbort(uint8_t error, uint8_t status) {
  Result r;
  r.status = platform::kStatusCheckCondition;
  r.driverStatus = platform::kDriverSense;
  // Descriptor format puts the key in byte 1. Additional length 14 covers the 14-byte descriptor
  // from byte 8, which carries the ATA error in byte 11, the device register in byte 20 and the
  // status in byte 21.
  r.sense = {0x72, kSenseAbortedCommand, 0, 0, 0, 0, 0, 14, 0x09, 0x0C, 0, error, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0, status};
  return r;
}

// Moves the shorter of reply and buffer and reports the rest as residual: a 36-byte reply into a
// 96-byte buffer leaves 60.
platform::PassThroughResult SimDrive::CopyIn(const platform::ScsiCommand& command, const uint8_t* reply,
                                             uint32_t length) {
  Result r;
  const uint32_t copied = std::min(length, command.len);
  if (copied) std::memcpy(command.data, reply, copied);
  r.resid = static_cast<int32_t>(command.len - copied);
  return r;
}

void SimDrive::FillInquiry(uint8_t* reply, size_t length) const {
  std::memset(reply, 0, length);
  // The last field written below ends at byte 39, so a shorter buffer is only zeroed.
  if (length < 40) return;
  reply[1] = 0x80;  // removable
  reply[2] = 0x06;
  reply[3] = 0x02;
  // Counts the bytes after byte 4, so 96 gives 91. UsbCommand rewrites it to fit the allocation
  // length; the bridge keeps this value.
  reply[4] = static_cast<uint8_t>(length - 5);
  const std::string text = config_.personality == Personality::UsbController
                               ? controller_->InquiryText()
                               : std::string("USB     SATA Bridge     1.00");
  // One 28-character text covers three INQUIRY fields: vendor (8), product (16) and revision (4).
  PutPadded(reply + 8, 28, text);
  for (size_t i = 0; i < 4; ++i)
    reply[36 + i] = static_cast<uint8_t>(i < config_.chipId.size() ? config_.chipId[i] : 0);
}

void SimDrive::FillIdentify(uint8_t* sector) const {
  std::memset(sector, 0, kSector);
  // Taken from the current maximum address, so a SET MAX ADDRESS shows up in the next IDENTIFY.
  const uint64_t sectors = maxAddress_ + 1;
  PutAtaString(sector, 10, 10, config_.serialNumber);
  PutAtaString(sector, 23, 4, "SIM 1.0");
  PutAtaString(sector, 27, 20, controller_->IdentifyModel());
  PutWord(sector, 49, 1u << 9);  // LBA supported
  // Words 60 and 61 hold a 28-bit count, capped when the drive is larger; words 100 to 103 carry
  // the full one. For 262144 sectors (0x40000) word 60 is 0 and word 61 is 4.
  const uint32_t lba28 = static_cast<uint32_t>(std::min<uint64_t>(sectors, 0x0FFFFFFF));
  PutWord(sector, 60, static_cast<uint16_t>(lba28));
  PutWord(sector, 61, static_cast<uint16_t>(lba28 >> 16));
  PutWord(sector, 83, 1u << 10);  // 48-bit commands
  for (int w = 0; w < 4; ++w) PutWord(sector, 100 + w, static_cast<uint16_t>(sectors >> (16 * w)));
  PutWord(sector, 169, 1);  // TRIM
}

// ---- the controller as the USB device ----

platform::PassThroughResult SimDrive::UsbCommand(const platform::ScsiCommand& command) {
  const uint8_t* cdb = command.cdb;
  switch (cdb[0]) {
    case 0x00:  // TEST UNIT READY
      // Sector-only vendor blocks arrive here as 00 00 00 + parameters: with
      // no opcode they cannot be told apart, so a data phase is refused.
      if (command.dir == Direction::None) return {};
      return Refuse(command, kSenseIllegalRequest, kAscInvalidField);
    case 0x12: {  // INQUIRY
      uint8_t reply[96];
      const uint32_t allocation = std::min<uint32_t>(cdb[4], sizeof reply);
      FillInquiry(reply, sizeof reply);
      reply[4] = static_cast<uint8_t>(allocation > 5 ? allocation - 5 : 0);
      return CopyIn(command, reply, allocation);
    }
    case 0x25: {  // READ CAPACITY(10)
      uint8_t reply[8] = {};
      // Reports the last LBA, not the sector count, in big-endian order, capped at the field's 32
      // bits.
      const uint32_t last = static_cast<uint32_t>(std::min<uint64_t>(maxAddress_, 0xFFFFFFFF));
      for (int i = 0; i < 4; ++i) reply[i] = static_cast<uint8_t>(last >> (24 - 8 * i));
      reply[6] = kSector >> 8;
      return CopyIn(command, reply, sizeof reply);
    }
    case 0x28:
    case 0x2A: {  // READ(10), WRITE(10)
      const uint32_t lba = uint32_t{cdb[2]} << 24 | uint32_t{cdb[3]} << 16 | uint32_t{cdb[4]} << 8 | cdb[5];
      // A count of 0 moves nothing here, unlike the ATA path, where it stands for 256 or 65536
      // blocks.
      const uint32_t blocks = uint32_t{cdb[7]} << 8 | cdb[8];
      return StoreTransfer(command, lba, blocks * kSector, cdb[0] == 0x28, false);
    }
    case 0xA1: {  // only DSM TRIM travels as ATA on this path
      const auto ata = DecodeAtaPassThrough(cdb, command.cdbLen);
      // TRIM succeeds without touching the store, so trimmed sectors still read back their old
      // data.
      if (ata && ata->command == 0x06) return {};
      return Refuse(command, kSenseIllegalRequest, kAscInvalidOpcode);
    }
    case 0xFF:
      if (command.cdbLen >= 12 && cdb[1] == 0x04) return UsbVendor(command);
      return Refuse(command, kSenseIllegalRequest, kAscInvalidField);
    default:
      return Refuse(command, kSenseIllegalRequest, kAscInvalidOpcode);
  }
}

platform::PassThroughResult SimDrive::UsbVendor(const platform::ScsiCommand& command) {
  if (command.len % kSector != 0) return Refuse(command, kSenseIllegalRequest, kAscInvalidField);
  VendorCall call;
  call.carrier = Carrier::Usb;
  call.opcode = command.cdb[2];
  // The block is always the first 12 bytes, even of a longer CDB; the caller has checked that at
  // least 12 were sent.
  call.block.assign(command.cdb, command.cdb + 12);
  call.sectors = command.len / kSector;
  call.dir = command.dir == Direction::FromDevice ? DataDir::In
             : command.dir == Direction::ToDevice ? DataDir::Out
                                                  : DataDir::None;
  if (call.dir == DataDir::Out) call.data.assign(command.data, command.data + command.len);
  // The controller gets a zeroed buffer of the requested size to fill. The copy back takes the
  // smaller of the two sizes, in case Handle has resized it.
  if (call.dir == DataDir::In) call.data.assign(command.len, 0);
  if (!controller_->Handle(call)) return Refuse(command, kSenseAbortedCommand, kAscAtaAborted);
  if (call.dir == DataDir::In)
    std::memcpy(command.data, call.data.data(), std::min<size_t>(command.len, call.data.size()));
  return {};
}

// ---- the bridge and its SATA drive ----

platform::PassThroughResult SimDrive::BridgeCommand(const platform::ScsiCommand& command) {
  const uint8_t* cdb = command.cdb;
  if (cdb[0] == 0x12) {
    // A command other than the matching data phase shows that the waiting vendor command has none,
    // so it goes to the controller before this one is answered. The refusals below do the same.
    FlushPendingVendor();
    uint8_t reply[96];
    const uint32_t allocation = std::min<uint32_t>(cdb[4], sizeof reply);
    FillInquiry(reply, sizeof reply);
    return CopyIn(command, reply, allocation);
  }
  const auto ata = DecodeAtaPassThrough(cdb, command.cdbLen);
  if (!ata) {
    FlushPendingVendor();
    return Refuse(command, kSenseIllegalRequest, kAscInvalidOpcode);
  }
  // The transfer direction and length the CDB announces must match the data
  // phase the host set up.
  const bool hasData = ata->countInBlocks;
  const Direction expected = !hasData ? Direction::None : ata->fromDevice ? Direction::FromDevice : Direction::ToDevice;
  // A buffer longer than the CDB announces is accepted, and the excess is reported as residual;
  // only a shorter one is refused.
  if (command.dir != expected || command.len < ata->DataBytes()) {
    FlushPendingVendor();
    return Refuse(command, kSenseIllegalRequest, kAscInvalidField);
  }
  return AtaCommandFor(command, *ata);
}

platform::PassThroughResult SimDrive::AtaCommandFor(const platform::ScsiCommand& command, const AtaCommand& ata) {
  // Ignores the low LBA byte, so 0x123400 to 0x1234FF match. With extend set, the same address is
  // an ordinary sector.
  const bool vendorLba = !ata.extend && (ata.lba & ~uint64_t{0xFF}) == kVendorLbaBase;
  if (IsVendorCarrierCommand(ata.command) && vendorLba) return SectorCarrier(command, ata);
  // Must precede the switch: the waiting command may change the controller, which IDENTIFY then
  // asks for its model name.
  FlushPendingVendor();
  if (ata.protocol == 0) return {};  // hardware reset
  switch (ata.command) {
    case 0xEC: {  // IDENTIFY DEVICE
      uint8_t sector[kSector];
      FillIdentify(sector);
      return CopyIn(command, sector, kSector);
    }
    case 0xEF:  // SET FEATURES
      if ((ata.features & 0xFF) == kFeatureVendorChannel) {
        if (ata.count == kVendorChannelEnable) vendorChannelOpen_ = true;
        if (ata.count == kVendorChannelDisable) vendorChannelOpen_ = false;
      }
      return {};
    case 0x20: case 0x30: case 0xC8: case 0xCA: case 0x25: case 0x35:  // READ/WRITE SECTORS, DMA, DMA EXT
      return StoreTransfer(command, ata.lba, ata.DataBytes(),
                           ata.command == 0x20 || ata.command == 0xC8 || ata.command == 0x25, true);
    case 0xF9: case 0x37:  // SET MAX ADDRESS (EXT)
      // Checked against the configured capacity, not the current maximum, so a drive that was cut
      // down can be raised again.
      if (ata.lba >= config_.capacitySectors) return AtaAbort(kAtaErrorAbort, kAtaStatusError);
      maxAddress_ = ata.lba;
      return {};
    case 0xE7: case 0xEA:  // FLUSH CACHE (EXT)
    case 0x06:             // DATA SET MANAGEMENT (TRIM)
    case 0xF8: case 0x27:  // READ NATIVE MAX ADDRESS (EXT)
      return {};
    default:
      return AtaAbort(kAtaErrorAbort, kAtaStatusError);
  }
}

platform::PassThroughResult SimDrive::StoreTransfer(const platform::ScsiCommand& command, uint64_t lba, uint32_t bytes,
                                                    bool read, bool ata) {
  const uint64_t sectors = bytes / kSector;
  // The whole range is checked before the first sector moves, so a refused write changes nothing.
  // With a maximum address of 262143, four sectors at 262140 fit and five do not.
  if (lba + sectors > maxAddress_ + 1 || command.len < bytes)
    return ata ? AtaAbort(kAtaErrorIdNotFound, kAtaStatusError) : Refuse(command, kSenseIllegalRequest, kAscLbaOutOfRange);
  for (uint64_t i = 0; i < sectors; ++i) {
    uint8_t* at = command.data + i * kSector;
    if (read) {
      auto it = store_.find(lba + i);
      if (it == store_.end()) std::memset(at, 0, kSector);
      else std::memcpy(at, it->second.data(), kSector);
    } else {
      store_[lba + i].assign(at, at + kSector);
    }
  }
  Result r;
  r.resid = static_cast<int32_t>(command.len - bytes);
  return r;
}

// The vendor protocol on the sector carrier: a command sector written to
// LBA 0x1234FF, then the data phase (if any) at 0x1234<opcode>, in any of the
// three command sets.
platform::PassThroughResult SimDrive::SectorCarrier(const platform::ScsiCommand& command, const AtaCommand& ata) {
  if (config_.strictVendorChannel && !vendorChannelOpen_) {
    FlushPendingVendor();
    return AtaAbort(kAtaErrorAbort, kAtaStatusError);
  }
  const uint8_t lbaLow = static_cast<uint8_t>(ata.lba);
  const bool write = IsVendorWrite(ata.command);
  const uint32_t bytes = ata.DataBytes();
  // Only a write to the low byte 0xFF is a command sector. A read there goes on to the data phase
  // and needs a waiting opcode of 0xFF.
  if (lbaLow == kCommandSectorLow && write) {
    FlushPendingVendor();
    // The size is tested first, which guarantees that the signature bytes and the opcode in byte 2
    // lie inside the buffer.
    if (bytes != kSector || command.data[0] != 0xFF || command.data[1] != 0xE5)
      return AtaAbort(kAtaErrorAbort, kAtaStatusError);
    VendorCall call;
    call.carrier = Carrier::Sector;
    call.opcode = command.data[2];
    call.block.assign(command.data, command.data + kSector);
    call.commandSectorAta = ata.command;
    // Success is reported before the controller sees the command, because direction and sector
    // count are known only if a data phase follows.
    pendingVendor_ = std::move(call);
    return {};
  }
  // The low LBA byte must repeat the waiting opcode: after a command sector with opcode 0x12 the
  // data phase is at 0x123412. On a mismatch the waiting command is handed over without data and
  // this one aborted.
  if (!pendingVendor_ || pendingVendor_->opcode != lbaLow) {
    FlushPendingVendor();
    return AtaAbort(kAtaErrorAbort, kAtaStatusError);
  }
  VendorCall call = std::move(*pendingVendor_);
  // Moving out of an optional leaves it engaged, so without the reset the next command would hand
  // the same call over again.
  pendingVendor_.reset();
  call.dir = write ? DataDir::Out : DataDir::In;
  call.sectors = bytes / kSector;
  call.dataPhaseAta = ata.command;
  if (write) call.data.assign(command.data, command.data + bytes);
  else call.data.assign(bytes, 0);
  if (!controller_->Handle(call)) return AtaAbort(kAtaErrorAbort, kAtaStatusError);
  if (!write) std::memcpy(command.data, call.data.data(), std::min<size_t>(bytes, call.data.size()));
  Result r;
  r.resid = static_cast<int32_t>(command.len - bytes);
  return r;
}

// The caller holds mutex_. Handle's result is dropped because the host already received success
// for the command sector.
void SimDrive::FlushPendingVendor() {
  if (!pendingVendor_) return;
  VendorCall call = std::move(*pendingVendor_);
  pendingVendor_.reset();
  controller_->Handle(call);
}

}  // namespace sim
