#pragma once
// What a production run asks of a drive beyond the procedures' own
// programs: the sorting firmware's status page as it changes while the
// firmware loads its pattern, a sorting firmware that refuses the vendor
// channel, the sorting-board straps, the controller stepping and efuse
// registers, and the pages a drive produced earlier carries in its loader
// area (the mark page with its identity record, SMART and erase counts).
#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "sim/SysFwTables.h"

namespace sim {

// Register addresses the run reads.
inline constexpr uint32_t kStrapRegisterBase = 0xF0000004;
inline constexpr uint32_t kSteppingRegisters[4] = {0xFFFFFFF0, 0xFFFFFFF4, 0xFFFFFFF8, 0xFFFFFFFC};
inline constexpr uint32_t kEfuseRegister = 0xF0013804;

class ProductionController : public SysFwController {
 public:
  using SysFwController::SysFwController;

  // The status pages the sorting firmware answers in turn to the status
  // read (selector 0: "SORT" and the status byte at 4, or no mark); the
  // last one repeats.
  void QueueSortStatus(std::initializer_list<uint8_t> statuses, bool mark = true);
  unsigned SortStatusReads() const;
  // SET FEATURES for the vendor channel is aborted while the controller
  // runs `mode` (the drive's plain rule: the rest of the command set works).
  void RefuseChannelEnableIn(Mode mode);
  bool RefusesChannelEnable() const override;

  void SetStraps(bool gpio16, bool gpio15, bool gpio7, bool gpio6);
  void SetStepping(std::array<uint8_t, 4> bytes);

 protected:
  bool Execute(VendorCall& call) override;

 private:
  mutable std::mutex runMutex_;
  std::deque<std::array<uint8_t, 8>> sortPages_;
  unsigned sortReads_ = 0;
  bool refuseEnable_ = false;
  Mode refuseMode_ = Mode::Rdt;
};

// The identity record of a mark page, as the firmware writes it.
struct MarkRecord {
  std::string serial;      // at 20, ATA string
  std::string model;       // at 54
  std::string rdtSerial;   // at 80
  std::array<uint8_t, 8> wwn{};     // at 216
  std::array<uint8_t, 8> rdtWwn{};  // at 276
};
enum class MarkKind { System, Sorting };
// The mark page's bytes: the firmware's tag ("TZSSD" at 720 or "RDT" at
// 768) and the record at `recordOffset` (0, or 96 for the serial-number
// inheritance layout).
std::vector<uint8_t> MarkPage(size_t pageBytes, MarkKind kind, const MarkRecord& record, size_t recordOffset);

}  // namespace sim
