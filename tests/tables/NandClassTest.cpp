/*
 * Runs tables of part names, cell types and switches through ComputeNandClass and compares the
 * class number, the two TLC flags and the command set flag it returns. A case is a plain row of
 * inputs with its expected result, and no state passes from one call to the next, so rows can be
 * added in any order.
 */
#include <gtest/gtest.h>

#include "tables/NandClass.h"

namespace {

struct ClassCase {
  const char* uniName;
  const char* fullName;
  uint8_t cellType;
  bool pureMlc;
  bool earlier;
  uint8_t nandClass;
};

// A row that matches nothing ends in a fallback class, 25 with earlier clear and 22 with it set.
// BIC4 shows that the cell type is part of the match: type 2 gives 16 and type 3 gives 15, while
// type 1 falls through to 25 or 22.
TEST(NandClass, ProcessCodeTable) {
  const ClassCase cases[] = {
      {"BIC2", "X", 2, false, false, 0},
      {"BIC3", "X", 1, false, false, 1},
      {"BIC3", "X", 1, true, false, 14},
      {"BOKB", "PART-e", 2, false, false, 13},
      {"BOKB", "PART", 2, false, false, 5},
      {"B0KB", "PART-e", 2, false, false, 25},  // digit zero: not in the table
      {"BIC4", "X", 2, false, false, 16},
      {"BIC4", "X", 3, false, false, 15},
      {"BIC4", "X", 1, false, false, 25},
      {"bic2", "X", 2, false, false, 25},  // codes are case-sensitive
      {"SSV4x", "X", 2, false, false, 12},  // only the first four characters count
      {"BIC", "X", 2, false, false, 25},   // shorter than a code
      {"", "", 0, false, false, 25},
      {"SKV6", "X", 2, false, false, 21},
      {"BIC5", "X", 2, false, false, 24},
      {"N38A", "X", 2, false, false, 23},
      // The earlier edition's table ends at SKV6 and calls the rest 22.
      {"SKV6", "X", 2, false, true, 21},
      {"SSV5", "X", 2, false, true, 22},
      {"BIC5", "X", 2, false, true, 22},
      {"BIC4", "X", 1, false, true, 22},
      {"BIC4", "X", 2, false, true, 16},
  };
  for (const ClassCase& c : cases) {
    const NandClassResult r = ComputeNandClass({c.uniName, c.fullName, c.cellType, c.pureMlc, c.earlier});
    EXPECT_EQ(r.nandClass, c.nandClass) << c.uniName << " " << c.fullName << " cell " << int(c.cellType);
  }
}

// The name "ie" contains both letters but sets only iseTlc, because its last letter is e. Capitals
// and an empty name set neither flag.
TEST(NandClass, TlcFlagsFollowTheLastLetterOnly) {
  struct { const char* fullName; uint8_t e, i; } cases[] = {
      {"PART-e", 1, 0}, {"PART-i", 0, 1}, {"PART-E", 0, 0}, {"PART-I", 0, 0}, {"", 0, 0}, {"ie", 1, 0},
  };
  for (const auto& c : cases) {
    const NandClassResult r = ComputeNandClass({"BIC2", c.fullName, 2, false, false});
    EXPECT_EQ(r.iseTlc, c.e) << c.fullName;
    EXPECT_EQ(r.isiTlc, c.i) << c.fullName;
  }
}

// Both conditions are needed: BIC3 without pureMlc and BIC2 with it leave the flag false.
TEST(NandClass, OnlyPureMlcBic3ChangesTheCommandSet) {
  EXPECT_TRUE(ComputeNandClass({"BIC3", "X", 1, true, false}).opCmdTypeBecomes3);
  EXPECT_FALSE(ComputeNandClass({"BIC3", "X", 1, false, false}).opCmdTypeBecomes3);
  EXPECT_FALSE(ComputeNandClass({"BIC2", "X", 1, true, false}).opCmdTypeBecomes3);
}

}  // namespace
