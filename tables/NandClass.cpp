/*
 * Maps the first four characters of the part's process name to a class number through an ordered
 * table, with a fallback for unknown codes. Edition, cell type and the pure-MLC switch can change
 * the outcome.
 */
#include "tables/NandClass.h"

#include <array>

namespace {

struct ClassRow {
  const char* code;
  uint8_t nandClass;
};

// In lookup order; the first match wins. Codes compare case-sensitively over
// exactly four characters.
constexpr std::array<ClassRow, 22> kClassTable{{
    {"BIC2", 0}, {"BIC3", 1},  {"B16A", 2},  {"B17A", 3},  {"SKV4", 4},  {"BOKB", 5},
    {"B27A", 6}, {"N18A", 7},  {"A19N", 8},  {"15NM", 9},  {"19NM", 10}, {"L06B", 11},
    {"SSV4", 12}, {"BIC4", 15}, {"B27B", 17}, {"N28A", 18}, {"YMTC", 19}, {"SKV5", 20},
    {"SKV6", 21}, {"SSV5", 22}, {"N38A", 23}, {"BIC5", 24},
}};
constexpr size_t kCurrentRows = kClassTable.size();
// Counts rows of kClassTable, so new rows belong after SKV6 or this must grow. A number depends on
// the edition: SSV5 is 22 in the current one, while 22 means "other" in the earlier one.
constexpr size_t kEarlierRows = 19;  // the earlier edition stops after SKV6
constexpr uint8_t kCurrentOther = 25;
constexpr uint8_t kEarlierOther = 22;

uint8_t LookUpClass(const NandClassInput& in, bool eTlc) {
  const std::string_view code = in.uniName.substr(0, 4);
  const size_t rows = in.earlierEdition ? kEarlierRows : kCurrentRows;
  const uint8_t other = in.earlierEdition ? kEarlierOther : kCurrentOther;
  if (code.size() < 4) return other;
  for (size_t i = 0; i < rows; ++i) {
    if (code != kClassTable[i].code) continue;
    const std::string_view match = kClassTable[i].code;
    // Classes 13, 14 and 16 come only from these branches, not from the table. A BIC4 part with
    // cell type 1 gets `other`.
    if (match == "BIC3") return in.pureMlc ? 14 : 1;
    if (match == "BOKB") return eTlc ? 13 : 5;
    if (match == "BIC4") {
      if (in.cellType == 3) return 15;
      if (in.cellType == 2) return 16;
      return other;
    }
    return kClassTable[i].nandClass;
  }
  return other;
}

}  // namespace

NandClassResult ComputeNandClass(const NandClassInput& input) {
  NandClassResult r;
  const char last = input.fullName.empty() ? '\0' : input.fullName.back();
  r.iseTlc = last == 'e' ? 1 : 0;
  r.isiTlc = last == 'i' ? 1 : 0;
  r.nandClass = LookUpClass(input, r.iseTlc != 0);
  r.opCmdTypeBecomes3 = input.pureMlc && input.uniName.substr(0, 4) == "BIC3";
  return r;
}
