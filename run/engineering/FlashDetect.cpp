/*
 * Turns what a drive reported about its flash into candidates, geometry settings and texts.
 * MatchFlashCandidates compares the ID at each listed channel and CE with the flash list and fills
 * a 32-entry LUN map. LunCountsOf and ApplyDetectedGeometry read that map by the same channel * 8
 * + CE index, so the match has to run first. ApplyDetectedGeometry copies the channel and CE lists
 * whole, and TrimDetectedLists later cuts them by the counts stored with them. The other functions
 * work from their arguments alone.
 */
#include "run/engineering/FlashDetect.h"

#include <algorithm>
#include <cstring>

#include "base/ReportText.h"

namespace {

struct KnownRevision {
  std::array<uint8_t, 4> bytes;
  uint8_t revision;
};
// All four bytes have to match in order. A new row must hold no zero byte, because the probe
// passes a failed register read in as 0.
constexpr KnownRevision kKnownChipRevisions[] = {
    {{0xFC, 0x05, 0xCA, 0x80}, 0},
    {{0x40, 0x2C, 0x3F, 0x55}, 1},
    {{0x85, 0x96, 0xCA, 0x75}, 2},
    {{0x48, 0x54, 0x0E, 0x45}, 3},
};

// A candidate row as the duplicate test compares it: ID, dies per CE and
// the name without its last character.
struct DetectRow {
  std::array<uint8_t, 6> id;
  uint8_t diePerCE;
  std::string nameHead;
};

// The length is bounded by the array, so a name that fills sFullName without a terminating zero is
// still read correctly.
std::string EntryFullName(const AP_FlashInfo_t& entry) {
  return std::string(entry.sFullName, strnlen(entry.sFullName, sizeof entry.sFullName));
}

std::string NameHead(const std::string& name) { return name.empty() ? name : name.substr(0, name.size() - 1); }

// The vendor whose range holds entry k, and k's place within it.
FlashCandidate CandidateAt(int k, std::span<const int32_t> vendorStart, int vendorCount) {
  // Counts the vendor starts at or below k. With starts {0, 5, 9}, two vendors and k = 6, v ends
  // at 2, which gives vendor 1 and code 1. An entry before the first start gets vendor -1 and
  // keeps k as its code.
  int v = 0;
  while (v < vendorCount && static_cast<size_t>(v) < vendorStart.size() && vendorStart[v] <= k) ++v;
  FlashCandidate c;
  c.listIndex = k;
  c.vendor = v - 1;
  c.code = v >= 1 ? k - vendorStart[v - 1] : k;
  return c;
}

// Checks both the slot number and the channel or CE stored in that slot, so a visitor gets no
// position at or above kReportChannels or kReportBanks, even if the report's counts or list bytes
// are too large.
template <class Visit>
void ForEachListedPosition(const FlashModuleInfo& info, Visit visit) {
  for (int i = 0; i < info.bChNum && i < kReportChannels; ++i)
    for (int j = 0; j < info.bBankNum && j < kReportBanks; ++j) {
      const int ch = info.abChList[i], ce = info.abBankList[j];
      if (ch < kReportChannels && ce < kReportBanks) visit(ch, ce);
    }
}

}  // namespace

uint16_t StrapCode(const StrapBits& b) {
  // GPIO16 and GPIO15 set with the other two clear give 8 + 4 = 12, the same order of digits as
  // the text "1100". Each bit must be 0 or 1, or it would spill into its neighbour.
  return static_cast<uint16_t>(b.gpio16 << 3 | b.gpio15 << 2 | b.gpio7 << 1 | b.gpio6);
}

std::string GpioStringOf(const StrapBits& b) { return FormatText("%d%d%d%d", b.gpio16, b.gpio15, b.gpio7, b.gpio6); }

std::optional<uint8_t> DefaultTimingOfStraps(uint16_t code) {
  if (code == 7 || code == 12) return 1;
  if (code == 8 || code == 9) return 2;
  return std::nullopt;
}

std::optional<uint8_t> ChipRevisionOf(const std::array<uint8_t, 4>& bytes) {
  for (const KnownRevision& known : kKnownChipRevisions)
    if (known.bytes == bytes) return known.revision;
  return std::nullopt;
}

