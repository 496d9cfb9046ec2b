#pragma once
// The system firmware as the table checks see it: its info page in
// controller RAM (read at address 0), the page read that reads a block unit
// of every channel at once, and the 2T_SB table of each bank. Outside the
// system firmware everything goes to the preformat programs unchanged.
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/PreformatPrograms.h"

namespace sim {

// The bytes of an info page the checks read (layout of the firmware's
// first page): geometry at 1484, the controller model at 766, the loader-
// block map (one byte per die, channel x 8 + bank) at 972.
struct SysInfoPageLayout {
  uint8_t flashKind = 0, cellType = 1;
  uint16_t totalBlocks = 64, blockPages = 128, pageKB = 8;
  uint8_t diesPerCE = 1, planes = 2, ldpcMode = 0, flashCnfg = 0;
  uint8_t channels = 4, banks = 1, flashAttr = 0;
  std::string model = "TZ4415";
  std::array<uint8_t, 32> loaderMap{};
};
std::vector<uint8_t> MakeSysInfoPage(const SysInfoPageLayout& layout);

// One record of a 2T_SB table: block unit, type, die mask (bit channels x
// bank + channel).
struct TwoTsbRecord {
  uint16_t blockUnit = 0;
  uint16_t type = 0;
  uint64_t dies = 0;
};
// The table as read: record count at 0, 12-byte records from byte 4.
std::vector<uint8_t> MakeTwoTsbTable(const std::vector<TwoTsbRecord>& records);

class SysFwController : public PreformatController {
 public:
  using PreformatController::PreformatController;

  // What the system firmware holds in RAM at address 0.
  void SetSysInfoPage(std::vector<uint8_t> page);
  // The 2T_SB table bank `bank` answers (bytes as read; none answers empty).
  void SetTwoTsbTable(uint8_t bank, std::vector<uint8_t> table);
  // The table read of this bank fails.
  void FailTwoTsbRead(uint8_t bank);
  // The system firmware's page read of this NAND page fails (any die).
  void FailSysPageRead(uint16_t page);

 protected:
  bool Execute(VendorCall& call) override;

 private:
  void PageRead(VendorCall& call);
  void TableRead(VendorCall& call);

  std::vector<uint8_t> infoPage_;
  std::map<uint8_t, std::vector<uint8_t>> twoTsb_;
  std::map<uint8_t, bool> failedTableReads_;
  std::set<uint16_t> failedPageReads_;
};

}  // namespace sim
