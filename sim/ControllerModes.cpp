#include "sim/ControllerModes.h"

#include <algorithm>
#include <cstring>

#include "platform/Clock.h"

namespace sim {
namespace {

constexpr uint32_t kSector = 512;
constexpr uint8_t kReplyMark = 0xE5;
constexpr uint8_t kBusy = 0xAA;
constexpr uint8_t kSpiErased = 0x17;

enum : uint8_t {
  kStatus = 0x00,
  kGdpInit = 0x11,
  kTstRead = 0x23,
  kTstWrite = 0x24,
  kThermal = 0x45,
  kErrorLog = 0x06,
  kEraseSpi = 0x0A,
  kSortStatus = 0x4D,
  kReadPageByCh = 0x09,
  kReadPageRaw = 0x0D,
  kJumpToPram = 0x82,
  kJumpToLoader = 0x83,
  kReadReg = 0x84,
  kReadMem = 0x86,
  kWriteMem = 0x87,
  kReadFlashId = 0x88,
  kReadPage = 0x89,
  kWritePage = 0x8A,
  kEraseBlock = 0x8B,
};

uint16_t Param16BE(const VendorCall& call, size_t at) {
  return static_cast<uint16_t>(call.Param(at) << 8 | call.Param(at + 1));
}

}  // namespace

bool IsGdpJobStart(uint8_t opcode) {
  switch (opcode) {
    case 0x02: case 0x03: case 0x0A: case 0x27: case 0x32: case 0x3A: case 0x41: case 0x43:
    case 0x47: case 0x4E: case 0x50: case 0x52: case 0x60: case 0x61:
      return true;
    default:
      return false;
  }
}

ControllerModes::ControllerModes(ControllerModesConfig config)
    : config_(std::move(config)), mode_(config_.initial), bootTarget_(config_.initial), nand_(config_.nand) {}

// ---- mode and boot ----

Mode ControllerModes::ModeLocked() const {
  if (bootReadyAt_ && platform::TickCountMs() >= bootReadyAt_) {
    mode_ = bootTarget_;
    bootReadyAt_ = 0;
  }
  return mode_;
}

Mode ControllerModes::CurrentMode() const {
  std::lock_guard lock(mutex_);
  return ModeLocked();
}

bool ControllerModes::Booting() const {
  std::lock_guard lock(mutex_);
  ModeLocked();
  return bootReadyAt_ != 0;
}

void ControllerModes::SetMode(Mode mode) {
  std::lock_guard lock(mutex_);
  mode_ = bootTarget_ = mode;
  bootReadyAt_ = 0;
  channelOpen_ = false;
}

void ControllerModes::Restart(Mode target, uint32_t delayMs) {
  bootTarget_ = target;
  bootReadyAt_ = platform::TickCountMs() + std::max<uint32_t>(delayMs, 1);
  channelOpen_ = false;
  busyPolls_ = 0;
  lastStatus_ = 0;
}

bool ControllerModes::ChannelRequired() const {
  std::lock_guard lock(mutex_);
  return ModeLocked() != Mode::Rdt;
}

void ControllerModes::SetChannelOpen(bool open) {
  std::lock_guard lock(mutex_);
  channelOpen_ = open;
}

bool ControllerModes::ChannelOpen() const {
  std::lock_guard lock(mutex_);
  return channelOpen_;
}

std::string ControllerModes::IdentifyModel() const {
  std::lock_guard lock(mutex_);
  const Mode mode = ModeLocked();
  if (bootReadyAt_) return {};
  switch (mode) {
    case Mode::Loader: return config_.a3Loader ? kA3LoaderIdentifyModel : kLoaderIdentifyModel;
    case Mode::Gdp: return kGdpIdentifyModel;
    case Mode::Rdt: return kRdtIdentifyModel;
    case Mode::System: return config_.systemModel;
  }
  return {};
}

std::string ControllerModes::InquiryText() const {
  std::lock_guard lock(mutex_);
  const Mode mode = ModeLocked();
  if (bootReadyAt_) return {};
  return mode == Mode::Loader ? kLoaderInquiryText : kFirmwareInquiryText;
}

// ---- knobs ----

void ControllerModes::SetJobBusyPolls(unsigned polls) {
  std::lock_guard lock(mutex_);
  jobBusyPolls_ = polls;
}

void ControllerModes::SetBusyPolls(unsigned polls) {
  std::lock_guard lock(mutex_);
  busyPolls_ = polls;
}

void ControllerModes::SetJobResult(uint8_t opcode, uint8_t status) {
  std::lock_guard lock(mutex_);
  jobResults_[opcode] = status;
}

void ControllerModes::FailStatusReads(unsigned count) {
  std::lock_guard lock(mutex_);
  failStatusReads_ = count;
}

void ControllerModes::DropStatusMark(unsigned count) {
  std::lock_guard lock(mutex_);
  dropMarks_ = count;
}

std::vector<uint64_t> ControllerModes::StatusReadTimes() const {
  std::lock_guard lock(mutex_);
  return statusReadTimes_;
}

unsigned ControllerModes::JobsStarted(uint8_t opcode) const {
  std::lock_guard lock(mutex_);
  auto it = jobsStarted_.find(opcode);
  return it == jobsStarted_.end() ? 0 : it->second;
}

void ControllerModes::SetFlashId(uint8_t ch, uint8_t ce, std::array<uint8_t, 8> id) {
  std::lock_guard lock(mutex_);
  flashIds_[{ch, ce}] = id;
}

void ControllerModes::SetRegister(uint32_t address, uint8_t value) {
  std::lock_guard lock(mutex_);
  registers_[address] = value;
}

void ControllerModes::SetThermal(uint16_t tsad, uint8_t op, uint8_t bg, uint8_t bgr) {
  std::lock_guard lock(mutex_);
  thermal_ = {static_cast<uint8_t>(tsad), static_cast<uint8_t>(tsad >> 8), op, bg, bgr};
}

std::vector<uint8_t> ControllerModes::Ram(uint32_t address, size_t length) const {
  std::lock_guard lock(mutex_);
  std::vector<uint8_t> out(length);
  ReadRam(address, out);
  return out;
}

void ControllerModes::SetErrorLog(std::vector<uint8_t> log) {
  std::lock_guard lock(mutex_);
  errorLog_ = std::move(log);
}

void ControllerModes::SetReply(uint8_t opcode, std::vector<uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  replies_[opcode] = std::move(bytes);
}

unsigned ControllerModes::GdpInits() const {
  std::lock_guard lock(mutex_);
  return gdpInits_;
}

void ControllerModes::WriteRam(uint32_t address, const std::vector<uint8_t>& data) {
  for (size_t i = 0; i < data.size();) {
    const uint64_t at = uint64_t{address} + i;
    auto& sector = ram_[at / kSector];
    if (sector.empty()) sector.assign(kSector, 0);
    const size_t n = std::min<size_t>(kSector - at % kSector, data.size() - i);
    std::copy_n(data.begin() + i, n, sector.begin() + at % kSector);
    i += n;
  }
}

void ControllerModes::ReadRam(uint32_t address, std::vector<uint8_t>& out) const {
  for (size_t i = 0; i < out.size();) {
    const uint64_t at = uint64_t{address} + i;
    const size_t n = std::min<size_t>(kSector - at % kSector, out.size() - i);
    auto it = ram_.find(at / kSector);
    if (it != ram_.end()) std::copy_n(it->second.begin() + at % kSector, n, out.begin() + i);
    i += n;
  }
}

void ControllerModes::CopyReply(uint8_t opcode, VendorCall& call) const {
  auto it = replies_.find(opcode);
  if (it == replies_.end() || call.dir != DataDir::In) return;
  std::copy_n(it->second.begin(), std::min(it->second.size(), call.data.size()), call.data.begin());
}

// ---- commands ----

bool ControllerModes::Execute(VendorCall& call) {
  std::lock_guard lock(mutex_);
  const Mode mode = ModeLocked();
  if (bootReadyAt_) return false;  // booting: no answer
  bool handled = false;
  const bool ok = Common(call, handled);
  if (handled) return ok;
  switch (mode) {
    case Mode::Loader: return Loader(call);
    case Mode::Gdp: return Gdp(call);
    case Mode::Rdt: return Rdt(call);
    case Mode::System: return System(call);
  }
  return false;
}

// Commands every code answers alike: the jumps and the register read.
bool ControllerModes::Common(VendorCall& call, bool& handled) {
  handled = true;
  switch (call.opcode) {
    case kJumpToLoader:
      if (call.Param(3) == 0) Restart(config_.storedFirmware, config_.firmwareBootMs);
      else Restart(Mode::Loader, config_.loaderRestartMs);
      return true;
    case kReadReg:
      if (call.dir == DataDir::In && !call.data.empty()) {
        auto it = registers_.find(call.Param32BE(3));
        call.data[0] = it == registers_.end() ? 0 : it->second;
      }
      return true;
    default:
      handled = false;
      return true;
  }
}

bool ControllerModes::Loader(VendorCall& call) {
  bool handled = false;
  const bool ok = NandCommand(call, handled);
  if (handled) return ok;
  switch (call.opcode) {
    case kStatus: return StatusRead(call);
    case kWriteMem:
      if (call.dir == DataDir::Out) WriteRam(call.Param32BE(4), call.data);
      return true;
    case kReadMem:
      if (call.dir == DataDir::In) ReadRam(call.Param32BE(4), call.data);
      return true;
    case kJumpToPram: Restart(config_.ramProgram, config_.ramStartMs); return true;
    default: return true;  // the loader acknowledges what it does not know
  }
}

bool ControllerModes::Gdp(VendorCall& call) {
  bool handled = false;
  const bool ok = NandCommand(call, handled);
  if (handled) return ok;
  if (IsGdpJobStart(call.opcode)) {
    StartJob(call.opcode);
    return true;  // a one-sector reply of a start is read and dropped: it stays zero
  }
  switch (call.opcode) {
    case kStatus: return StatusRead(call);
    case kGdpInit:
      // The parameter block is 32 sectors; anything else is not an init.
      if (call.dir != DataDir::Out || call.sectors != 32) return false;
      ++gdpInits_;
      return true;
    case kTstWrite:
      if (call.dir == DataDir::Out) WriteRam(call.Param32BE(4), call.data);
      return true;
    case kTstRead:
      if (call.dir == DataDir::In) ReadRam(call.Param32BE(4), call.data);
      return true;
    case kThermal:
      if (call.dir == DataDir::In) std::copy_n(thermal_.begin(), std::min(thermal_.size(), call.data.size()), call.data.begin());
      return true;
    case kErrorLog:  // reading the log clears it
      if (call.dir == DataDir::In) {
        std::copy_n(errorLog_.begin(), std::min(errorLog_.size(), call.data.size()), call.data.begin());
        errorLog_.clear();
      }
      return true;
    default:
      CopyReply(call.opcode, call);
      return true;
  }
}

// The sorting firmware answers the status read (its sort runs on its own,
// with no start command) and the sort-status read.
bool ControllerModes::Rdt(VendorCall& call) {
  if (call.opcode == kStatus) return StatusRead(call);
  if (call.opcode == kSortStatus) CopyReply(kSortStatus, call);
  return true;
}

// The system firmware: opcode 00h is its table read, not a status read. A
// table read answers an empty table unless a reply was set.
bool ControllerModes::System(VendorCall& call) {
  switch (call.opcode) {
    case kReadMem:
      if (call.dir == DataDir::In) ReadRam(call.Param32BE(4), call.data);
      return true;
    default:
      CopyReply(call.opcode, call);
      return true;
  }
}

bool ControllerModes::StatusRead(VendorCall& call) {
  statusReadTimes_.push_back(platform::TickCountMs());
  if (failStatusReads_) {
    --failStatusReads_;
    return false;
  }
  if (call.dir != DataDir::In || call.data.empty()) return true;
  uint8_t status = lastStatus_;
  if (busyPolls_) {
    --busyPolls_;
    status = kBusy;
  }
  if (call.carrier == Carrier::Usb) {
    call.data[0] = status;
    return true;
  }
  if (dropMarks_) --dropMarks_;
  else call.data[0] = kReplyMark;
  call.data[1] = status;
  if (call.data.size() > 2) call.data[2] = second_;
  return true;
}

void ControllerModes::StartJob(uint8_t opcode) {
  ++jobsStarted_[opcode];
  busyPolls_ = jobBusyPolls_;
  auto it = jobResults_.find(opcode);
  lastStatus_ = it != jobResults_.end() ? it->second : opcode == kEraseSpi ? kSpiErased : 0x00;
}

// Page, erase and flash-ID commands of the loader and the GDP image. Page
// reads leave the page's status for the status read. Where the page
// commands leave the drive open, this simulator's rules: a program or erase
// failure fails the command; an erase whose channel or bank lies outside
// the part erases every channel or bank (the broadcast form); on the USB
// carrier bytes 12-16 do not arrive, so every write chunk lands at offset 0.
bool ControllerModes::NandCommand(VendorCall& call, bool& handled) {
  handled = true;
  const uint8_t ch = call.Param(3), bank = call.Param(4);
  const uint16_t block = Param16BE(call, 5), page = Param16BE(call, 7);
  const uint8_t ecc = call.Param(9), scramble = call.Param(10);
  const uint32_t offset = call.Param32BE(12);
  const uint32_t length = static_cast<uint32_t>(call.data.size());
  switch (call.opcode) {
    case kReadPage:
    case kReadPageByCh:
      if (call.dir != DataDir::In) return false;
      lastStatus_ = nand_.Read(ch, bank, block, page, ecc, scramble, call.opcode == kReadPage ? offset : 0,
                               call.data.data(), length);
      return true;
    case kReadPageRaw: {
      if (call.dir != DataDir::In) return false;
      const NandStore::StoredPage* stored = nand_.Page(ch, bank, block, page);
      lastStatus_ = nand_.Read(ch, bank, block, page, stored ? stored->ecc : ecc, stored ? stored->scramble : scramble,
                               offset, call.data.data(), length);
      return true;
    }
    case kWritePage:
      if (call.dir != DataDir::Out) return false;
      return nand_.Program(ch, bank, block, page, ecc, scramble, offset, call.data.data(), length);
    case kEraseBlock: {
      const NandGeometry& g = nand_.Geometry();
      bool ok = true;
      for (uint8_t c = 0; c < g.channels; ++c)
        for (uint8_t b = 0; b < g.banks; ++b)
          if ((ch >= g.channels || c == ch) && (bank >= g.banks || b == bank)) ok = nand_.Erase(c, b, block) && ok;
      return ok;
    }
    case kReadFlashId: {
      auto it = flashIds_.find({ch, bank});
      if (call.dir == DataDir::In && it != flashIds_.end())
        std::copy_n(it->second.begin(), std::min<size_t>(8, call.data.size()), call.data.begin());
      return true;
    }
    default:
      handled = false;
      return true;
  }
}

}  // namespace sim