FlashMatch MatchFlashCandidates(const FlashModuleInfo& info, std::span<const AP_FlashInfo_t> list,
                                std::span<const int32_t> vendorStart, int vendorCount) {
  FlashMatch match;
  match.lunMap.fill(kNoLunMap);
  std::vector<DetectRow> rows;
  ForEachListedPosition(info, [&](int ch, int ce) {
    const int pos = ch * 8 + ce;
    const auto& die = info.abDieID[static_cast<size_t>(pos)];
    // A first ID byte of 0 counts as no die here; the position keeps kNoLunMap.
    if (die[0] == 0) return;
    for (size_t k = 0; k < list.size(); ++k) {
      const AP_FlashInfo_t& entry = list[k];
      if (!std::equal(entry.abFlashID, entry.abFlashID + 6, die.begin())) continue;
      const std::string name = EntryFullName(entry);
      match.found = true;
      match.logLines.push_back(FormatText("indix%d Lun = %d \n", static_cast<int>(k), entry.ucDiePerCE));
      match.logLines.push_back(FormatText("indix%d FlashFullName = %s \n", static_cast<int>(k), name.c_str()));
      // Written before the duplicate test below, so a position whose part is already a candidate
      // still gets its LUN count.
      match.lunMap[static_cast<size_t>(pos)] = entry.ucDiePerCE;
      // Only the first reason is kept, and the scan goes on so that the map, candidates and log
      // lines are still filled in.
      if (entry.ucDiePerCE > kMaxLunsPerCe && match.refusal.empty())
        match.refusal = FormatText("The flash part %s has %d dies per CE; the LUN grid shows at most %d.", name.c_str(),
                                   entry.ucDiePerCE, kMaxLunsPerCe);
      DetectRow row{{}, entry.ucDiePerCE, NameHead(name)};
      std::copy_n(die.begin(), 6, row.id.begin());
      const bool known = std::any_of(rows.begin(), rows.end(), [&](const DetectRow& r) {
        return r.id == row.id && r.diePerCE == row.diePerCE && r.nameHead == row.nameHead;
      });
      // Ends the list scan for this position, not just for this entry. A second die with the same
      // ID therefore stops at its first match and adds no candidate.
      if (known) break;
      rows.push_back(row);
      const FlashCandidate c = CandidateAt(static_cast<int>(k), vendorStart, vendorCount);
      // Taken before the push, so it is the index the new candidate is about to get.
      const int n = static_cast<int>(match.candidates.size());
      match.logLines.push_back(FormatText("tbl_FlashVendorIndex[%d] = %d \n", n, c.vendor));
      match.logLines.push_back(FormatText("tbl_FlashCodeIndex[%d] = %d \n", n, c.code));
      match.candidates.push_back(c);
    }
  });
  // Ten candidates pass and eleven are refused. A refusal over dies per CE found during the scan
  // takes precedence.
  if (match.candidates.size() > kMaxFlashCandidates && match.refusal.empty())
    match.refusal = FormatText("The flash list holds %d parts with the drive's flash ID; the choice takes at most %d.",
                               static_cast<int>(match.candidates.size()), static_cast<int>(kMaxFlashCandidates));
  return match;
}

LunCounts LunCountsOf(const FlashModuleInfo& info, const std::array<uint8_t, 32>& lunMap) {
  LunCounts luns{};
  ForEachListedPosition(info, [&](int ch, int ce) {
    const uint8_t n = lunMap[static_cast<size_t>(ch * 8 + ce)];
    // The kNoLunMap test has to come before the clamp, or an unmatched position (0xFF) would turn
    // into 4 LUNs. An entry with 8 dies per CE is counted as 4. Counts are assigned, not added, so
    // a position listed twice counts once.
    if (n != kNoLunMap) luns[ch][ce] = std::min(n, kMaxLunsPerCe);
  });
  return luns;
}

uint32_t LunBoxTotal(const LunCounts& luns) {
  uint32_t total = 0;
  for (const auto& channel : luns)
    for (uint8_t n : channel) total += n;
  return total;
}

