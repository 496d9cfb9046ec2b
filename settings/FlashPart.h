#pragma once
// AP_Flash: the parameters of the selected flash part, filled from its flash
// list entry and the settings by GetGlobalParameter. Three groups lie one
// after the other and the device operations take them separately: the
// configuration head (its first 16 bytes are the flash configuration record
// that goes into the loader info page), the option bytes, and the part
// parameters.
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t kPageRoles = 128;
inline constexpr size_t kFlashFeatureBytes = 56;

#pragma pack(push, 1)
struct AP_Flash_t {
  // Configuration head.
  uint16_t wICBlock;      // blocks per chip enable
  uint16_t wPlaneBlocks;  // blocks per plane and die
  uint16_t wBlockPages;   // pages per block
  uint8_t bDieNum;        // dies per chip enable
  uint8_t bPageSectors;   // 512-byte sectors per page
  uint8_t abFwBankSet[8];
  uint16_t wExtendBlock;
  uint16_t wDieOffset;
  uint8_t bPageLayout;
  uint8_t bNandType;
  uint32_t dwPECycle;
  uint8_t bNandmem;
  uint8_t bOPCmdType;
  uint8_t bFlashParam;
  char GPIO[9];  // 8 characters and a zero

  // Option bytes.
  uint8_t abFeatureSet[kFlashFeatureBytes];
  uint8_t abFlashFlags[3];  // 1, 0, 0
  char sLdbkBlocksSig[16];  // "LDBK BLOCKS V00": heads the loader-block record
  char sLdbkConfigSig[16];  // "LDBK CONFIG V00": heads the loader configuration page

  // Part parameters.
  uint8_t bFlashVendor;
  uint8_t bCellType;
  uint16_t wBlocks;
  uint16_t wPagesNum;
  uint16_t wPageSize;
  uint8_t ucDiePerCE;
  uint8_t bMPChannel;
  uint8_t bMPBank;
  uint8_t bCENum;
  uint8_t bLDPCRate;
  uint8_t bFlashCnfg;  // packed block shift (bits 4-6) and page shift (bits 0-2)
  char sFullName[32];
  uint16_t tbl_PageNo[kPageRoles];  // NAND page of each page role; read with PageNoOf
  uint8_t ucPlanes;
  uint8_t abBankToCE[8];  // the CE each bank uses; the auto-detect sets 0..7
};
#pragma pack(pop)

inline constexpr size_t kFlashCnfgBytes = 16;  // the flash configuration record
inline constexpr size_t kFlashHeadOffset = 0;
inline constexpr size_t kFlashOptionsOffset = offsetof(AP_Flash_t, abFeatureSet);
inline constexpr size_t kFlashPartOffset = offsetof(AP_Flash_t, bFlashVendor);
static_assert(offsetof(AP_Flash_t, wExtendBlock) == kFlashCnfgBytes);
static_assert(kFlashOptionsOffset == 38 && kFlashPartOffset == 129);
static_assert(offsetof(AP_Flash_t, tbl_PageNo) == 175 && sizeof(AP_Flash_t) == 440);

// The selected part; all zero before the first choice. The calling thread's
// record: the process-wide one, or the port's own copy on a worker that
// bound it (settings/RecordView.h).
AP_Flash_t& ThreadFlashRecord();
#define AP_Flash (ThreadFlashRecord())

// The page number of one role (0..127); tbl_PageNo is packed, so read it
// through here rather than by pointer.
uint16_t PageNoOf(const AP_Flash_t& flash, size_t role);
void SetPageNoTable(AP_Flash_t& flash, const uint16_t (&pages)[kPageRoles]);

// The ATA command set of the SATA vendor channel (0, 1 or 2) that a port
// takes when it gets a drive; applying a part copies SataBusMode into it.
extern uint8_t bSATACmdMode;

struct AP_INIState_t;

struct FlashPartResult {
  bool ok = false;
  std::string error;  // a sentence for the operator and the log when !ok
  explicit operator bool() const { return ok; }
};

// Applies flash list entry `index` to AP_Flash, the flash ID list and the
// firmware and identity copies, and brings the serial number and UID of
// `state` to their stored lengths. Refuses (and changes nothing) when the
// list is empty, the index is past the list, or the part has no dies per
// chip enable, no blocks per die or no pages per block.
FlashPartResult GetGlobalParameter(uint16_t index, AP_INIState_t& state);
// The same for the part whose short name is `name`; a name that is not in
// the list is refused instead of falling back to the first part.
FlashPartResult SelectFlashPartByName(const std::string& name, AP_INIState_t& state);
