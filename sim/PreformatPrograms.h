#pragma once
// The GDP defect scan as a preformat sees it: the defect list (opcode 31h)
// holds the blocks the NAND knows as bad from the factory or later, merged
// with the inherit list the tool wrote to controller RAM before starting the
// scan. The result-block scan (48h) lists the sorting result blocks the NAND
// holds. Everything else goes to the diagnostic programs unchanged.
#include <cstdint>
#include <vector>

#include "sim/DiagPrograms.h"

namespace sim {

inline constexpr uint32_t kInheritListAddress = 0xE0000000;
inline constexpr uint32_t kInheritListBytes = 16 * 1024;

class PreformatController : public DiagController {
 public:
  using DiagController::DiagController;

  // The records of the last defect list handed out (zero word excluded).
  std::vector<uint32_t> LastDefectList() const;
  // The GDP's test of the remap table sent with `selector` (0 remap, 1
  // virtual remap) reports the table as failing; -1 passes both.
  void FailRemapTest(int selector) { failRemapSelector_ = selector; }

 protected:
  bool Execute(VendorCall& call) override;

 private:
  void MergeInheritList(VendorCall& call) const;
  std::vector<uint32_t> lastList_;
  int failRemapSelector_ = -1;
};

}  // namespace sim
