/*
 * Turns the part's tables and a port's RDT readout into plain values for the die boxes.
 * PlanDieBoxes decides which boxes exist, KeptArrangement and WriteBackArrangement translate
 * between those boxes and the stored slot list, and BuildLunDieView fills them for one LUN.
 * BoxKey, channel times 8 plus bank, identifies a box in the maps passed between these steps. The
 * global settings are read in PartGeometry and CurrentDieViewSettings; the other functions work on
 * their arguments.
 */
#include "results/RDTDieView.h"

#include <algorithm>
#include <cstring>

#include "base/Logger.h"
#include "base/ReportText.h"
#include "platform/Paths.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "settings/RDTParam.h"

RdtGeometry PartGeometry() {
  RdtGeometry g;
  g.channels = std::min<int>(AP_Flash.bMPChannel, 4);
  g.banks = std::min<int>(AP_Flash.bMPBank, 8);
  g.lunsPerCe = std::clamp<int>(AP_Flash.ucDiePerCE, 1, 8);
  return g;
}

SlotRect SlotOf(int slot, int banks) {
  // At least one column, so a part with no banks does not divide by zero. With 8 banks, slot 9 is
  // row 1, column 1: left 10 + 143 = 153, top 105 + 6 = 111.
  const int b = std::max(banks, 1);
  return {kTemplateLeft + slot % b * kSlotWidth, slot / b * kSlotHeight + kSlotTop};
}

std::optional<int> DropSlot(int x, int y, int slots, int banks) {
  // A negative coordinate wraps to a large one, -5 to 65531, and so lies past the slots instead of
  // before them.
  const auto ux = static_cast<uint16_t>(x), uy = static_cast<uint16_t>(y);
  for (int d = 0; d < slots; ++d) {
    const SlotRect r = SlotOf(d, banks);
    // Both edges are excluded: x = 153, where slots 0 and 1 meet, hits neither.
    if (r.left < ux && ux < r.left + kSlotWidth && r.top < uy && uy < r.top + kSlotHeight) return d;
  }
  return std::nullopt;
}

std::vector<DieBoxPlan> PlanDieBoxes(const uint8_t (&remap)[4][8], const RdtGeometry& g) {
  std::vector<DieBoxPlan> boxes;
  int counter = 0;
  for (int j = 0; j < g.channels; ++j)
    for (int l = 0; l < g.banks; ++l) {
      const uint8_t r = remap[j][l];
      if (r == 0xFF) {
        MptDbgPrint("continue bBank_Ch_Remap[%d][%d]:%x \n", j, l, r);
        continue;
      }
      // High nibble channel, low nibble bank: 0x13 is channel 1, bank 3.
      const int ch = r >> 4, bk = r & 0x0F;
      MptDbgPrint("Real    Channel = %d ,BankNum = %d  \n", ch, bk);
      // A box lives in the 4 x 8 arrays: a byte naming more is passed over.
      if (ch >= 4 || bk >= 8) continue;
      if (std::any_of(boxes.begin(), boxes.end(), [&](const DieBoxPlan& b) { return b.ch == ch && b.bk == bk; }))
        continue;
      MptDbgPrint("SR_Die_GB    Channel = %d ,BankNum = %d  \n", ch, bk);
      MptDbgPrint("#new GB");
      // The Tag advances only here, so Tags run from 0 without gaps and equal the box's index in
      // the list.
      boxes.push_back({ch, bk, counter++});
    }
  return boxes;
}

std::vector<SlotMove> KeptArrangement(const uint8_t (&location)[kDieLocationSlots], const RdtGeometry& g,
                                      const std::vector<DieBoxPlan>& boxes) {
  const int slots = g.channels * g.banks;
  std::vector<SlotMove> moves;
  // The end mark sits at index `slots`, so 32 slots is the most the 33 entries can hold.
  if (slots <= 0 || slots >= kDieLocationSlots) return moves;
  if (location[0] == kDieLocationEnd || location[slots] != kDieLocationEnd) return moves;
  for (int k = 0; k < slots; ++k) {
    const int ch = location[k] >> 4, bk = location[k] & 0x0F;
    // An empty slot's 0xFF decodes to channel 15, bank 15, which matches no planned box and so
    // needs no test of its own.
    if (std::any_of(boxes.begin(), boxes.end(), [&](const DieBoxPlan& b) { return b.ch == ch && b.bk == bk; }))
      moves.push_back({k, ch, bk});
  }
  return moves;
}

