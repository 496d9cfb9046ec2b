/*
 * Sets, counts and looks up the slot states in a remap context's super blocks and turns them into
 * text maps for the log. A state change overwrites one slot code and leaves the bad counts alone,
 * so RecountBadSlots or RecountSuperBlock has to run before the counts are read again, as the row
 * heads of the maps do. The text functions build a whole map as one string, which the Print
 * functions then send.
 */
#include "tables/BlockStateMap.h"

#include <cstdio>

namespace tables {

// Codes 5 and 6 are good blocks already given away and 7 is a collided remap, so none of them can
// serve their own slot. Codes 2, 3, 4 and 8 do not count, because a replacement stands in for the
// block.
bool CountsAsBad(uint8_t state) { return state == 0 || state == 5 || state == 6 || state == 7; }

namespace {

bool SlotInRange(int channel, int die, int plane) {
  return channel >= 0 && channel < kMaxChannels && die >= 0 && die < kMaxDies && plane >= 0 && plane < kMaxPlanes;
}

void SetStateIn(std::vector<SuperBlockBadInfo>& blocks, int channel, int die, int plane, uint16_t blockUnit,
                uint8_t code) {
  // A slot outside the arrays is dropped without a message, and so is a block unit with no entry
  // in the list. BuildSuperBlockBadInfo adds only units that have a defect record.
  if (!SlotInRange(channel, die, plane)) return;
  for (SuperBlockBadInfo& sb : blocks)
    if (sb.wBlockUnit == blockUnit) {
      sb.bState[channel][die][plane] = code;
      return;
    }
}

void Recount(const TableSettings& s, std::vector<SuperBlockBadInfo>& blocks) {
  for (SuperBlockBadInfo& sb : blocks) RecountSuperBlock(s, sb);
}

template <typename... Args>
void Append(std::string& out, const char* fmt, Args... args) {
  char buf[64];
  int n = snprintf(buf, sizeof buf, fmt, args...);
  // snprintf returns the length the full text would need, so the append is capped at the 63
  // characters that fit.
  if (n > 0) out.append(buf, std::min<size_t>(size_t(n), sizeof buf - 1));
}

char FullMapLetter(uint8_t code) {
  switch (code) {
    case 1: return '-';
    case 2: return 'm';
    case 3: return 'e';
    case 4: return 'v';
    case 5: return 'M';
    case 6: return 'V';
    case 7: return 'c';
    case 8: return 't';
    case 12: return 'F';
    default: return 'x';
  }
}

std::string RowHead(const TableSettings& s, const SuperBlockBadInfo& sb) {
  std::string row;
  if (s.superDieMode())
    Append(row, "U#%04X (%3d,%3d)| ", sb.wBlockUnit, sb.wLun0BadCnt, sb.wLun1BadCnt);
  else
    Append(row, "U#%04X (%3d)| ", sb.wBlockUnit, sb.wBadCnt);
  return row;
}

template <typename Letter>
std::string Rows(const RemapContext& ctx, const std::vector<SuperBlockBadInfo>& blocks, Letter letter) {
  const TableSettings& s = ctx.settings;
  std::string out;
  for (const SuperBlockBadInfo& sb : blocks) {
    out += RowHead(s, sb);
    ForEachMappedDie(s, [&](int ch, int die) {
      out += ' ';
      for (int p = 0; p < s.planes; ++p) out += letter(sb.bState[ch][die][p]);
    });
    out += '\n';
  }
  return out;
}

// Only code 0 shows as x, so a remapped or given-away slot looks like a good one here;
// FullMapLetter tells them apart.
char PlainLetter(uint8_t code) { return code != 0 ? '-' : 'x'; }

// Sends text line by line, so that no log call exceeds a line of the map.
void PrintLines(const RemapContext& ctx, const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The end moves past the newline so that it goes out with its line; a last piece without one
    // is still sent.
    end = end == std::string::npos ? text.size() : end + 1;
    ctx.log.portText(std::string_view(text).substr(start, end - start));
    start = end;
  }
}

}  // namespace

void RecountSuperBlock(const TableSettings& s, SuperBlockBadInfo& sb) {
  // The per-LUN counts are reset and filled only in super die mode; otherwise they keep their old
  // values.
  if (s.superDieMode()) sb.wLun0BadCnt = sb.wLun1BadCnt = 0;
  uint16_t count = 0;
  ForEachMappedDie(s, [&](int ch, int die) {
    for (int p = 0; p < s.planes; ++p) {
      if (!CountsAsBad(sb.bState[ch][die][p])) continue;
      ++count;
      if (s.superDieMode()) ++(s.isLun1(die) ? sb.wLun1BadCnt : sb.wLun0BadCnt);
    }
  });
  sb.wBadCnt = count;
}

void SetBlockState(RemapContext& ctx, int channel, int die, int plane, uint16_t blockUnit, uint8_t code) {
  SetStateIn(ctx.badSuperBlocks, channel, die, plane, blockUnit, code);
}

