/*
 * Answers the vendor opcodes of the diagnostic programs from a module description and fault tables
 * that are filled in through setters. In GDP mode Execute offers a call to Diag first, which
 * either builds the reply or clears `handled` so that the base controller runs the call. Some
 * opcodes only leave state for a later one: the DRAM init data, the loop count and the timed block
 * wait for the matching test or result read. That state and the fault tables are guarded by
 * diagMutex_, which Execute does not hold while the base controller runs.
 */
#include "sim/DiagPrograms.h"

#include <algorithm>

namespace sim {
namespace {

enum : uint8_t {
  kReadFlashModule = 0x05,
  kFlashDiagnostic = 0x21,
  kOpTstRead = 0x23,
  kDramDiagnostic = 0x25,
  kInitDram = 0x3D,
  kNandSweepResult = 0x42,
  kProgramTimeUsb = 0x43,
  kProgramTimeResultUsb = 0x44,
  kCheckVid = 0x4C,
  kPatternStart = 0x4E,
  kPatternResult = 0x4F,
  kProgramTime = 0x50,
  kProgramTimeResult = 0x51,
  kM26N28Result = 0x53,
};

// Offsets in the module reply: flash ID at 0-6, three counts at 7-9, CE list at 10-17, channel
// list at 18-21, UNIC bytes at 22-53, 32 pairs at 64-127 and the position IDs from 128 to 351. The
// bytes between 53 and 64 are not written.
constexpr size_t kModulePairs = 64;
constexpr size_t kModuleUnic = 22;
constexpr size_t kModuleIdBytes = 7;
constexpr size_t kModuleChannels = 7;
constexpr size_t kModuleBankList = 10;
constexpr size_t kModuleChannelList = 18;
constexpr size_t kModuleDieIds = 128;  // 7 bytes per position channel * 8 + CE
constexpr uint8_t kUnicAbsent = 0xFF;
constexpr uint8_t kUnicPresent = 1;

// Parameters arrive high byte first (0x12, 0x34 gives 0x1234), while PutLE writes reply values low
// byte first.
uint16_t Param16(const VendorCall& call, size_t at) {
  return static_cast<uint16_t>(call.Param(at) << 8 | call.Param(at + 1));
}

// A buffer that ends inside the value keeps only the low bytes that fit.
void PutLE(std::vector<uint8_t>& data, size_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes && at + i < data.size(); ++i) data[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

// The base controller is told the flash ID of each populated position once, here. RemoveChipEnable
// later changes only module_.populated.
DiagController::DiagController(ControllerModesConfig config, DiagModuleConfig module)
    : ControllerModes(std::move(config)), module_(std::move(module)) {
  for (const auto& [ch, ce] : module_.populated) SetFlashId(ch, ce, module_.flashId);
}

void DiagController::SetFlashIdOf(uint8_t ch, uint8_t ce, std::array<uint8_t, 8> id) { SetFlashId(ch, ce, id); }

// This ID shows up in the module reply alone; SetFlashIdOf is the one that changes the base
// controller's ID.
void DiagController::SetModuleDieId(uint8_t ch, uint8_t ce, std::array<uint8_t, 7> id) {
  std::lock_guard lock(diagMutex_);
  dieIds_[{ch, ce}] = id;
}

void DiagController::RemoveChipEnable(uint8_t ch, uint8_t ce) {
  std::lock_guard lock(diagMutex_);
  module_.populated.erase({ch, ce});
}

void DiagController::SetVendorIdOf(uint8_t ch, uint8_t ce, std::array<uint8_t, 5> vid) {
  std::lock_guard lock(diagMutex_);
  vendorIds_[{ch, ce}] = vid;
}

void DiagController::FailDiagnostic(uint8_t type, uint8_t errCB) {
  std::lock_guard lock(diagMutex_);
  diagFailures_[type] = errCB;
}

// Wins over a FailDiagnostic code for the same type, because FlashDiagnostic tests this set first.
void DiagController::FailDiagnosticCommand(uint8_t type) {
  std::lock_guard lock(diagMutex_);
  diagCommandFailures_.insert(type);
}

// `word` counts 16-bit words. A set holds each word once, so naming one twice does not undo its
// XOR.
void DiagController::CorruptTestBufferWord(uint32_t word) {
  std::lock_guard lock(diagMutex_);
  corruptWords_.insert(word);
}

void DiagController::FailDramDiagnostic() {
  std::lock_guard lock(diagMutex_);
  dramFails_ = true;
}

void DiagController::SetPatternErrors(uint8_t ch, uint8_t bank, uint32_t bits, uint32_t count) {
  std::lock_guard lock(diagMutex_);
  patternErrors_[{ch, bank}] = {bits, count};
}

void DiagController::SetProgramTimeOf(uint8_t ch, uint8_t bank, uint16_t block, uint16_t programTime) {
  std::lock_guard lock(diagMutex_);
  programTimes_[{ch, bank, block}] = programTime;
}

void DiagController::SetDqsResult(std::array<uint8_t, 25> result) {
  std::lock_guard lock(diagMutex_);
  module_.dqsResult = result;
}

// An empty list still counts as set: the reply then names no failed pair, even for CEs without
// flash.
void DiagController::SetModuleFailurePairs(std::vector<std::pair<uint8_t, uint8_t>> pairs) {
  std::lock_guard lock(diagMutex_);
  failurePairs_ = std::move(pairs);
}

std::vector<uint8_t> DiagController::LastDramInit() const {
  std::lock_guard lock(diagMutex_);
  return dramInit_;
}

// Parameters come back in the order sent, including those of commands made to fail; the list is
// empty for a type that was never run.
std::vector<uint16_t> DiagController::DiagnosticParameters(uint8_t type) const {
  std::lock_guard lock(diagMutex_);
  auto it = diagParameters_.find(type);
  return it == diagParameters_.end() ? std::vector<uint16_t>{} : it->second;
}

// Calls that arrive during boot, outside GDP mode or with a refused opcode bypass Diag, so they
// leave no trace in the diagnostic state.
bool DiagController::Execute(VendorCall& call) {
  // A refused opcode fails here as in every other code of the controller.
  if (Booting() || CurrentMode() != Mode::Gdp || Refuses(call.opcode)) return ControllerModes::Execute(call);
  bool handled = false;
  const bool ok = Diag(call, handled);
  if (handled) return ok;
  const bool done = ControllerModes::Execute(call);
  // The words are flipped after the base controller has filled the data, so the buffer it keeps is
  // not touched from here. Word 3 flips byte 6, and a word that does not fit whole is skipped.
  if (call.opcode == kOpTstRead && call.dir == DataDir::In) {
    std::lock_guard lock(diagMutex_);
    for (uint32_t word : corruptWords_)
      if (2 * word + 1 < call.data.size()) call.data[2 * word] ^= 0x5A;
  }
  return done;
}

// Drops writes past the end, so the reply builders can write their full layout into a buffer of
// any length.
void DiagController::Put(VendorCall& call, size_t at, uint8_t value) const {
  if (at < call.data.size()) call.data[at] = value;
}

// Where the programs leave the drive open, this simulator's rules: the
// module reply lists every CE without flash once in (CE, channel) pairs
// (channels, then CEs, ascending) and ends the list with a 0xFF CE; a CE
// without flash answers 0xFF in its UNIC and M26/N28 bytes, one with flash
// 1 and the part's type. The tool's power map marks the CEs without flash
// with 0xFF, so a healthy module matches it everywhere.
bool DiagController::Diag(VendorCall& call, bool& handled) {
  // Cases that leave the call to the base controller reset this, and Execute then ignores the
  // returned value.
  handled = true;
  // Held until return, so the helpers called below must not lock diagMutex_ again: std::mutex is
  // not recursive.
  std::unique_lock lock(diagMutex_);
  const bool in = call.dir == DataDir::In;
  switch (call.opcode) {
    case kReadFlashModule:
      if (HasReply(kReadFlashModule)) {  // a reply a test set wins
        handled = false;
        return true;
      }
      if (in) ModuleReply(call);
      return true;
    case kCheckVid: {
      auto it = vendorIds_.find({call.Param(3), call.Param(4)});
      const auto& vid = it != vendorIds_.end() ? it->second : module_.vendorId;
      if (in) std::copy_n(vid.begin(), std::min(vid.size(), call.data.size()), call.data.begin());
      return true;
    }
    case kFlashDiagnostic: {
      bool ok = true;
      FlashDiagnostic(call, ok);
      return ok;
    }
    case kInitDram:
      // An empty transfer leaves dramInit_ empty, and the DRAM test then fails as if no init had
      // been sent.
      if (call.dir == DataDir::Out) dramInit_ = call.data;
      return true;
    case kDramDiagnostic:
      // No init before the test: the DRAM is not running.
      if (dramFails_ || dramInit_.empty()) return false;
      // Here 1 in byte 0 reports a pass, the opposite of the flash diagnostic's reply.
      Put(call, 0, 1);
      return true;
    case kNandSweepResult:
      if (in) std::copy_n(module_.dqsResult.begin(), std::min(module_.dqsResult.size(), call.data.size()), call.data.begin());
      return true;
    case kPatternStart:
      // Kept for the result read, which returns it as its first four bytes.
      patternLoops_ = call.Param32BE(7);
      handled = false;  // the image runs it as a job
      return true;
    case kPatternResult:
      if (in) PatternResult(call);
      return true;
    case kM26N28Result:
      // Rows are CEs and columns are channels: channel 2, CE 3 lands at byte 3 * 4 + 2 = 14.
      for (uint8_t ch = 0; ch < 4 && in; ++ch)
        for (uint8_t ce = 0; ce < 8; ++ce)
          Put(call, ce * 4u + ch, module_.populated.count({ch, ce}) ? module_.m26n28Type : 0xFF);
      return true;
    case kProgramTime:
    case kProgramTimeUsb:
      // The result read looks up its time by this block, so it must follow the program command it
      // asks about. Before any such command the block is (0, 0, 0).
      timedBlock_ = {call.Param(3), call.Param(4), Param16(call, 5)};
      handled = false;
      return true;
    case kProgramTimeResult:
    case kProgramTimeResultUsb: {
      auto it = programTimes_.find(timedBlock_);
      const uint16_t p = it != programTimes_.end() ? it->second : module_.programTime;
      if (in) {
        // Three 16-bit values: the defaults 3000, 150 and 60 give B8 0B 96 00 3C 00.
        PutLE(call.data, 0, module_.eraseTime, 2);
        PutLE(call.data, 2, p, 2);
        PutLE(call.data, 4, module_.readTime, 2);
      }
      return true;
    }
    default:
      handled = false;
      return true;
  }
}

// The head of the reply, by this simulator's rule: the flash ID of the
// first populated CE, the count of channels with flash, the count of CEs of
// the fullest channel, then the populated CEs and channels ascending.
void DiagController::ModuleHead(VendorCall& call) const {
  // Sets give ascending lists without repeats. The default module, CE 0 on channels 0-3, yields
  // counts 4, 1, 1, CE list 0 and channel list 0, 1, 2, 3.
  std::set<uint8_t> channels, ces;
  std::map<uint8_t, int> perChannel;
  for (const auto& [ch, ce] : module_.populated) {
    channels.insert(ch);
    ces.insert(ce);
    ++perChannel[ch];
  }
  // Without any populated CE the ID bytes stay as they came in.
  if (!module_.populated.empty())
    for (size_t i = 0; i < kModuleIdBytes; ++i) Put(call, i, module_.flashId[i]);
  Put(call, kModuleChannels, static_cast<uint8_t>(channels.size()));
  int banks = 0;
  for (const auto& [ch, n] : perChannel) banks = std::max(banks, n);
  Put(call, kModuleChannels + 1, static_cast<uint8_t>(banks));
  Put(call, kModuleChannels + 2, static_cast<uint8_t>(ces.size()));
  // Each list stops where the next area begins, at 8 CEs and 4 channels, though the counts above
  // still cover all of them.
  size_t at = kModuleBankList;
  for (uint8_t ce : ces)
    if (at < kModuleChannelList) Put(call, at++, ce);
  at = kModuleChannelList;
  for (uint8_t ch : channels)
    if (at < kModuleUnic) Put(call, at++, ch);
}

void DiagController::ModuleReply(VendorCall& call) const {
  ModuleHead(call);
  size_t pair = 0;
  for (uint8_t ch = 0; ch < 4; ++ch) {
    for (uint8_t ce = 0; ce < 8; ++ce) {
      const bool present = module_.populated.count({ch, ce}) != 0;
      Put(call, kModuleUnic + ce * 4u + ch, present ? kUnicPresent : kUnicAbsent);
      // A set failure list replaces the absent CEs, but the UNIC byte above is written either way.
      // The default module lists 28 pairs, starting with CE 1, channel 0.
      if (failurePairs_ || present || pair >= 32) continue;
      Put(call, kModulePairs + 2 * pair, ce);
      Put(call, kModulePairs + 2 * pair + 1, ch);
      ++pair;
    }
  }
  if (failurePairs_)
    for (const auto& [ce, ch] : *failurePairs_) {
      // The area holds 32 pairs; further ones are dropped, and a full list has no 0xFF end mark.
      if (pair >= 32) break;
      Put(call, kModulePairs + 2 * pair, ce);
      Put(call, kModulePairs + 2 * pair + 1, ch);
      ++pair;
    }
  // Only the CE byte of an unused pair is set; its channel byte is left alone.
  for (; pair < 32; ++pair) Put(call, kModulePairs + 2 * pair, 0xFF);
  // The ID each populated position answered (a die ID set for it wins).
  for (const auto& [ch, ce] : module_.populated) {
    // The index has room for 8 CEs per channel: channel 0, CE 8 would land on channel 1, CE 0.
    if (ch >= 4 || ce >= 8) continue;
    auto own = dieIds_.find({ch, ce});
    for (size_t i = 0; i < kModuleIdBytes; ++i)
      Put(call, kModuleDieIds + (ch * 8u + ce) * kModuleIdBytes + i, own != dieIds_.end() ? own->second[i] : module_.flashId[i]);
  }
}

// The reply is 32-bit words: the loop count, 32 error-bit cells, 32 error-count cells and the two
// totals. Channel 1, bank 2 is cell 10, with its bits at byte 44 and its count at byte 172.
// Channels must stay below 4 and banks below 8 for a cell to keep to its own table.
void DiagController::PatternResult(VendorCall& call) const {
  PutLE(call.data, 0, patternLoops_, 4);
  uint32_t bits = 0, count = 0;
  for (const auto& [die, errors] : patternErrors_) {
    const size_t cell = die.first * 8u + die.second;
    PutLE(call.data, 4 * (1 + cell), errors.first, 4);
    PutLE(call.data, 4 * (33 + cell), errors.second, 4);
    bits += errors.first;
    count += errors.second;
  }
  PutLE(call.data, 4 * 65, bits, 4);
  PutLE(call.data, 4 * 66, count, 4);
}

// A pass answers byte 0 = 0 (no error code); a failure 1 and the code.
void DiagController::FlashDiagnostic(VendorCall& call, bool& ok) {
  const uint8_t type = call.Param(3);
  // Recorded before the failure checks, so DiagnosticParameters also shows commands that fail.
  diagParameters_[type].push_back(Param16(call, 4));
  if (diagCommandFailures_.count(type)) {
    ok = false;
    return;
  }
  auto it = diagFailures_.find(type);
  // A pass writes nothing, so its byte 0 is whatever the buffer already held.
  if (it == diagFailures_.end() || it->second == 0xFF) return;
  Put(call, 0, 1);
  Put(call, 1, it->second);
}

}  // namespace sim