void WriteBackArrangement(uint8_t (&location)[kDieLocationSlots], const RdtGeometry& g,
                          const std::map<int, int>& tagOfBox, bool save) {
  // Capped at 32, so the copy below cannot reach the last entry. The end mark after the slots must
  // survive, or KeptArrangement refuses the list next time.
  const int slots = std::min(g.channels * g.banks, kDieLocationSlots - 1);
  std::vector<uint8_t> list(static_cast<size_t>(std::max(slots, 0)), 0xFF);
  if (save)
    for (int k = 0; k < slots; ++k)
      for (int ch = 0; ch < 4; ++ch)
        for (int bk = 0; bk < 8; ++bk) {
          const auto it = tagOfBox.find(BoxKey(ch, bk));
          // If two boxes carry the same Tag, the one with the higher channel, then the higher
          // bank, is kept.
          if (it != tagOfBox.end() && it->second == k) list[static_cast<size_t>(k)] = static_cast<uint8_t>(ch << 4 | bk);
        }
  std::copy(list.begin(), list.end(), location);
}

DieViewSettings CurrentDieViewSettings() {
  DieViewSettings s;
  std::copy(std::begin(AP_INIState.b_die_2_cech_GDP), std::end(AP_INIState.b_die_2_cech_GDP), s.dieMap.begin());
  std::copy(std::begin(AP_INIState.FwBankSet), std::end(AP_INIState.FwBankSet), s.fwBankSet.begin());
  const char (*texts[4])[8][10] = {&AP_INIState.abCh0PosOfPCB, &AP_INIState.abCh1PosOfPCB,
                                   &AP_INIState.abCh2PosOfPCB, &AP_INIState.abCh3PosOfPCB};
  for (size_t ch = 0; ch < 4; ++ch)
    for (size_t ce = 0; ce < 8; ++ce) {
      const char* text = (*texts[ch])[ce];
      // The length is bounded because a text that fills all 10 characters has no terminator.
      s.positions[ch][ce] = std::string(text, strnlen(text, 10));
    }
  s.perDie = AP_RDT_Param.wRdtMaxBadBlockPerDie;
  s.perPlane = AP_RDT_Param.wRdtMaxBadBlockPerPlane;
  s.readFail = AP_RDT_Param.wRdtMaxReadFailBlock;
  s.programFail = AP_RDT_Param.wRdtPgFailPerPlane;
  s.eraseFail = AP_RDT_Param.wRdtEraseFailPerPlane;
  return s;
}

namespace {

DieBoxView UnreadBox() {
  DieBoxView v;
  for (size_t i = 0; i < kCountLabels.size(); ++i) v.texts[i] = std::string(kCountLabels[i]) + ":NA.";
  return v;
}

void FillCounts(DieBoxView& v, const RdtUiDieRecord& rec, const DieViewSettings& s) {
  const uint16_t values[9] = {rec.totalBad,    rec.eraseFails,  rec.programFails, rec.eccFails,   rec.factoryBad,
                              rec.planeBad[0], rec.planeBad[1], rec.planeBad[2],   rec.planeBad[3]};
  // Same order as `values` and kCountLabels; the 0 at index 4 is a placeholder that the colour
  // test skips.
  const uint16_t limits[9] = {s.perDie, s.eraseFail, s.programFail, s.readFail, 0,
                              s.perPlane, s.perPlane, s.perPlane, s.perPlane};
  for (size_t i = 0; i < 9; ++i) {
    v.texts[i] = FormatText("%s:%d", kCountLabels[i], values[i]);
    const bool never = i == 4;  // the factory count keeps its colour
    // Reaching the limit is already red, so a limit of 0 marks even a count of 0.
    v.colours[i] = !never && values[i] >= limits[i] ? RdtColour::Red : RdtColour::Normal;
  }
  // Bit 7 of a nonzero result selects yellow: 0x81 is yellow, 0x01 red.
  v.light = rec.result == 0 ? RdtColour::Green : (rec.result & 0x80) ? RdtColour::Yellow : RdtColour::Red;
}

// The board position of CE e of channel rc; empty past the tables.
std::string PositionText(const DieViewSettings& s, int rc, int rb) {
  if (rc < 0 || rc >= 4 || rb < 0 || rb >= 8) return {};
  const uint8_t e = s.fwBankSet[static_cast<size_t>(rb)];
  if (e >= 8) return {};
  return s.positions[static_cast<size_t>(rc)][e];
}

}  // namespace

