/*
 * Changes two table replies of the diagnostic programs in GDP mode and scripts the verdict of the
 * remap test. Execute lets the base class answer first, then merges the inherit list from
 * controller RAM into the defect list, or fills the result-block table from the NAND. The merged
 * reply is read back into lastList_, which so holds just the records that fitted.
 */
#include "sim/PreformatPrograms.h"

#include <cstring>

#include "sim/SortResultBlocks.h"

namespace sim {

namespace {

constexpr uint8_t kDefectTableOpcode = 0x31;
constexpr uint8_t kTestRemapOpcode = 0x32;
constexpr uint8_t kResultBlockOpcode = 0x48;

uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t word;
  std::memcpy(&word, bytes.data() + at, 4);
  return word;
}

// Block unit and die of a record (plane state left out).
uint32_t Place(uint32_t record) { return record & 0xFF00FFFFu; }

}  // namespace

std::vector<uint32_t> PreformatController::LastDefectList() const { return lastList_; }

// Both lists end at the first zero word or at the end of their buffer. An inherited record is
// folded into the record of the same place, or appended if there is none.
void PreformatController::MergeInheritList(VendorCall& call) const {
  std::vector<uint32_t> list;
  for (size_t at = 0; at + 4 <= call.data.size(); at += 4) {
    const uint32_t word = WordAt(call.data, at);
    if (!word) break;
    list.push_back(word);
  }
  const std::vector<uint8_t> ram = Ram(kInheritListAddress, kInheritListBytes);
  for (size_t at = 0; at + 4 <= ram.size(); at += 4) {
    const uint32_t inherited = WordAt(ram, at);
    if (!inherited) break;
    bool merged = false;
    for (uint32_t& record : list)
      if (Place(record) == Place(inherited)) {
        // A clear bit in 16 to 19 marks a bad plane, and the OR shields the other bits: 0x010E0005
        // with inherited 0x010D0005 gives 0x010C0005.
        record &= inherited | 0xFFF0FFFFu;  // a plane bad in either list stays bad
        merged = true;
      }
    if (!merged) list.push_back(inherited);
  }
  std::fill(call.data.begin(), call.data.end(), 0);
  const size_t room = call.data.size() / 4;
  // The last word stays zero to end the list, so a 16-byte reply holds at most three records and
  // the rest are dropped.
  for (size_t i = 0; i < list.size() && i + 1 < room; ++i) std::memcpy(call.data.data() + 4 * i, &list[i], 4);
}

bool PreformatController::Execute(VendorCall& call) {
  if (call.opcode == kTestRemapOpcode) SetJobResult(kTestRemapOpcode, call.Param(3) == failRemapSelector_ ? 0x1C : 0x00);
  const bool ok = DiagController::Execute(call);
  if (ok && call.opcode == kDefectTableOpcode && call.dir == DataDir::In && CurrentMode() == Mode::Gdp) {
    MergeInheritList(call);
    std::vector<uint32_t> list;
    for (size_t at = 0; at + 4 <= call.data.size(); at += 4) {
      const uint32_t word = WordAt(call.data, at);
      if (!word) break;
      list.push_back(word);
    }
    lastList_ = std::move(list);
  }
  // A reply a test scripted wins over the table the NAND's result blocks give.
  if (ok && call.opcode == kResultBlockOpcode && call.dir == DataDir::In && CurrentMode() == Mode::Gdp &&
      !HasReply(kResultBlockOpcode))
    ResultBlockTable(Nand(), call.data, SortMarkPage());
  return ok;
}

}  // namespace sim
