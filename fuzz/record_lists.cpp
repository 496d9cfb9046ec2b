// The bad-block record list as a drive's tables hand it over (arbitrary
// 32-bit words, zero-ended) through every list operation of the remap run,
// and the loader-table reader over a page reader that answers from the
// input. Besides memory errors it checks what callers rely on: the list
// keeps its zero word and nothing is written past its buffer, the records of
// a removed die are gone, and a table read writes only its output pages.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/support/Scratch.h"
#include "fuzz/support/TableGeometry.h"
#include "tables/DefectRecords.h"
#include "tables/LoaderTableReads.h"

namespace {

using fuzzsupport::Check;

constexpr uint32_t kGuard = 0xA5A5A5A5;

void ListOperations(const tables::TableSettings& s, FuzzedDataProvider& in) {
  const size_t capacity = in.ConsumeIntegralInRange<size_t>(1, 96);
  std::vector<uint32_t> buffer(capacity + 1, 0);
  for (size_t i = 0; i + 1 < capacity && in.remaining_bytes() >= 4; ++i) buffer[i] = in.ConsumeIntegral<uint32_t>();
  buffer[capacity] = kGuard;
  const tables::RecordList list(buffer.data(), capacity);
  tables::TableLog log(0, nullptr, &tables::DiscardSink());

  tables::MergeDuplicateRecords(list);
  const uint8_t chBank = in.ConsumeIntegral<uint8_t>();
  tables::RemoveRecordsOfDie(list, chBank);
  for (size_t i = 0; i < tables::CountRecords(list); ++i) Check(tables::GdpDefectRec{list[i]}.chBank() != chBank);

  std::array<uint8_t, 32> dieList{}, remap{};
  for (uint8_t& b : dieList) b = in.ConsumeIntegral<uint8_t>();
  for (uint8_t& b : remap) b = in.ConsumeIntegral<uint8_t>();
  tables::RemoveUnmappedDieRecords(list, dieList, remap, s.luns, in.ConsumeIntegralInRange<int>(0, 8), log);
  tables::InsertPlaneBadRecord(s, list, log);
  Check(buffer[capacity] == kGuard && buffer[capacity - 1] == 0);

  tables::RemapContext ctx(s, log);
  tables::BuildDefectVectors(ctx, list);
  tables::BuildSuperBlockBadInfo(ctx);
  tables::InitExtSBUInfo(ctx);
  tables::SortSuperBlocksByBadCount(ctx.badSuperBlocks);
  tables::SortSuperBlocksByBlockUnit(ctx.badSuperBlocks);
  tables::SortRemapListsByDefect(ctx);
  tables::SortVirtualRemapListsByDefect(ctx);
  (void)tables::LoaderBlockPlaneBits(in.ConsumeIntegral<uint16_t>(), in.ConsumeIntegral<uint16_t>());
}

void LoaderTableRead(const tables::TableSettings& s, FuzzedDataProvider& in) {
  std::vector<uint16_t> pageOfRole(in.ConsumeIntegralInRange<size_t>(0, 40));
  for (uint16_t& p : pageOfRole) p = in.ConsumeIntegral<uint16_t>();
  tables::LoaderReadSetup setup;
  setup.loaderBlock[0] = in.ConsumeIntegral<uint16_t>();
  setup.loaderBlock[1] = in.ConsumeIntegral<uint16_t>();
  setup.pageOfRole = pageOfRole;
  const int firstRole = in.ConsumeIntegralInRange<int>(-2, 40);
  const std::string pageBytes = in.ConsumeRemainingBytesAsString();
  size_t calls = 0;
  const tables::LoaderPageReader read = [&](uint16_t, int channel, int, int, std::span<uint8_t> buffer) {
    Check(channel >= 0 && channel < s.channels);
    if (!pageBytes.empty())
      for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(pageBytes[(i + calls) % pageBytes.size()]);
    const uint8_t pick = pageBytes.empty() ? 3 : static_cast<uint8_t>(pageBytes[calls % pageBytes.size()]);
    ++calls;
    return static_cast<tables::PageReadResult>(pick % 4);
  };
  const size_t pages = s.channels;
  std::vector<uint8_t> output(pages * s.pageSize + 4, 0x5A);
  tables::TableLog log(0, nullptr, &tables::DiscardSink());
  tables::ReadLoaderTablePages(s, setup, firstRole, std::span(output.data(), pages * s.pageSize), read, log);
  tables::ReadLoaderPage(s, setup, firstRole, std::span(output.data(), s.pageSize), read, log);
  for (size_t i = pages * s.pageSize; i < output.size(); ++i) Check(output[i] == 0x5A);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < fuzzsupport::kTableGeometryBytes + 1) return 0;
  const tables::TableSettings s = fuzzsupport::TableGeometry(data);
  FuzzedDataProvider in(data + fuzzsupport::kTableGeometryBytes, size - fuzzsupport::kTableGeometryBytes);
  if (in.ConsumeBool())
    ListOperations(s, in);
  else
    LoaderTableRead(s, in);
  return 0;
}