LunDieView BuildLunDieView(const RdtReadout& r, const RdtGeometry& g, const DieViewSettings& s, int lun,
                           const std::map<int, int>& hasBox) {
  MptDbgPrint("Get Die %d  \n", lun);
  LunDieView view;
  const int slots = std::min(g.banks * g.lunsPerCe, 16);
  for (int c = 0; c < g.channels; ++c)
    for (int slot = 0; slot < slots; ++slot) {
      const uint8_t m = s.dieMap[static_cast<size_t>(slot * 4 + c)];
      if (m == 0xFF) continue;
      // Bits 0-1 are the channel, 2-4 the bank, 5-6 the LUN: 0x2D is channel 1, bank 3, LUN 1.
      const int uiCh = m & 3, uiBk = m >> 2 & 7, dieLun = m >> 5 & 3;
      std::optional<std::pair<int, int>> at;
      // Where the die's record lies depends on the firmware. In RDT mode, dies of a LUN other than
      // 0 follow the LUN 0 banks: bank 3 with bMaxLun0Bank 7 gives 3 + 7 + 1 = 11. In GDP mode the
      // position in the die map is used directly.
      if (r.bRdtModeDrive) at = {{uiCh, dieLun == 0 ? uiBk : uiBk + r.bMaxLun0Bank + 1}};
      else if (r.bGdpModeDrive) at = {{c, slot}};
      if (dieLun != lun) continue;
      const int key = BoxKey(uiCh, uiBk);
      if (!hasBox.count(key)) continue;
      // Reset before the skips below, so a die without a result shows NA and not the counts of the
      // LUN shown before.
      DieBoxView& box = view.boxes[key] = UnreadBox();
      if (!at) continue;  // neither firmware: the die map names no record
      const auto [rc, rb] = *at;
      // A position outside the 4 x 16 table counts as block 0, which means no result.
      const uint16_t blk = rc < 4 && rb < 16 ? r.wUiRsltBlk[rc][rb] : 0;
      MptDbgPrint("Set ucUICH %d,ucUIBK %d,ucUIDie %d  wRsltBlk  %x \n", uiCh, uiBk, dieLun, blk);
      if (blk == 0) {
        MptDbgPrint("wRsltBlk[%d][%d]  %x  \n", rc, rb, blk);
        continue;
      }
      // Records run channel innermost: with 4 channels, rb 11 and rc 1 give 11 * 4 + 1 = 45, and
      // the modulo keeps the index below kRdtUiDies.
      FillCounts(box, r.RdtUiDieResult[static_cast<size_t>(rb * g.channels + rc) % kRdtUiDies], s);
      // Without the bank test, BoxKey(rc, 8) would equal BoxKey(rc + 1, 0) and label the next
      // channel's box.
      if (rb < 8 && hasBox.count(BoxKey(rc, rb))) view.positionTexts[BoxKey(rc, rb)] = PositionText(s, rc, rb);
      // At drive level the single die is not judged: the counts stay but lose their colours, and
      // only the worst CE below can turn red.
      if (r.bDriveLevelMode) {
        box.colours.fill(RdtColour::Normal);
        box.light = RdtColour::InfoBk;
      }
    }
  if (r.bDriveLevelMode && r.bMarkWorstCe) {
    uint32_t worst = 0;
    std::optional<int> worstKey;
    // The comparison is strict, so the first of equal sums wins, and a drive whose sums are all 0
    // has no worst box.
    for (int ch = 0; ch < 4; ++ch)
      for (int bk = 0; bk < 8; ++bk)
        if (r.dwAllBBSum[ch][bk] > worst) worst = r.dwAllBBSum[ch][bk], worstKey = BoxKey(ch, bk);
    if (worstKey && hasBox.count(*worstKey)) {
      // Set even when this LUN's view does not list the box, since unlisted boxes keep their old
      // look and the light must still change.
      view.worstBox = worstKey;
      if (auto it = view.boxes.find(*worstKey); it != view.boxes.end()) it->second.light = RdtColour::Red;
    }
  }
  return view;
}

DieLogPaths DieLogPathsOf(const std::string& reportDir, const std::string& serial, int ch, int bk, int lun) {
  // The serial becomes part of a file name and is converted for that first. Bank 3, LUN 1, channel
  // 2 ends in "_S_BK3(1)CH2.ms1". Neither path is checked for existence here.
  const std::string name = FormatText("%s_S_BK%01d(%01d)CH%01d.ms1", platform::SafeFileNamePart(serial).c_str(), bk,
                                      lun, ch);
  const std::filesystem::path dir(reportDir);
  return {dir / "Sorting_OK" / "SortingLog_OK" / name, dir / "Sorting_NG" / "SortingLog_NG" / name};
}
