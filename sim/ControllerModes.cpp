/*
 * Answers the vendor commands of a simulated controller according to the code it is currently
 * running. Execute settles a pending boot, offers the command to Common, and then passes it to the
 * handler of the current mode; the loader, GDP and sorting handlers try NandCommand before their
 * own opcodes. Page reads and started jobs leave a result in lastStatus_, which a later StatusRead
 * hands out after the busy polls and injected failures have had their turn. The public setters and
 * getters lock mutex_, which is not recursive, so the private handlers and ModeLocked run with it
 * already held and must not call them.
 */
#include "sim/ControllerModes.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/Clock.h"
#include "sim/BootPrograms.h"
#include "sim/SortResultBlocks.h"

namespace sim {
namespace {

constexpr uint32_t kSector = 512;
constexpr uint8_t kReplyMark = 0xE5;
constexpr uint8_t kBusy = 0xAA;
constexpr uint8_t kSpiErased = 0x17;

// An opcode's meaning depends on the running code: 0x02 is the full erase in the system firmware
// but a job start in the GDP image, and 0x00 is a status read everywhere except in the system
// firmware.
enum : uint8_t {
  kStatus = 0x00,
  kSysEraseAll = 0x02,
  kFlashModule = 0x05,
  kCodeBlockResult = 0x07,
  kDefectTable = 0x31,
  kGdpInit = 0x11,
  kTstRead = 0x23,
  kTstWrite = 0x24,
  kThermal = 0x45,
  kErrorLog = 0x06,
  kEraseSpi = 0x0A,
  kReadSpi = 0x0B,
  kWriteSpi = 0x0C,
  kSortStatus = 0x4D,
  kScanResultBlocks = 0x47,
  kResultBlocks = 0x48,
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

// Joins two parameter bytes, high byte first: 0x01 then 0x2C gives 0x012C, which is 300.
uint16_t Param16BE(const VendorCall& call, size_t at) {
  return static_cast<uint16_t>(call.Param(at) << 8 | call.Param(at + 1));
}

// SPI offset in bytes 3-6 and length in 7-10 of the block; a read of
// length 0 answers nothing (a probe).
bool SpiCommand(VendorCall& call, SpiFlash& spi) {
  const uint32_t offset = call.Param32BE(3);
  // The length in the command is capped by the buffer that came with it, so a claim of 4096 with
  // 512 bytes of data moves 512 and stays inside the buffer.
  const uint32_t length = std::min<uint32_t>(call.Param32BE(7), static_cast<uint32_t>(call.data.size()));
  // A transfer in the wrong direction returns false, which Execute records as a refused command.
  if (call.opcode == kWriteSpi) return call.dir == DataDir::Out && spi.Write(offset, call.data.data(), length);
  return call.dir == DataDir::In && spi.Read(offset, call.data.data(), length);
}

}  // namespace

// Gdp asks this before its own switch, so an opcode listed here starts a job and does not reach a
// case there.
bool IsGdpJobStart(uint8_t opcode) {
  switch (opcode) {
    case 0x02: case 0x03: case 0x0A: case 0x27: case 0x32: case 0x3A: case 0x41: case 0x43:
    case 0x47: case 0x4E: case 0x50: case 0x52: case 0x60: case 0x61:
      return true;
    default:
      return false;
  }
}

// nand_ is built from config_.nand because the parameter has been moved from by then; this relies
// on config_ being declared before nand_ in the class.
ControllerModes::ControllerModes(ControllerModesConfig config)
    : config_(std::move(config)), mode_(config_.initial), bootTarget_(config_.initial), nand_(config_.nand) {}

// ---- mode and boot ----

Mode ControllerModes::ModeLocked() const {
  // With bootUnansweredCommands at 3, the boot ends on the first call after NoteUnanswered has
  // counted three commands since the restart.
  const bool polledEnough = config_.bootUnansweredCommands && unansweredSinceRestart_ >= config_.bootUnansweredCommands;
  if (bootReadyAt_ && (polledEnough || platform::TickCountMs() >= bootReadyAt_)) {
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
  // Called for its side effect: without it a boot whose delay has run out would still be reported
  // as pending.
  ModeLocked();
  return bootReadyAt_ != 0;
}

// Cancels a pending boot as well. Unlike Restart, it leaves busyPolls_ and lastStatus_ as they
// were.
void ControllerModes::SetMode(Mode mode) {
  std::lock_guard lock(mutex_);
  mode_ = bootTarget_ = mode;
  bootReadyAt_ = 0;
  channelOpen_ = false;
}

// Only schedules the change: mode_ keeps the old code until ModeLocked finishes the boot. Settings
// made by the knobs, RAM contents and replies survive; the channel, the busy count and the last
// status do not.
void ControllerModes::Restart(Mode target, uint32_t delayMs) {
  bootTarget_ = target;
  // When commands are counted, the end time is set out of the clock's reach so that only the count
  // can finish the boot. Otherwise the delay is at least 1 ms, which keeps the sum from being 0,
  // the value that means no boot is pending.
  bootReadyAt_ = config_.bootUnansweredCommands ? std::numeric_limits<uint64_t>::max()
                                                : platform::TickCountMs() + std::max<uint32_t>(delayMs, 1);
  unansweredSinceRestart_ = 0;
  channelOpen_ = false;
  busyPolls_ = 0;
  lastStatus_ = 0;
}

bool ControllerModes::ChannelRequired() const {
  std::lock_guard lock(mutex_);
  return config_.strictVendorChannel && ModeLocked() != Mode::Rdt;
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
  // Must come before the bootReadyAt_ test, since this call is what clears it once the boot is
  // over.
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
  // Takes effect at the next StartJob; the busy count of a job already started does not change.
  std::lock_guard lock(mutex_);
  jobBusyPolls_ = polls;
}

void ControllerModes::SetBusyPolls(unsigned polls) {
  std::lock_guard lock(mutex_);
  // The next job start overwrites this count, and a restart sets it to zero.
  busyPolls_ = polls;
}

void ControllerModes::SetJobResult(uint8_t opcode, uint8_t status) {
  std::lock_guard lock(mutex_);
  // Stays in force for each later start of the opcode. For 0x0A a value other than 0x17 also keeps
  // StartJob from erasing the SPI flash.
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

void ControllerModes::NoteUnanswered(const uint8_t* cdb, size_t length) {
  std::lock_guard lock(mutex_);
  unanswered_.emplace_back(cdb, cdb + length);
  // Kept apart from the list because Restart zeroes this counter, while the list goes on growing
  // across restarts.
  ++unansweredSinceRestart_;
}

std::vector<std::vector<uint8_t>> ControllerModes::Unanswered() const {
  std::lock_guard lock(mutex_);
  return unanswered_;
}

void ControllerModes::RefuseOpcode(uint8_t opcode) {
  std::lock_guard lock(mutex_);
  refusedOpcodes_.insert(opcode);
}

bool ControllerModes::Refuses(uint8_t opcode) const {
  std::lock_guard lock(mutex_);
  return refusedOpcodes_.count(opcode) != 0;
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

void ControllerModes::FailFlashId(uint8_t ch, uint8_t ce) {
  std::lock_guard lock(mutex_);
  // Wins over an ID given by SetFlashId, because the flash-ID read looks in this set first.
  failedFlashIds_.insert({ch, ce});
}

void ControllerModes::SetRegister(uint32_t address, uint8_t value) {
  std::lock_guard lock(mutex_);
  registers_[address] = value;
}

void ControllerModes::SetThermal(uint16_t tsad, uint8_t op, uint8_t bg, uint8_t bgr) {
  std::lock_guard lock(mutex_);
  // The 16-bit value goes low byte first: 0x1234 is stored as 0x34, 0x12.
  thermal_ = {static_cast<uint8_t>(tsad), static_cast<uint8_t>(tsad >> 8), op, bg, bgr};
}

std::vector<uint8_t> ControllerModes::Ram(uint32_t address, size_t length) const {
  std::lock_guard lock(mutex_);
  // The vector starts zeroed, and ReadRam leaves the bytes of unwritten sectors alone, so those
  // read back as zero.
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
  // An empty vector still counts as a set reply: for opcodes with a computed table, such as 31h,
  // it suppresses the table and nothing is copied.
  replies_[opcode] = std::move(bytes);
}

std::vector<uint8_t> ControllerModes::SpiBytes(uint32_t offset, size_t length) const {
  std::lock_guard lock(mutex_);
  return spi_.Bytes(offset, length);
}

unsigned ControllerModes::SpiErases() const {
  std::lock_guard lock(mutex_);
  return spi_.Erases();
}

unsigned ControllerModes::GdpInits() const {
  std::lock_guard lock(mutex_);
  return gdpInits_;
}

void ControllerModes::SetEraseAllMs(uint32_t ms) {
  std::lock_guard lock(mutex_);
  // Used when the next erase starts; one already running keeps the end time it was given.
  eraseAllMs_ = ms;
}

bool ControllerModes::EraseCheckReply(uint8_t* sector, size_t length) const {
  std::lock_guard lock(mutex_);
  if (bootReadyAt_ || ModeLocked() != Mode::System || platform::TickCountMs() < eraseBusyUntil_) return false;
  std::memset(sector, 0, length);
  const uint8_t reply[] = {kReplyMark, 'Q', 'V'};
  // A buffer shorter than three bytes gets only the start of the reply.
  std::memcpy(sector, reply, std::min(length, sizeof reply));
  return true;
}

// The bad-block list of the defect scan: one 32-bit record per block unit
// (block / planes) with a bad plane, zero-terminated: bytes 0-1 the block
// unit (little-endian), byte 2 the plane state (bit p clear: plane p bad),
// byte 3 channel << 6 | bank.
void ControllerModes::DefectTable(VendorCall& call) const {
  if (call.dir != DataDir::In) return;
  const NandGeometry& g = nand_.Geometry();
  const uint32_t planes = std::max<uint32_t>(g.planes, 1);
  size_t at = 0;
  for (uint8_t ch = 0; ch < g.channels; ++ch)
    for (uint8_t bank = 0; bank < g.banks; ++bank)
      for (uint32_t unit = 0; unit * planes < g.blocks; ++unit) {
        // Starts with one set bit per plane and clears those of bad planes. With 4 planes and only
        // block 41 bad on channel 1, bank 2: unit 10, plane 1, state 0x0F becomes 0x0D, and the
        // record is 0A 00 0D 42.
        uint8_t planeState = static_cast<uint8_t>((1u << planes) - 1);
        for (uint32_t p = 0; p < planes; ++p)
          if (nand_.IsBad(ch, bank, static_cast<uint16_t>(unit * planes + p))) planeState &= ~(1u << p);
        // A unit whose planes are all good gets no record.
        if (planeState == (1u << planes) - 1) continue;
        // The terminator is not written but is the four bytes left untouched after the last
        // record, so the buffer has to arrive zeroed. A 512-byte buffer takes at most 127 records;
        // further ones are dropped.
        if (at + 8 > call.data.size()) return;  // room for this record and the terminator
        call.data[at] = static_cast<uint8_t>(unit);
        call.data[at + 1] = static_cast<uint8_t>(unit >> 8);
        call.data[at + 2] = planeState;
        call.data[at + 3] = static_cast<uint8_t>(ch << 6 | bank);
        at += 4;
      }
}

// The code-block table of the pre-check: byte ch x 8 + bank, bit b set when
// block b (0-3) of that die is usable.
void ControllerModes::CodeBlockTable(VendorCall& call) const {
  if (call.dir != DataDir::In) return;
  const NandGeometry& g = nand_.Geometry();
  // The layout has room for 4 channels of 8 banks, 32 bytes in all; dies beyond that are left out.
  for (uint8_t ch = 0; ch < g.channels && ch < 4; ++ch)
    for (uint8_t bank = 0; bank < g.banks && bank < 8; ++bank) {
      uint8_t usable = 0;
      for (uint16_t block = 0; block < 4 && block < g.blocks; ++block)
        if (!nand_.IsBad(ch, bank, block)) usable = static_cast<uint8_t>(usable | 1u << block);
      // Channel 2, bank 3 lands in byte 19, and with only block 1 bad its value is 0x0D. A short
      // buffer receives the entries that fit.
      if (size_t(ch) * 8 + bank < call.data.size()) call.data[ch * 8 + bank] = usable;
    }
}

// The flash module: the chip enables that answer a flash ID are powered.
// Bytes 22-53 one byte per CE x 4 + channel (0xFF powered, 1 not); from
// byte 64 the (CE, channel) pairs of the powered ones, CE 0xFF for empty.
void ControllerModes::FlashModule(VendorCall& call) const {
  // A buffer under 128 bytes is left untouched, though Gdp still reports success.
  if (call.dir != DataDir::In || call.data.size() < 128) return;
  for (size_t i = 22; i < 54; ++i) call.data[i] = 1;
  for (size_t i = 64; i < 128; i += 2) call.data[i] = 0xFF;
  size_t pair = 64;
  // The map is ordered by channel and then chip enable, so the pairs come out in that order. An ID
  // on channel 1, CE 2 sets byte 22 + 8 + 1 = 31 and adds the pair 02 01.
  for (const auto& [key, id] : flashIds_) {
    const auto [ch, ce] = key;
    if (ch < 4 && ce < 8) call.data[22 + ce * 4 + ch] = 0xFF;
    // The 64 bytes hold 32 pairs; IDs beyond that are not listed.
    if (pair + 1 < 128) {
      call.data[pair] = ce;
      call.data[pair + 1] = ch;
      pair += 2;
    }
  }
}

void ControllerModes::WriteRam(uint32_t address, const std::vector<uint8_t>& data) {
  for (size_t i = 0; i < data.size();) {
    // Summed in 64 bits so that a write running past 0xFFFFFFFF goes on to higher sectors instead
    // of wrapping to address 0.
    const uint64_t at = uint64_t{address} + i;
    auto& sector = ram_[at / kSector];
    // A sector is created whole and zeroed on its first write, so its unwritten bytes read as zero
    // and ReadRam can copy any range of it.
    if (sector.empty()) sector.assign(kSector, 0);
    // Each pass stops at a sector boundary. Writing 600 bytes at address 1008 copies 16 bytes to
    // sector 1, 512 to sector 2 and 72 to sector 3.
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
    // An absent sector leaves its part of the output as the caller passed it; find is used so that
    // reading does not create sectors.
    if (it != ram_.end()) std::copy_n(it->second.begin() + at % kSector, n, out.begin() + i);
    i += n;
  }
}

void ControllerModes::CopyReply(uint8_t opcode, VendorCall& call) const {
  auto it = replies_.find(opcode);
  if (it == replies_.end() || call.dir != DataDir::In) return;
  // A reply longer than the buffer is cut; a shorter one leaves the rest of the buffer unchanged.
  std::copy_n(it->second.begin(), std::min(it->second.size(), call.data.size()), call.data.begin());
}

// ---- commands ----

bool ControllerModes::TakesNoData(uint8_t opcode) const {
  std::lock_guard lock(mutex_);
  switch (opcode) {
    case kJumpToPram: case kJumpToLoader: case kEraseBlock: case 0x39:
      return true;
    case 0x03:
      return ModeLocked() == Mode::Gdp;
    // These depend on the mode because the same value can carry data elsewhere: 0x45 is the
    // thermal read in the GDP image.
    case kSysEraseAll: case 0x33: case 0x40: case 0x42: case 0x45:
      return ModeLocked() == Mode::System;
    default:
      return false;
  }
}

// Reads and clears the flag in one step. Execute overwrites it on each command, so it has to be
// taken before the next command runs.
bool ControllerModes::TakeRefused() {
  std::lock_guard lock(mutex_);
  const bool refused = refused_;
  refused_ = false;
  return refused;
}

bool ControllerModes::Execute(VendorCall& call) {
  std::lock_guard lock(mutex_);
  const Mode mode = ModeLocked();
  bool ok = false;
  bool handled = false;
  // A refused opcode takes the same path as a booting controller: no handler runs, ok stays false
  // and the command counts as refused.
  if (!bootReadyAt_ && !refusedOpcodes_.count(call.opcode)) {  // booting: no answer
    // Goes first so that the loader jump and the register read work in each mode. When it does not
    // handle the opcode, its result is replaced by the handler's.
    ok = Common(call, handled);
    if (!handled) {
      switch (mode) {
        case Mode::Loader: ok = Loader(call); break;
        case Mode::Gdp: ok = Gdp(call); break;
        case Mode::Rdt: ok = Rdt(call); break;
        case Mode::System: ok = System(call); break;
      }
    }
  }
  refused_ = !ok;
  return ok;
}

// Commands every code answers alike: the jumps and the register read.
bool ControllerModes::Common(VendorCall& call, bool& handled) {
  handled = true;
  switch (call.opcode) {
    case kJumpToLoader:
      // Parameter 3 picks the target: 0 boots the stored firmware, any other value returns to the
      // loader. With bootFromLoaderBlocks the flash is examined now, at the jump, so blocks
      // written during the boot delay do not change the outcome.
      if (call.Param(3) == 0)
        Restart(config_.bootFromLoaderBlocks ? BootFromFlash(nand_).mode : config_.storedFirmware, config_.firmwareBootMs);
      else Restart(Mode::Loader, config_.loaderRestartMs);
      return true;
    case kReadReg:
      if (call.dir == DataDir::In && !call.data.empty()) {
        auto it = registers_.find(call.Param32BE(3));
        // A register that was not set reads as 0, and the command succeeds either way.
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
      // A transfer in the wrong direction is acknowledged without effect, unlike the page
      // commands, which fail on it.
      if (call.dir == DataDir::Out) WriteRam(call.Param32BE(4), call.data);
      return true;
    case kReadMem:
      if (call.dir == DataDir::In) ReadRam(call.Param32BE(4), call.data);
      return true;
    // Only the loader acts on this jump; the other codes acknowledge it and stay where they are.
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
    case kReadSpi:
    case kWriteSpi:
      return SpiCommand(call, spi_);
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
    case kDefectTable:
      // A reply set by a test replaces the computed table; the next two result reads follow the
      // same rule.
      if (replies_.count(kDefectTable)) CopyReply(kDefectTable, call);
      else DefectTable(call);
      return true;
    case kCodeBlockResult:
      if (replies_.count(kCodeBlockResult)) CopyReply(kCodeBlockResult, call);
      else CodeBlockTable(call);
      return true;
    case kFlashModule:
      if (replies_.count(kFlashModule)) CopyReply(kFlashModule, call);
      else FlashModule(call);
      return true;
    case kErrorLog:  // reading the log clears it
      if (call.dir == DataDir::In) {
        std::copy_n(errorLog_.begin(), std::min(errorLog_.size(), call.data.size()), call.data.begin());
        // The whole log goes, including any part that did not fit in the buffer.
        errorLog_.clear();
      }
      return true;
    default:
      CopyReply(call.opcode, call);
      return true;
  }
}

// The sorting firmware answers the status read (its sort runs on its own,
// with no start command), the sort-status read, and what the result readers
// ask of it as of the GDP image: page reads, flash IDs and the result-block
// scan.
bool ControllerModes::Rdt(VendorCall& call) {
  bool handled = false;
  const bool ok = NandCommand(call, handled);
  if (handled) return ok;
  switch (call.opcode) {
    case kStatus: return StatusRead(call);
    case kSortStatus: {
      const uint8_t selector = call.Param(4);
      auto page = sortStatusPages_.find(selector);
      // Selector 0 is served from the replies set for 4Dh, even if a page was stored under 0. An
      // unknown selector succeeds and leaves the buffer as it came.
      if (selector == 0 || page == sortStatusPages_.end()) {
        if (selector == 0) CopyReply(kSortStatus, call);
        return true;
      }
      if (call.dir == DataDir::In)
        std::copy_n(page->second.begin(), std::min(page->second.size(), call.data.size()), call.data.begin());
      return true;
    }
    default: return SortingFirmware(call);
  }
}

// The result-block scan: a job like the GDP's, whose table the 48h read
// hands out (a reply a test set wins).
bool ControllerModes::SortingFirmware(VendorCall& call) {
  if (call.opcode == kScanResultBlocks) {
    StartJob(call.opcode);
    return true;
  }
  // The table is worked out from the flash at the time of this read, not at the scan, and no
  // earlier 47h is required.
  if (call.opcode == kResultBlocks && call.dir == DataDir::In) {
    if (replies_.count(kResultBlocks)) CopyReply(kResultBlocks, call);
    else ResultBlockTable(nand_, call.data, sortMarkPage_);
  }
  return true;
}

void ControllerModes::SetPageFault(uint8_t ch, uint8_t bank, uint16_t page, PageFault fault) {
  std::lock_guard lock(mutex_);
  // The key has no block, so the fault hits this page number in each block of the die, and it
  // stays until replaced.
  pageFaults_[{ch, bank, page}] = fault;
}

void ControllerModes::SetBlockFault(uint8_t ch, uint8_t bank, uint16_t block, PageFault fault) {
  std::lock_guard lock(mutex_);
  blockFaults_[{ch, bank, block}] = fault;
}

void ControllerModes::ChangePageByte(uint8_t ch, uint8_t bank, uint16_t page, uint32_t offset, uint8_t value) {
  std::lock_guard lock(mutex_);
  // Like page faults, this applies to the page number in each block of the die. The offset counts
  // from the start of the page, not of the transfer.
  changedBytes_[{ch, bank, page}][offset] = value;
}

void ControllerModes::SetSortMarkPage(uint16_t page) {
  std::lock_guard lock(mutex_);
  sortMarkPage_ = page;
}

uint16_t ControllerModes::SortMarkPage() const {
  std::lock_guard lock(mutex_);
  return sortMarkPage_;
}

void ControllerModes::SetSortStatusPage(uint8_t selector, std::vector<uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  sortStatusPages_[selector] = std::move(bytes);
}

// A page read that meets an injected fault: true when the fault decided the
// answer (`ok` then holds it).
bool ControllerModes::ReadPageWithFaults(VendorCall& call, uint8_t ch, uint8_t bank, uint16_t block, uint16_t page,
                                         bool& ok) {
  auto pageFault = pageFaults_.find({ch, bank, page});
  auto blockFault = blockFaults_.find({ch, bank, block});
  if (pageFault == pageFaults_.end() && blockFault == blockFaults_.end()) return false;
  // A fault on the page takes precedence over one on its block.
  const PageFault fault = pageFault != pageFaults_.end() ? pageFault->second : blockFault->second;
  switch (fault) {
    case PageFault::ReadCommandFails: ok = false; return true;
    // Arms the failure of the next status read, replacing any count left by FailStatusReads.
    case PageFault::StatusCommandFails: failStatusReads_ = 1; break;
    case PageFault::StatusZero: break;
  }
  std::fill(call.data.begin(), call.data.end(), 0);
  lastStatus_ = kPageBad;
  ok = true;
  // Only StatusZero ends the read here, with zeroed data. For StatusCommandFails this is false, so
  // NandCommand goes on to the real read, which sets the data and lastStatus_ again, and the
  // failure shows up at the status read.
  return fault == PageFault::StatusZero;
}

// The system firmware: opcode 00h is its table read, not a status read. A
// table read answers an empty table unless a reply was set.
bool ControllerModes::System(VendorCall& call) {
  switch (call.opcode) {
    case kSysEraseAll:
      // Only sets the time before which EraseCheckReply stays silent; the stored flash contents
      // are not touched and other commands are still answered.
      eraseBusyUntil_ = platform::TickCountMs() + eraseAllMs_;
      return true;
    case kReadMem:
      if (call.dir == DataDir::In) ReadRam(call.Param32BE(4), call.data);
      return true;
    default:
      CopyReply(call.opcode, call);
      return true;
  }
}

bool ControllerModes::StatusRead(VendorCall& call) {
  // Recorded before the failure check, so reads made to fail are in the list too.
  statusReadTimes_.push_back(platform::TickCountMs());
  // A failed read uses up neither a busy poll nor a dropped mark.
  if (failStatusReads_) {
    --failStatusReads_;
    return false;
  }
  if (call.dir != DataDir::In || call.data.empty()) return true;
  uint8_t status = lastStatus_;
  // With two busy polls left and a last status of 0x17, three reads answer 0xAA, 0xAA, 0x17.
  if (busyPolls_) {
    --busyPolls_;
    status = kBusy;
  }
  // On USB the status is the first byte and there is no mark, so DropStatusMark has no effect and
  // its count is not used up.
  if (call.carrier == Carrier::Usb) {
    call.data[0] = status;
    return true;
  }
  // Dropping the mark leaves byte 0 as it came; the status still follows in byte 1.
  if (dropMarks_) --dropMarks_;
  else call.data[0] = kReplyMark;
  call.data[1] = status;
  if (call.data.size() > 2) call.data[2] = second_;
  return true;
}

// A job does its work and fixes its result right here; the busy polls only delay when the status
// read shows it.
void ControllerModes::StartJob(uint8_t opcode) {
  ++jobsStarted_[opcode];
  busyPolls_ = jobBusyPolls_;
  auto it = jobResults_.find(opcode);
  // A result set by a test comes first, then 0x17 for the SPI erase, and 0 for other opcodes.
  lastStatus_ = it != jobResults_.end() ? it->second : opcode == kEraseSpi ? kSpiErased : 0x00;
  // The flash is erased only if the job is going to report success, so a test that sets another
  // result finds the old contents in place.
  if (opcode == kEraseSpi && lastStatus_ == kSpiErased) spi_.Erase();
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
    case kReadPageByCh: {
      if (call.dir != DataDir::In) return false;
      bool faulted = false;
      if (ReadPageWithFaults(call, ch, bank, block, page, faulted)) return faulted;
      // Opcode 09h reads from the start of the page whatever the offset bytes say.
      const uint32_t at = call.opcode == kReadPage ? offset : 0;
      // The page's status is stored, not returned: the read command succeeds even for a bad page,
      // and the caller learns of it from the status read.
      lastStatus_ = nand_.Read(ch, bank, block, page, ecc, scramble, at, call.data.data(), length);
      auto changed = changedBytes_.find({ch, bank, page});
      if (changed != changedBytes_.end())
        for (const auto& [byte, value] : changed->second)
          if (byte >= at && byte - at < length) call.data[byte - at] = value;
      return true;
    }
    case kReadPageRaw: {
      if (call.dir != DataDir::In) return false;
      const NandStore::StoredPage* stored = nand_.Page(ch, bank, block, page);
      // Uses the ECC and scramble settings the page was stored with, whatever the command names,
      // and the command's own only if no page is stored. Injected faults and changed bytes do not
      // apply to this read.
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
      if (failedFlashIds_.count({ch, bank})) return false;
      auto it = flashIds_.find({ch, bank});
      // A die without a set ID answers with success and an unchanged buffer, which is different
      // from the failure above.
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
