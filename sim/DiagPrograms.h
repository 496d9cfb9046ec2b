#pragma once
// The diagnostic programs of the simulated GDP image: the flash module
// reply (chip-enable list and UNIC bytes), vendor IDs, the flash
// diagnostics, the controller test buffer, DRAM init and test, the
// interface pattern loop, the DQS sweep, the M26/N28 check and the program
// times. A healthy module answers every check as good; the fault knobs
// make one part of it bad. Outside the GDP image everything goes to the
// controller's modes unchanged.
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "sim/ControllerModes.h"

namespace sim {

struct DiagModuleConfig {
  // Chip enables with flash behind them, as (channel, CE).
  std::set<std::pair<uint8_t, uint8_t>> populated = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
  std::array<uint8_t, 8> flashId = {0x2C, 0x84, 0x64, 0x54, 0xA9, 0x00, 0, 0};
  std::array<uint8_t, 5> vendorId = {0x04, 0x04, 0x10, 0x0A, 0x01};
  uint8_t m26n28Type = 0;  // what a populated CE answers the M26/N28 check
  uint16_t eraseTime = 3000, programTime = 150, readTime = 60;
  // The DQS sweep's answer: best DQSI and DQSO per channel, and the safe
  // windows (low, high) of DQSI then DQSO per channel.
  std::array<uint8_t, 25> dqsResult = {0x01, 0x10, 0x11, 0x12, 0x13, 0x20, 0x21, 0x22, 0x23,
                                       0x08, 0x18, 0x08, 0x18, 0x08, 0x18, 0x08, 0x18,
                                       0x10, 0x28, 0x10, 0x28, 0x10, 0x28, 0x10, 0x28};
};

class DiagController : public ControllerModes {
 public:
  explicit DiagController(ControllerModesConfig config = {}, DiagModuleConfig module = {});

  // Faults.
  void SetFlashIdOf(uint8_t ch, uint8_t ce, std::array<uint8_t, 8> id);
  void RemoveChipEnable(uint8_t ch, uint8_t ce);
  // The ID the module reply names for a populated position (by default the
  // module's flash ID).
  void SetModuleDieId(uint8_t ch, uint8_t ce, std::array<uint8_t, 7> id);  // its flash is gone: the module reply lists it as absent
  void SetVendorIdOf(uint8_t ch, uint8_t ce, std::array<uint8_t, 5> vid);
  // The flash diagnostic of `type` fails with `errCB` (0xFF passes again).
  void FailDiagnostic(uint8_t type, uint8_t errCB);
  void FailDiagnosticCommand(uint8_t type);        // the command itself fails
  void CorruptTestBufferWord(uint32_t word);       // reads of the test buffer flip this word
  void FailDramDiagnostic();
  void SetPatternErrors(uint8_t ch, uint8_t bank, uint32_t bits, uint32_t count);
  void SetProgramTimeOf(uint8_t ch, uint8_t bank, uint16_t block, uint16_t programTime);  // a slow block
  void SetDqsResult(std::array<uint8_t, 25> result);
  // The module reply lists these (CE, channel) pairs as failed instead of
  // the CEs without flash; any byte values, so pairs outside 8 x 4 too.
  void SetModuleFailurePairs(std::vector<std::pair<uint8_t, uint8_t>> pairs);

  // What the tool sent.
  std::vector<uint8_t> LastDramInit() const;
  std::vector<uint16_t> DiagnosticParameters(uint8_t type) const;

 protected:
  bool Execute(VendorCall& call) override;

 private:
  bool Diag(VendorCall& call, bool& handled);
  void ModuleReply(VendorCall& call) const;
  void ModuleHead(VendorCall& call) const;
  void PatternResult(VendorCall& call) const;
  void FlashDiagnostic(VendorCall& call, bool& ok);
  void Put(VendorCall& call, size_t at, uint8_t value) const;

  mutable std::mutex diagMutex_;
  DiagModuleConfig module_;
  std::map<std::pair<uint8_t, uint8_t>, std::array<uint8_t, 7>> dieIds_;
  std::map<std::pair<uint8_t, uint8_t>, std::array<uint8_t, 5>> vendorIds_;
  std::map<uint8_t, uint8_t> diagFailures_;
  std::set<uint8_t> diagCommandFailures_;
  std::map<uint8_t, std::vector<uint16_t>> diagParameters_;
  std::set<uint32_t> corruptWords_;
  bool dramFails_ = false;
  std::vector<uint8_t> dramInit_;
  std::map<std::pair<uint8_t, uint8_t>, std::pair<uint32_t, uint32_t>> patternErrors_;
  std::map<std::tuple<uint8_t, uint8_t, uint16_t>, uint16_t> programTimes_;
  std::tuple<uint8_t, uint8_t, uint16_t> timedBlock_{};
  uint32_t patternLoops_ = 0;
  std::optional<std::vector<std::pair<uint8_t, uint8_t>>> failurePairs_;
};

}  // namespace sim
