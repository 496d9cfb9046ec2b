// Reads arbitrary bytes as table pages of a drive and hands them to every
// parser, in the inherit step's order, normal and two-LUN. Besides memory
// errors it checks what callers rely on: the record list keeps its zero
// word and nothing is written past it, every record counted as added is in
// the list, and the lists of the context stay inside their dies and planes.
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "fuzz/support/TableGeometry.h"
#include "tables/TableParsers.h"
#include "tables/TablePages.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr uint32_t kGuard = 0xA5A5A5A5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  const tables::TableSettings s = fuzzsupport::TableGeometry(data);
  const size_t capacity = 1 + data[8] % 64;
  std::span<const uint8_t> pages(data + 9, size - 9);

  tables::RemapContext ctx(s, tables::TableLog(0, nullptr, &tables::DiscardSink()));
  std::vector<uint32_t> buffer(capacity + 1, 0);
  buffer[capacity] = kGuard;
  tables::RecordList list(buffer.data(), capacity);

  uint32_t added = 0;
  uint16_t badPlanes = 0;
  if (s.superDieMode()) {
    tables::ParseExistRemapTableSuperDie(pages, ctx);
    tables::ParseExistVirtRemapTableSuperDie(pages, ctx);
    added += tables::ParseDefectBadTable(pages, list, ctx).added;
    added += tables::ParseLaterBadInRemapTable(ctx, list).added;
    added += tables::ParseLaterBadTableSuperDie(pages, list, ctx).added;
  } else {
    tables::ParseExistRemapTable(pages, ctx);
    if (s.enPartialGood == 0) tables::ParseExistVirtRemapTable(pages, ctx);
    added += tables::ParseEarlyBadTable(pages, list, ctx, badPlanes).added;
    added += tables::ParseLaterBadInRemapTable(ctx, list).added;
    added += tables::ParseLaterBadTable(pages, list, ctx).added;
  }
  Check(buffer[capacity] == kGuard);
  Check(buffer[capacity - 1] == 0);
  Check(tables::CountRecords(list) >= added);

  for (int ch = 0; ch < tables::kMaxChannels; ++ch)
    for (int die = 0; die < tables::kMaxDies; ++die) {
      for (const auto& r : ctx.virtRemaps[size_t(ch)][size_t(die)])
        Check(r.bChBank == tables::GdpDefectRec::ChBank(ch, die) && r.bPlane < s.planes);
      for (int p = 0; p < tables::kMaxPlanes; ++p)
        for (const auto& r : ctx.remaps[size_t(ch)][size_t(die)][size_t(p)]) Check(r.bPlane == p);
    }
  return 0;
}