void SetExtBlockState(RemapContext& ctx, int channel, int die, int plane, uint16_t blockUnit, uint8_t code) {
  SetStateIn(ctx.extSuperBlocks, channel, die, plane, blockUnit, code);
}

void RecountBadSlots(RemapContext& ctx) {
  Recount(ctx.settings, ctx.badSuperBlocks);
  Recount(ctx.settings, ctx.extSuperBlocks);
}

uint16_t FindRemapRecord(const RemapContext& ctx, int channel, int die, int plane, uint16_t blockUnit) {
  if (!SlotInRange(channel, die, plane)) return 0;
  // The first match wins. A slot out of range also gives 0, so the result cannot tell a miss from
  // a replacement at block unit 0.
  for (const RmpRecord& r : ctx.remaps[size_t(channel)][size_t(die)][size_t(plane)])
    if (r.wDefect == blockUnit && r.bPlane == plane) return r.wGood;
  return 0;
}

uint16_t FindVirtRemapRecord(const RemapContext& ctx, int channel, int die, uint16_t block) {
  if (!SlotInRange(channel, die, 0)) return 0;
  for (const RmpRecord& r : ctx.virtRemaps[size_t(channel)][size_t(die)])
    if (r.wDefect == block) return r.wGood;
  return 0;
}

std::string StateMapHeaderText(const RemapContext& ctx) {
  const TableSettings& s = ctx.settings;
  std::string out = "Channel        ";
  for (int ch = 0; ch < s.channels; ++ch) {
    Append(out, "%d", ch);
    // The channel digit fills one column itself, so die 0 adds only as many blanks as there are
    // planes. Later dies add one more, for the blank that Rows puts before each die's letters.
    ForEachMappedDieOfChannel(s, ch, [&](int die) { out.append(size_t(s.planes + (die != 0 ? 1 : 0)), ' '); });
  }
  out += "\nBank       ";
  ForEachMappedDie(s, [&](int, int die) {
    out.append(size_t(s.planes), ' ');
    Append(out, "%X", die);
  });
  out += "\n";
  return out;
}

std::string BlockStateMapText(const RemapContext& ctx) {
  return StateMapHeaderText(ctx) + Rows(ctx, ctx.badSuperBlocks, PlainLetter);
}

std::string ExtStateMapText(const RemapContext& ctx) {
  return "Extend Block State\n" + StateMapHeaderText(ctx) + Rows(ctx, ctx.extSuperBlocks, PlainLetter);
}

std::string FullStateMapText(const RemapContext& ctx) {
  return StateMapHeaderText(ctx) + Rows(ctx, ctx.badSuperBlocks, FullMapLetter);
}

std::string StateMapDetailText(const RemapContext& ctx) {
  const TableSettings& s = ctx.settings;
  std::string out = "\n================Detail===============\n";
  ForEachMappedDie(s, [&](int ch, int die) {
    Append(out, "\nC:%d B:%d\n", ch, die);
    for (const SuperBlockBadInfo& sb : ctx.badSuperBlocks) {
      Append(out, "U#%04X | ", sb.wBlockUnit);
      for (int p = 0; p < s.planes; ++p) {
        const uint8_t code = sb.bState[ch][die][p];
        switch (code) {
          case 0: out += "xxxx     "; break;
          case 1: out += "----     "; break;
          case 2:
          case 3: Append(out, "%04X     ", FindRemapRecord(ctx, ch, die, p, sb.wBlockUnit)); break;
          case 4:
          case 8: {
            // Virtual remaps are kept by block number: block unit times planes plus plane. With 4
            // planes, unit 0x10 plane 2 is looked up as block 66, and a replacement block 133
            // prints as 0021(1). Without a record the entry reads 0000(0).
            uint16_t v = FindVirtRemapRecord(ctx, ch, die, uint16_t(sb.wBlockUnit * s.planes + p));
            Append(out, "%04X(%d)  ", v / s.planes, v % s.planes);
            break;
          }
          case 5: out += "mmmm     "; break;
          case 6: out += "vvvv     "; break;
          case 7: out += "cccc     "; break;
          default: break;
        }
      }
      out += "\n";
    }
  });
  return out;
}

void PrintStateMapHeader(const RemapContext& ctx) { PrintLines(ctx, StateMapHeaderText(ctx)); }
void PrintBlockStateMap(const RemapContext& ctx) { PrintLines(ctx, BlockStateMapText(ctx)); }
void PrintExtStateMap(const RemapContext& ctx) { PrintLines(ctx, ExtStateMapText(ctx)); }
void PrintFullStateMap(const RemapContext& ctx) { PrintLines(ctx, FullStateMapText(ctx)); }
void PrintStateMapDetail(const RemapContext& ctx) { PrintLines(ctx, StateMapDetailText(ctx)); }

}  // namespace tables
