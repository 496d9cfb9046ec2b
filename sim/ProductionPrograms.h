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
#include <optional>
#include <string>

#include "sim/SortResultBlocks.h"
#include "sim/SysFwTables.h"

namespace sim {

// Register addresses the run reads.
inline constexpr uint32_t kStrapRegisterBase = 0xF0000004;
inline constexpr uint32_t kSteppingRegisters[4] = {0xFFFFFFF0, 0xFFFFFFF4, 0xFFFFFFF8, 0xFFFFFFFC};
inline constexpr uint32_t kEfuseRegister = 0xF0013804;

// A sort the drive's sorting firmware runs on its own once it has booted:
// the result blocks of its four dies are on the flash from then on, and its
// status page goes from "pattern loaded" (8) through "running" (1) to pass
// (4), or to fail (2) when a die fails. A firmware that cannot load its
// pattern answers 7 and leaves no result.
struct SortingRun {
  std::array<bool, 4> dieFails{};  // by channel
  bool patternFails = false;
  std::string serial = "SIMSORT";  // what the result blocks name the drive
};

// The result block a sorting run leaves on channel `ch`'s die: a few bad
// block units (more on the higher channels, so the dies fall into different
// bins), its place in `run`'s die results and one die-info record per die.
SortDieDescription SortingRunDie(const SortingRun& run, uint8_t ch);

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

  // The sort the sorting firmware runs after each boot (none: the status
  // page is the queued one, or the reply set for it).
  void SetSortingRun(SortingRun run);

  void SetStraps(bool gpio16, bool gpio15, bool gpio7, bool gpio6);
  void SetStepping(std::array<uint8_t, 4> bytes);

 protected:
  bool Execute(VendorCall& call) override;

 private:
  bool AnswerSortingRun(VendorCall& call);

  mutable std::mutex runMutex_;
  std::deque<std::array<uint8_t, 8>> sortPages_;
  unsigned sortReads_ = 0;
  std::optional<SortingRun> sortingRun_;
  bool sortingBooted_ = false;  // the running sorting firmware has written its results
  unsigned sortingReads_ = 0;   // status reads since it booted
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
