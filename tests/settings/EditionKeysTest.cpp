// The keys of ZARODU.ini that only one edition reads or writes, each section's
// rows run in both editions: a key the running edition lacks leaves its field
// alone at load and stays out of the saved file.
#include <functional>
#include <string>

#include "SectionsTestFixture.h"

namespace {

using settings::Edition;

// Integer and flag fields of different widths go through one int64_t, so each can be compared as
// decimal text with the expected columns of the table.
std::string Num(int64_t value) { return std::to_string(value); }

// One key and what its field must hold after the same file is loaded in each edition. The field is
// a callable rather than a stored value because the row is evaluated once per edition, after that
// edition's load. Comparing as text lets numeric fields and the KW_String character array share
// one table.
struct EditionReadRow {
  const char* section;
  const char* key;
  const char* value;                   // as the file holds it
  std::function<std::string()> field;  // the field the key fills, as text
  const char* readInCurrent;           // the field after a load in each edition
  const char* readInEarlier;           // (the records start zeroed)
};

// Where the two expected columns differ, the earlier edition must leave the cleared field as it
// was. DumpPftFile, EnBarCode and Level5_Value expect their value in both, which shows that the
// earlier edition does load keys it shares. Expected numbers are decimal whatever the file holds:
// 0x1234 is 4096 + 512 + 48 + 4, so its row expects 4660.
const EditionReadRow kEditionReadRows[] = {
    {"RDSetting", "EnBinClass", "7", [] { return Num(AP_INIState.bEnBinClass); }, "7", "0"},
    {"RDSetting", "MptCusFunBitMap", "0x1234", [] { return Num(AP_INIState.wMptCusFunBitMap); }, "4660", "0"},
    {"RDSetting", "DumpPftFile", "1", [] { return Num(DumpPftFile.load()); }, "1", "1"},
    {"Setting", "WWNBarCodeLength", "20", [] { return Num(AP_INIState.WWNBarCodeLength); }, "20", "0"},
    {"Setting", "EnBarCode", "1", [] { return Num(AP_INIState.EnBarCode); }, "1", "1"},
    {"TestItems", "ForceInheritRDT", "1", [] { return Num(AP_INIState.bForceInheritRDT); }, "1", "0"},
    {"DeviceSetting", "KW_String", "MODEL-9", [] { return std::string(AP_INIState.KW_String); }, "MODEL-9", ""},
    {"FwSetting", "EnKWString", "1", [] { return Num(AP_INIState.bEnKWString); }, "1", "0"},
    {"FwSetting", "EnSmart05_Display", "1", [] { return Num(AP_INIState.EnSmart05_Display); }, "1", "0"},
    {"FwSetting", "EnSmartC3Enable", "1", [] { return Num(AP_INIState.EnSmartC3Enable); }, "1", "0"},
    {"FwSetting", "EnSmartC3_Display", "1", [] { return Num(AP_INIState.EnSmartC3_Display); }, "1", "0"},
    {"FwSetting", "EnSmartC4_Display", "1", [] { return Num(AP_INIState.EnSmartC4_Display); }, "1", "0"},
    {"FwSetting", "EnPldlockcpu", "0", [] { return Num(AP_INIState.EnPld_lock_cpu); }, "0", "0"},
    {"RDT", "Level5_Value", "55", [] { return Num(AP_RDT_Param.Level5_Value); }, "55", "55"},
    {"RDT", "Level6_Value", "66", [] { return Num(AP_RDT_Param.Level6_Value); }, "66", "0"},
    {"RDT", "Level10_Value", "100", [] { return Num(AP_RDT_Param.Level10_Value); }, "100", "0"},
    {"RDT", "Bin1ClassType", "2", [] { return Num(AP_RDT_Param.Bin1ClassType); }, "2", "0"},
    {"RDT", "Bin10ClassType", "3", [] { return Num(AP_RDT_Param.Bin10ClassType); }, "3", "0"},
    {"RDT", "BinClassBy", "1", [] { return Num(AP_RDT_Param.BinClassBy); }, "1", "0"},
    {"RDT", "MaxPlane", "9", [] { return Num(AP_RDT_Param.MaxPlane); }, "9", "0"},
    {"RDT", "EnSaveDiskResult", "1", [] { return Num(AP_RDT_Param.EnSaveDiskResult); }, "1", "0"},
    {"RDT", "EraseAllCheckBad", "1", [] { return Num(AP_RDT_Param.EraseAllCheckBad); }, "1", "0"},
    {"RDT", "InheritBB", "1", [] { return Num(AP_RDT_Param.InheritBB); }, "1", "0"},
};

// One file holding every row's key under its section.
std::string FileOfRows() {
  std::string file;
  // The outer loop writes each section header once, however the rows are ordered in the table. A
  // row whose section is not in this list would never reach the file, so a new section has to be
  // added here as well.
  for (const char* section : {"Setting", "TestItems", "DeviceSetting", "FwSetting", "RDT", "RDSetting"}) {
    file += std::string("[") + section + "]\n";
    // The string_view makes the comparison one of characters; two const char pointers would be
    // compared by address.
    for (const EditionReadRow& row : kEditionReadRows)
      if (std::string_view(row.section) == section) file += std::string(row.key) + "=" + row.value + "\n";
    file += "\n";
  }
  return file;
}

// Both passes load identical text, so a difference in the fields can come only from the edition
// that is set.
TEST_F(SectionsTest, EachEditionReadsOnlyItsOwnKeys) {
  for (const Edition edition : {Edition::Current, Edition::Earlier}) {
    const bool earlier = edition == Edition::Earlier;
    SCOPED_TRACE(earlier ? "earlier edition" : "current edition");
    // Without this, the values loaded in the first pass would still be in the records during the
    // second, and a key the earlier edition skips would show 7 where the row expects 0.
    ClearSettingsRecords();
    // The edition has to be set before the load, which picks the keys to read by it.
    settings::SetEdition(edition);
    Load(FileOfRows());
    for (const EditionReadRow& row : kEditionReadRows)
      EXPECT_EQ(row.field(), earlier ? row.readInEarlier : row.readInCurrent) << "[" << row.section << "] " << row.key;
  }
  // The edition outlasts the loop, so it is put back for tests that run later in the same process.
  // A failed EXPECT does not leave the function, so this line is reached even when rows mismatch.
  settings::SetEdition(Edition::Current);
}

// One key, a way to give its field a value, and whether its line must then appear in each
// edition's saved file. The setter is run again for each edition because the records are cleared
// in between.
struct EditionWriteRow {
  const char* key;
  std::function<void()> set;  // gives the field a value the writer can write
  bool inCurrent, inEarlier;  // the key's line in the saved file
};

// EnKeepSmartInfo is the one row expected from the earlier edition alone; EnBarCode and
// Level5_Value are expected from both, and the remaining rows from the current edition alone. The
// key is the spelling in the file, which can differ from the field's, as EnPldlockcpu does from
// EnPld_lock_cpu.
const EditionWriteRow kEditionWriteRows[] = {
    {"EnKeepSmartInfo", [] { AP_INIState.enKeepSmartInfo = 0; }, false, true},
    {"EnBarCode", [] { AP_INIState.EnBarCode = 1; }, true, true},
    {"ForceInheritRDT", [] { AP_INIState.bForceInheritRDT = 1; }, true, false},
    {"KW_String", [] { std::strcpy(AP_INIState.KW_String, "MODEL-9"); }, true, false},
    {"EnKWString", [] { AP_INIState.bEnKWString = 1; }, true, false},
    {"EnSmart05_Display", [] { AP_INIState.EnSmart05_Display = 1; }, true, false},
    {"EnSmartC3Enable", [] { AP_INIState.EnSmartC3Enable = 1; }, true, false},
    {"EnSmartC3_Display", [] { AP_INIState.EnSmartC3_Display = 1; }, true, false},
    {"EnSmartC4_Display", [] { AP_INIState.EnSmartC4_Display = 1; }, true, false},
    {"EnPldlockcpu", [] { AP_INIState.EnPld_lock_cpu = 1; }, true, false},
    {"Level5_Value", [] { AP_RDT_Param.Level5_Value = 5; }, true, true},
    {"Level6_Value", [] { AP_RDT_Param.Level6_Value = 6; }, true, false},
    {"Level10_Value", [] { AP_RDT_Param.Level10_Value = 10; }, true, false},
    {"Bin1ClassType", [] { AP_RDT_Param.Bin1ClassType = 1; }, true, false},
    {"Bin10ClassType", [] { AP_RDT_Param.Bin10ClassType = 1; }, true, false},
    {"BinClassBy", [] { AP_RDT_Param.BinClassBy = 1; }, true, false},
    {"MaxPlane", [] { AP_RDT_Param.MaxPlane = 1; }, true, false},
    {"EnSaveDiskResult", [] { AP_RDT_Param.EnSaveDiskResult = 1; }, true, false},
    {"EraseAllCheckBad", [] { AP_RDT_Param.EraseAllCheckBad = 1; }, true, false},
    {"InheritBB", [] { AP_RDT_Param.InheritBB = 1; }, true, false},
};

// A save after a load of a file without these keys: only the running
// edition's writer puts them in.
TEST_F(SectionsTest, EachEditionWritesOnlyItsOwnKeys) {
  for (const Edition edition : {Edition::Current, Edition::Earlier}) {
    const bool earlier = edition == Edition::Earlier;
    SCOPED_TRACE(earlier ? "earlier edition" : "current edition");
    ClearSettingsRecords();
    settings::SetEdition(edition);
    // The load comes before the setters, so it cannot replace the values they put in the fields.
    Load("[RDSetting]\nDumpDebugFile=0\n");
    for (const EditionWriteRow& row : kEditionWriteRows) row.set();
    // The added newline lets a key on the very first line match the search below, which looks for
    // a newline, the key and an equals sign. Those two ends keep a key from matching inside a
    // longer one.
    const std::string saved = "\n" + Save();
    for (const EditionWriteRow& row : kEditionWriteRows) {
      const bool written = saved.find("\n" + std::string(row.key) + "=") != std::string::npos;
      // Equality checks both directions: a missing key fails, and so does a key that belongs to
      // the other edition but was written anyway.
      EXPECT_EQ(written, earlier ? row.inEarlier : row.inCurrent) << row.key;
    }
  }
  settings::SetEdition(Edition::Current);
}

}  // namespace