void ApplyDetectedGeometry(const FlashModuleInfo& info, const std::array<uint8_t, 32>& lunMap, AP_INIState_t& state,
                           AP_Flash_t& flash) {
  // The length is that of the destination, so bLunMap must not be larger than the 32-entry source.
  std::memcpy(state.bLunMap, lunMap.data(), sizeof state.bLunMap);
  const LunCounts luns = LunCountsOf(info, lunMap);
  // The clamp in LunCountsOf limits the total to 4 * 8 * 4 = 128, which fits the byte.
  state.bLunNumCount = static_cast<uint8_t>(LunBoxTotal(luns));
  state.Channel = state.MPChannel = flash.bMPChannel = info.bChNum;
  state.Bank = state.MPBank = flash.bMPBank = info.bBankNum;
  std::copy(info.abBankList.begin(), info.abBankList.end(), state.FwBankSet);
  std::copy(info.abChList.begin(), info.abChList.end(), state.FwChannelSet);
  // Takes the last used list entry plus one, so it is the highest channel only if the list
  // ascends: {0, 2} with count 2 gives 3. A count of 0 is treated as 1 to keep the index from
  // going below zero. The CE line works the same way.
  state.bMaxChNum = static_cast<uint8_t>(state.FwChannelSet[std::max(info.bChNum, uint8_t{1}) - 1] + 1);
  state.bMaxCENum = static_cast<uint8_t>(state.FwBankSet[std::max(info.bBankNum, uint8_t{1}) - 1] + 1);
  // One word per channel with four bits per CE: two LUNs on CE 1 set bits 4 and 5, which is 0x30.
  // The limit of 4 LUNs keeps a CE from running into the next one's bits.
  for (int c = 0; c < 4; ++c) {
    uint32_t word = 0;
    for (int e = 0; e < 8; ++e)
      for (int l = 0; l < luns[c][e]; ++l) word |= 1u << (e * 4 + l);
    state.LunMapSet[c] = word;
  }
  // Cleared first so that marks from an earlier detection do not stay beside the new ones.
  std::memset(state.bCEMP_CB, 0, sizeof state.bCEMP_CB);
  std::memset(state.bCHMP_CB, 0, sizeof state.bCHMP_CB);
  for (int i = 0; i < info.bBankNum && i < 8; ++i)
    if (state.FwBankSet[i] < 8) state.bCEMP_CB[state.FwBankSet[i]] = 1;
  for (int i = 0; i < info.bChNum && i < 4; ++i)
    if (state.FwChannelSet[i] < 4) state.bCHMP_CB[state.FwChannelSet[i]] = 1;
  uint8_t map[4][8];
  // Every position starts as 1 and failing ones become 0xFF. A fail entry holds the CE first and
  // the channel second, while the map is indexed by channel first.
  std::memset(map, 1, sizeof map);
  uint8_t failing = 0;
  for (const auto& entry : info.abFailPos) {
    if (entry[0] == kEmptyFailEntry) continue;
    // Counted before the range check, so an entry outside the 4 by 8 map still adds to
    // bDieNumCount.
    ++failing;
    if (entry[0] < 8 && entry[1] < 4) map[entry[1]][entry[0]] = 0xFF;
  }
  state.bDieNumCount = failing;
  std::memcpy(state.bBank_Ch_Ph, map, sizeof map);
  std::memcpy(state.bBank_Ch_UI, map, sizeof map);
}

void TrimDetectedLists(AP_INIState_t& state) {
  // Relies on the Bank and Channel counts that ApplyDetectedGeometry stored. With Bank = 2, slots
  // 0 and 1 stay and slots 2 to 7 become 0xFF.
  for (int i = state.Bank; i < 8; ++i) state.FwBankSet[i] = 0xFF;
  for (int i = state.Channel; i < 4; ++i) state.FwChannelSet[i] = 0xFF;
}

// Without qdp, 1, 2 and 3 dies give 2, 4 and 6, while 4 dies give 4. With qdp, 2 and 3 dies give 2
// and 3, but a single die still gives 2.
uint8_t CodeBlockThreshold(uint8_t dies, bool qdp) {
  if (dies > 3) return dies;
  if (qdp && dies > 1) return dies;
  return static_cast<uint8_t>(2 * dies);
}

std::string DetectDetailText(const std::string& partNumber, const FlashModuleInfo& info) {
  const auto& id = info.abFlashID;
  std::string text = FormatText(
      "Flash's Part Number: %s\nFlash's CE: %d\nFlash's ID: 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X\nSSD's Total "
      "Channel: %d\nSSD's Total Bank: %d\n",
      partNumber.c_str(), info.bCENum, id[0], id[1], id[2], id[3], id[4], id[5], info.bChNum, info.bBankNum);
  for (int c = 0; c < 4; ++c) {
    AppendFormat(text, "\nCH[%d] | ", c);
    for (int e = 0; e < 8; ++e) {
      // The empty marker is tested first; after that an entry marks the one cell whose CE and
      // channel it names.
      const bool failing = std::any_of(info.abFailPos.begin(), info.abFailPos.end(), [&](const auto& entry) {
        return entry[0] != kEmptyFailEntry && entry[0] == e && entry[1] == c;
      });
      AppendFormat(text, failing ? " (%d)X " : " (%d)O ", e);
    }
  }
  return text;
}

bool GpioDiffers(const std::string& gpioString, const std::string& partGpio) {
  // Characters after the fourth are ignored, so "1100" equals "1100A" but differs from "110".
  return std::strncmp(gpioString.c_str(), partGpio.c_str(), 4) != 0;
}

std::vector<std::string> ReportLogLines(std::span<const uint8_t> report) {
  std::vector<std::string> lines;
  // Only full rows of 16 bytes are printed: a 40-byte report gives the rows at 0 and 16, and its
  // last 8 bytes are left out.
  for (size_t at = 0; at + 16 <= report.size() && at < kFlashModuleReportBytes; at += 16) {
    const uint8_t* b = report.data() + at;
    lines.push_back(FormatText(
        "%08X - %02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X \n",
        static_cast<unsigned>(at), b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
        b[13], b[14], b[15]));
  }
  return lines;
}
