#pragma once
// The die boxes of the RDT detail window as plain data: where each box is
// built and placed, the kept arrangement, the drop target of a drag, what a
// box shows for one LUN and where a die's sorting log lies. The window only
// applies what these functions return.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "results/RDTReadout.h"

inline constexpr int kSlotWidth = 143, kSlotHeight = 105;
inline constexpr int kTemplateLeft = 10, kSlotTop = 6;
inline constexpr int kBoxWidth = 142, kBoxHeight = 105;
inline constexpr int kDieLocationSlots = 33;  // 32 slots and the end mark
inline constexpr uint8_t kDieLocationEnd = 0x99;

struct RdtGeometry {
  int channels = 0, banks = 0, lunsPerCe = 1;
};
// Channels, banks and LUNs per CE of the selected part, bounded to 4, 8 and 8.
RdtGeometry PartGeometry();

struct SlotRect {
  int left = 0, top = 0;
};
// Slot k: row k / banks, column k % banks.
SlotRect SlotOf(int slot, int banks);
// The slot whose rectangle strictly contains (x, y), both taken as 16-bit
// unsigned; nothing outside every slot of `slots`.
std::optional<int> DropSlot(int x, int y, int slots, int banks);

// A die box as the show builds it: the box of (ch, bk) with its Tag.
struct DieBoxPlan {
  int ch = 0, bk = 0, tag = 0;
};
// Table channel outer, table bank inner; a 0xFF remap byte or a box named
// again builds nothing and does not advance the Tag.
std::vector<DieBoxPlan> PlanDieBoxes(const uint8_t (&remap)[4][8], const RdtGeometry& g);

// The kept arrangement: for each slot k the box (ch << 4 | bk) put there.
// Applies only when the list's first entry is no end mark and the entry
// after the last slot is; entries naming no box are passed over.
struct SlotMove {
  int slot = 0, ch = 0, bk = 0;
};
std::vector<SlotMove> KeptArrangement(const uint8_t (&location)[kDieLocationSlots], const RdtGeometry& g,
                                      const std::vector<DieBoxPlan>& boxes);
// The close's write-back: per slot the box whose Tag it is (0xFF for none,
// all 0xFF unless `save`); the entry after the slots is left as it is.
void WriteBackArrangement(uint8_t (&location)[kDieLocationSlots], const RdtGeometry& g,
                          const std::map<int, int>& tagOfBox, bool save);
inline int BoxKey(int ch, int bk) { return ch * 8 + bk; }

// The settings a LUN view reads.
struct DieViewSettings {
  std::array<uint8_t, 64> dieMap{};  // channel c, slot s at s x 4 + c
  std::array<uint8_t, 8> fwBankSet{};
  std::array<std::array<std::string, 8>, 4> positions;  // per channel and CE
  uint16_t perDie = 0, perPlane = 0, readFail = 0, programFail = 0, eraseFail = 0;
};
DieViewSettings CurrentDieViewSettings();

// The nine count labels of a box, in this order.
inline constexpr std::array<const char*, 9> kCountLabels = {"TBB", "EF", "PF", "ECC", "FBB", "P0", "P1", "P2", "P3"};

struct DieBoxView {
  RdtColour light = RdtColour::Silver;
  std::array<std::string, 9> texts;   // "TBB:NA." ...
  std::array<RdtColour, 9> colours{};  // Normal or Red
};
struct LunDieView {
  std::map<int, DieBoxView> boxes;          // by BoxKey; boxes not listed stay as they are
  std::map<int, std::string> positionTexts;  // by BoxKey
  std::optional<int> worstBox;               // drive level: the box whose light turns red
};
// What every box shows for `lun`. `hasBox` tells which boxes exist.
LunDieView BuildLunDieView(const RdtReadout& r, const RdtGeometry& g, const DieViewSettings& s, int lun,
                           const std::map<int, int>& hasBox);

// The die's sorting log: the OK tree's file, else the NG tree's.
struct DieLogPaths {
  std::filesystem::path ok, ng;
};
DieLogPaths DieLogPathsOf(const std::string& reportDir, const std::string& serial, int ch, int bk, int lun);
