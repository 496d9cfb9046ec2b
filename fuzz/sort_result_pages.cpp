// Reads arbitrary bytes as each of the sorting firmware's result pages. Every
// decoder must stay inside the slice; besides memory errors it checks that
// what a decoder hands back is bounded by the page it was given.
#include <cstdint>
#include <vector>

#include "tables/SortResultPages.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  using namespace tables;
  const uint8_t planes = data[0] % 6;
  const uint32_t blocks = uint32_t(data[1] | data[2] << 8) * 3;
  const PageSlice page(data + 3, size - 3);

  if (const auto bb = DecodeBBTable(page)) {
    Check((size_t{bb->count} + 1) * 4 <= page.size());
    const auto counts = PlaneBadCounts(*bb, planes);
    for (uint16_t c : counts) Check(c <= bb->count);
    for (const RdtBBEntry& e : bb->entries) Check(BlockNumbers(e.unit, e.planeMask, planes).size() <= 4);
  }
  if (const auto mark = DecodeMarkPage(page)) {
    if (const auto roles = ErrorPageRoles(mark->errorPageCount)) Check(roles->size() <= kMaxErrorPages);
    if (const auto roles = FactoryBadPageRoles(mark->factoryBadPageCount)) Check(roles->size() <= kMaxFactoryBadPages);
    const uint32_t r = FactoryBadRegionBytes("BIC5", data[0] & 3, FactoryRegionReader::ResultReader, data[1] & 1);
    if (const auto region = FactoryBadRegion(page, mark->tagChannel, mark->tagBank, r)) {
      Check(region->size() == r);
      Check(FactoryBadBlocks(*region).size() <= size_t{8} * r);
    }
    (void)DieErrorText(mark->dieStatus);
  }
  if (const auto whole = DecodeWholeInfo(page)) {
    Check(whole->fwVersion.size() >= 6 && whole->fwVersion.size() <= 9);
    Check(whole->serial.size() <= 48);
    (void)SortTimeText(whole->sortTime);
  }
  const auto list = DecodeDieInfoList(page);
  Check(list.records.size() <= kMaxDieInfoRecords);
  Check(list.records.size() * kDieInfoRecordBytes <= page.size());
  if (const auto die = DieInfoOf(list, data[0])) Check(data[0] < list.records.size());
  const auto errors = DecodeErrorRecords(page);
  Check(errors.size() * kErrorRecordBytes <= page.size());
  for (const RdtErrorRecord& e : errors) {
    Check(ErrorTypeText(e.errorType) != nullptr && ErrorActionText(e.action) != nullptr);
    Check(e.PhysicalBank(planes) <= 15);
  }
  if (const auto ecc = DecodeEccInfo(page, blocks)) Check(ecc->blockLevels.size() == blocks);
  (void)HasEndTag(page);
  return 0;
}
