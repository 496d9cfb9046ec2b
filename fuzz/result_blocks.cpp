// Reads arbitrary bytes as a sorting result page (bad-block or ECC
// information page) and scans it into a small record array, as the inherit
// step does for each die. Besides memory errors it checks that the scanners
// keep a zero word after their records and never write past the array, that
// the count they report is what they wrote, and that the merge of a 4-plane
// page stays inside its page and lists no more entries than fit.
#include <cstdint>
#include <cstring>
#include <vector>

#include "tables/ResultBlockRecords.h"
#include "tables/TablePages.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr uint32_t kGuard = 0x5A5A5A5A;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  tables::TableSettings s;
  s.channels = 1;
  s.banks = 2;
  s.planes = uint8_t(1u << (data[0] % 3));
  s.blocksPerBank = uint16_t(s.planes * (8 + data[1]));
  tables::MapAllDies(s);
  tables::RdtPortFacts port;
  port.loaderBlock[0] = data[2] & 0x80 ? 0xFFFF : data[2];
  port.loaderBlock[1] = uint16_t(data[3] | data[4] << 8);
  port.rdtResultBlock = uint16_t(data[5] | data[6] << 8);
  port.inheritRdtBB = data[7] & 1;
  port.rdtBBLoaded = data[7] & 2;
  const tables::RdtDieOrigin origin{0, (data[7] >> 2) & 1, uint16_t(data[3] | data[5] << 8)};
  const size_t capacity = 1 + (data[7] >> 3);
  std::vector<uint8_t> page(data + 8, data + size);
  if (page.size() >= 8 && (data[7] & 0x40)) std::memcpy(page.data(), "SORT_ECC", 8);
  else if (page.size() >= 2 && (data[7] & 0x80)) page[0] = page[1] = 'B';

  tables::RemapContext ctx(s, tables::TableLog(0, nullptr, &tables::DiscardSink()));
  std::vector<uint32_t> out(capacity + 1, 0xFFFFFFFF);
  out[capacity] = kGuard;
  tables::RecordList list(out.data(), capacity);
  uint32_t count = 0;
  const int rdtPlanes = (data[0] & 0x10) ? 4 : s.planes;
  if (s.planes == 2 && rdtPlanes == 4 && page.size() >= 4) {
    std::vector<uint8_t> merged = page;
    tables::MergeRDTBlockStatus(ctx, merged);
    Check(merged.size() == page.size());
    Check(tables::GetWord(&merged[2]) <= (merged.size() - 4) / 4);
  }
  auto scanned = tables::ScanRDTBadBlockRecords(ctx, port, origin, page, list, count, rdtPlanes);
  if (scanned == tables::ScanOutcome::NotThisPage)
    scanned = tables::ScanRDTEccInfoPage(ctx, port, origin, page, list, count, data[1]);
  Check(out[capacity] == kGuard);
  if (scanned != tables::ScanOutcome::NotThisPage) {
    Check(count < capacity);
    Check(list[count] == 0);
    Check(tables::CountRecords(list) == count);
  }
  return 0;
}
