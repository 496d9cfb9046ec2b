#pragma once
// The NAND class: a small number that stands for the flash process (maker
// and generation) of the selected part. The firmware and the diagnostic
// image read it from the flash info page instead of the part's full name.
#include <cstdint>
#include <string_view>

struct NandClassInput {
  std::string_view uniName;   // [FlashSetting] FlashUniName; its first four characters are the process code
  std::string_view fullName;  // the part's full name; its last letter marks eTLC ("e") and iTLC ("i")
  uint8_t cellType = 0;       // 1 MLC, 2 TLC, 3 QLC
  bool pureMlc = false;       // [FlashSetting] EnPureMLC
  bool earlierEdition = false;
};

struct NandClassResult {
  uint8_t nandClass = 0;
  uint8_t iseTlc = 0;
  uint8_t isiTlc = 0;
  bool opCmdTypeBecomes3 = false;  // pure-MLC BIC3 parts run with command-set type 3
};

// Pure lookup; logs nothing.
NandClassResult ComputeNandClass(const NandClassInput& input);

// Derives the class of the selected part and stores NandClass, IseTLC and
// IsiTLC in the settings record (and bOPCmdType of the flash record for a
// pure-MLC BIC3 part), logging each decision.
void SetNandClass();
