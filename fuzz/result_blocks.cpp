// Reads arbitrary bytes as a sorting result page (bad-block or ECC
// information page) and scans it into a small record array, as the inherit
// step does for each die. Besides memory errors it checks that the scanners
// keep a zero word after their records and never write past the array, that
// the count they report is what they wrote, and that the merge of a 4-plane
// page into two planes gives, byte for byte, the page a model written here
// makes: each listed unit u (at most as many as fit) becomes unit 2u with
// the status of planes 0-1 when it has one (and u is not 0 or 8000h) and
// unit 2u+1 with that of planes 2-3, as many as fit, zeros after them.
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

std::vector<uint8_t> ModelMerged(const std::vector<uint8_t>& page) {
  const auto word = [&](size_t at) { return unsigned(page[at] | page[at + 1] << 8); };
  const size_t room = (page.size() - 4) / 4;
  std::vector<uint8_t> merged(page.size(), 0);
  merged[0] = page[0], merged[1] = page[1];
  size_t out = 0;
  const auto append = [&](unsigned unit, unsigned status) {
    if (out == room) return;
    const size_t at = 4 + 4 * out++;
    merged[at] = uint8_t(unit), merged[at + 1] = uint8_t(unit >> 8), merged[at + 2] = uint8_t(status);
  };
  for (size_t i = 0; i < word(2) && i < room; ++i) {
    const unsigned unit = word(4 + 4 * i), status = word(6 + 4 * i);
    if ((status & 3) && (unit & 0x7FFF)) append(2 * unit & 0xFFFF, status & 3);
    if (status >> 2 & 3) append((2 * unit + 1) & 0xFFFF, status >> 2 & 3);
  }
  merged[2] = uint8_t(out), merged[3] = uint8_t(out >> 8);
  return merged;
}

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
    Check(merged == ModelMerged(page));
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
