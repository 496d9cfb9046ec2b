#include "sim/ProductionPrograms.h"

#include <algorithm>
#include <cstring>

#include "sim/BootPrograms.h"

namespace sim {
namespace {

constexpr uint8_t kSortStatusOpcode = 0x4D;
constexpr uint8_t kReadMem = 0x86;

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
    sortPages_.push_back(page);
  }
}

unsigned ProductionController::SortStatusReads() const {
  std::lock_guard lock(runMutex_);
  return sortReads_;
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
  SetRegister(kStrapRegisterBase, static_cast<uint8_t>((gpio6 ? 0x40 : 0) | (gpio7 ? 0x80 : 0)));
  SetRegister(kStrapRegisterBase + 1, gpio15 ? 0x80 : 0);
  SetRegister(kStrapRegisterBase + 2, gpio16 ? 0x01 : 0);
}

void ProductionController::SetStepping(std::array<uint8_t, 4> bytes) {
  for (size_t i = 0; i < 4; ++i) SetRegister(kSteppingRegisters[i], bytes[i]);
}

bool ProductionController::Execute(VendorCall& call) {
  // The queued pages are the status page (selector 0); the others are the
  // sorting firmware's own (die-info records, factory-bad bitmap).
  if (call.opcode == kSortStatusOpcode && call.dir == DataDir::In && CurrentMode() == Mode::Rdt && call.Param(4) == 0) {
    std::lock_guard lock(runMutex_);
    ++sortReads_;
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
