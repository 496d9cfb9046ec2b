/*
 * Overlays the system-firmware model with what a production run sees: a sort that advances with
 * each status read, queued status pages, a refused vendor channel, and strap and stepping
 * registers. Execute tries the sorting run first, then the queued pages, and passes what is left
 * to the base class. runMutex_ guards the run and queue state; it is not recursive, so
 * AnswerSortingRun must have returned before Execute takes it.
 */
#include "sim/ProductionPrograms.h"

#include <algorithm>
#include <cstring>

#include "sim/BootPrograms.h"

namespace sim {
namespace {

constexpr uint8_t kSortStatusOpcode = 0x4D;
constexpr uint8_t kReadMem = 0x86;

// Cuts the text or pads it with spaces to `chars`, then swaps each byte pair as ATA strings are
// stored: "AB1" in 4 characters becomes "BA 1".
void PutAta(std::vector<uint8_t>& page, size_t at, const std::string& text, size_t chars) {
  std::string field = text.substr(0, chars);
  field.resize(chars, ' ');
  for (size_t i = 0; i + 1 < chars; i += 2) std::swap(field[i], field[i + 1]);
  std::memcpy(page.data() + at, field.data(), chars);
}

}  // namespace

void ProductionController::QueueSortStatus(std::initializer_list<uint8_t> statuses, bool mark) {
  std::lock_guard lock(runMutex_);
  for (uint8_t status : statuses) {
    std::array<uint8_t, 8> page{};
    if (mark) std::memcpy(page.data(), "SORT", 4);
    page[4] = status;
    // New pages go behind those still queued, the repeating last one included, so that one is
    // answered once more before them.
    sortPages_.push_back(page);
  }
}

unsigned ProductionController::SortStatusReads() const {
  std::lock_guard lock(runMutex_);
  return sortReads_;
}

SortDieDescription SortingRunDie(const SortingRun& run, uint8_t ch) {
  SortDieDescription d;
  d.ch = ch, d.block = 50;
  // Channel 2 gets units 4, 7 and 10; the ch + 1 entries agree with the badBlocks count of its
  // die-info record below.
  for (uint16_t unit = 0; unit <= ch; ++unit) d.badUnits.push_back({static_cast<uint16_t>(4 + 3 * unit), 0x01});
  d.totals = {20, 1, 2, 3, 10};
  d.tagCh = ch, d.tagDie = ch;
  d.whole.serial = run.serial;
  d.whole.maxBadPerPlane = 10, d.whole.maxBadPerDie = 20, d.whole.maxReadFailPerPlane = 3;
  d.whole.maxProgramFailPerPlane = 4, d.whole.maxEraseFailPerPlane = 5;
  d.whole.thermal = 65;
  for (uint8_t die = 0; die < 4; ++die) {
    SortDieInfoRecord record;
    record.badBlocks = static_cast<uint16_t>(die + 1);
    record.planeBad = {static_cast<uint16_t>(die + 1), 0, 0, 0};
    if (run.dieFails[die]) {
      d.whole.dieResult[die] = 0x08;  // the die failed its test
      record.result = 0x08;
    }
    d.dieInfo.push_back(record);
  }
  return d;
}

void ProductionController::SetSortingRun(SortingRun run) {
  std::lock_guard lock(runMutex_);
  // sortingBooted_ is left alone: replacing a run after its first status read changes the later
  // statuses, but not the blocks already written.
  sortingRun_ = std::move(run);
}

// The status read of a sorting firmware that sorts on its own; false when
// the drive has no such sort, or the call is no status read of it.
bool ProductionController::AnswerSortingRun(VendorCall& call) {
  std::lock_guard lock(runMutex_);
  if (!sortingRun_) return false;
  // A new boot is noticed only through a vendor call that arrives in another mode.
  if (CurrentMode() != Mode::Rdt) {
    sortingBooted_ = false;  // the next boot sorts afresh
    return false;
  }
  if (call.opcode != kSortStatusOpcode || call.dir != DataDir::In || call.Param(4) != 0) return false;
  const SortingRun& run = *sortingRun_;
  if (!sortingBooted_) {
    sortingBooted_ = true;
    sortingReads_ = 0;
    // The blocks are written before the first status goes out, so they do not wait for the pass or
    // fail status. A pattern failure leaves the flash untouched.
    if (!run.patternFails)
      for (uint8_t ch = 0; ch < 4; ++ch) {
        // Clears what an earlier boot left; the block number must match the one SortingRunDie
        // sets.
        Nand().Erase(ch, 0, 50);
        WriteSortDie(Nand(), SortingRunDie(run, ch));
      }
  }
  ++sortingReads_;
  const bool failed = std::find(run.dieFails.begin(), run.dieFails.end(), true) != run.dieFails.end();
  // Reads after a boot give 8, then 1, then this result from the third on; a pattern failure gives
  // 7 every time.
  uint8_t status = failed ? 2 : 4;
  if (run.patternFails) status = 7;
  else if (sortingReads_ == 1) status = 8;
  else if (sortingReads_ == 2) status = 1;
  std::fill(call.data.begin(), call.data.end(), 0);
  const std::array<uint8_t, 5> page = {'S', 'O', 'R', 'T', status};
  std::copy_n(page.begin(), std::min(page.size(), call.data.size()), call.data.begin());
  return true;
}

void ProductionController::RefuseChannelEnableIn(Mode mode) {
  std::lock_guard lock(runMutex_);
  refuseEnable_ = true;
  refuseMode_ = mode;
}

bool ProductionController::RefusesChannelEnable() const {
  std::lock_guard lock(runMutex_);
  return refuseEnable_ && CurrentMode() == refuseMode_;
}

void ProductionController::SetStraps(bool gpio16, bool gpio15, bool gpio7, bool gpio6) {
  // Pin n is bit n % 8 of register n / 8 from the base, so gpio15 is bit 7 of the second; a pin
  // passed as false is cleared.
  SetRegister(kStrapRegisterBase, static_cast<uint8_t>((gpio6 ? 0x40 : 0) | (gpio7 ? 0x80 : 0)));
  SetRegister(kStrapRegisterBase + 1, gpio15 ? 0x80 : 0);
  SetRegister(kStrapRegisterBase + 2, gpio16 ? 0x01 : 0);
}

void ProductionController::SetStepping(std::array<uint8_t, 4> bytes) {
  for (size_t i = 0; i < 4; ++i) SetRegister(kSteppingRegisters[i], bytes[i]);
}

bool ProductionController::Execute(VendorCall& call) {
  if (AnswerSortingRun(call)) return true;
  // The queued pages are the status page (selector 0); the others are the
  // sorting firmware's own (die-info records, factory-bad bitmap).
  if (call.opcode == kSortStatusOpcode && call.dir == DataDir::In && CurrentMode() == Mode::Rdt && call.Param(4) == 0) {
    std::lock_guard lock(runMutex_);
    ++sortReads_;
    // With an empty queue the read is counted but goes on to the base class.
    if (!sortPages_.empty()) {
      std::fill(call.data.begin(), call.data.end(), 0);
      std::copy_n(sortPages_.front().begin(), std::min<size_t>(8, call.data.size()), call.data.begin());
      if (sortPages_.size() > 1) sortPages_.pop_front();
      return true;
    }
  }
  // The system firmware booted from the loader blocks holds its first page
  // (the info page the download wrote) in RAM at address 0.
  if (call.opcode == kReadMem && call.dir == DataDir::In && call.Param32BE(4) == 0 && CurrentMode() == Mode::System)
    if (BootChoice boot = BootFromFlash(Nand()); boot.mode == Mode::System) SetSysInfoPage(std::move(boot.firstCodePage));
  return SysFwController::Execute(call);
}

std::vector<uint8_t> MarkPage(size_t pageBytes, MarkKind kind, const MarkRecord& record, size_t recordOffset) {
  // Built in at least 1024 bytes so the fixed offsets fit, then cut: a 512-byte page loses the tag
  // at 720.
  std::vector<uint8_t> page(std::max<size_t>(pageBytes, 1024), 0);
  if (kind == MarkKind::System) std::memcpy(page.data() + 720, "TZSSD", 5);
  else std::memcpy(page.data() + 768, "RDT", 3);
  const size_t r = recordOffset;
  PutAta(page, r + 20, record.serial, 20);
  PutAta(page, r + 54, record.model, 40);
  PutAta(page, r + 80, record.rdtSerial, 20);
  std::memcpy(page.data() + r + 216, record.wwn.data(), 8);
  std::memcpy(page.data() + r + 276, record.rdtWwn.data(), 8);
  page.resize(pageBytes);
  return page;
}

}  // namespace sim
