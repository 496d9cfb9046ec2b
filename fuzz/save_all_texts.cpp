// Reads arbitrary bytes as a die's result pages and makes the Save All texts
// of them: the sorting-log head of the whole-info page, the body of the tag
// die's record, the error lines of the records and the bad-block lines of
// the table. Besides memory errors it checks that the head ends with its
// rule and that every error and list line ends with CR LF.
#include <cstdint>
#include <string>
#include <vector>

#include "results/SaveAllTexts.h"
#include "tables/SortResultPages.h"

namespace {

void CheckSaveAll(bool condition) {
  if (!condition) __builtin_trap();
}

bool EndsWithCrLf(const std::string& line) { return line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int banks = data[0] % 9, planes = data[1] & 4 ? 4 : 2;
  const uint8_t result = data[2];
  std::vector<uint8_t> page(data + 3, data + size);
  page.resize(tables::kWholeInfoBytes, 0);

  const auto head = results::SaveAllDieLogHead(page, static_cast<uint32_t>(size), data[1] & 3);
  const std::string rule = std::string(55, '-') + "\r\n";
  CheckSaveAll(head.text.size() > rule.size() &&
               head.text.compare(head.text.size() - rule.size(), rule.size(), rule) == 0);
  const auto infos = tables::DecodeDieInfoList(page);
  const results::SaveAllDieIds ids{data[0] & 3, data[1] >> 2 & 7, data[2] >> 5 & 3};
  for (const auto& tag : infos.records) {
    CheckSaveAll(EndsWithCrLf(results::SaveAllDieLogBody(result, ids, tag, data[0])));
    CheckSaveAll(EndsWithCrLf(results::SaveAllTotalBadInfoLine(ids, tag)));
  }
  for (const auto& r : tables::DecodeErrorRecords(std::span<const uint8_t>(data, size)))
    for (bool fileForm : {false, true}) CheckSaveAll(EndsWithCrLf(results::SaveAllErrorLine(r, banks, fileForm)));
  if (const auto table = tables::DecodeBBTable(page))
    for (const auto& e : table->entries) {
      const std::string line = results::SaveAllBadEntryLine(ids, e, planes);
      CheckSaveAll(line.empty() || EndsWithCrLf(line));
    }
  return 0;
}
