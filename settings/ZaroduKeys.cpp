/*
 * Describes, for each section of the settings ini, how its keys map to the binary records: key
 * text, value kind, default, destination field, hooks and write conditions. The section builders
 * feed an Adder, which appends rows in reading order and, separately, write steps in writing
 * order, so a key can have a row and no step. KeyTable builds all the tables on its first call and
 * keeps them for the life of the program; SectionTable's two lookups search rows and steps by key.
 * Generated field names are parked in Keep, because a Dest refers to its name without owning it.
 */
#include "settings/ZaroduKeys.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "settings/SerialCounters.h"
#include "settings/SectionFields.h"
#include "settings/SectionHooks.h"

namespace settings {

// Returns the ini text of a section name. The strings are literals, so the pointer can be held for
// as long as the program runs, as Adder does. The switch has no default, which lets a compiler
// warn when an enumerator is added without a case; the return after it covers a value that matches
// no case.
const char* SectionName(Section section) {
  switch (section) {
    case Section::Setting: return "Setting";
    case Section::TestItems: return "TestItems";
    case Section::DeviceSetting: return "DeviceSetting";
    case Section::FlashSetting: return "FlashSetting";
    case Section::FwSetting: return "FwSetting";
    case Section::RDT: return "RDT";
    case Section::RDSetting: return "RDSetting";
  }
  return "";
}

// Walks the rows in order and returns the first one with this key whose section text is the
// table's own name, or nullptr. A row redirected with Adder::In is passed over: in the RDT table,
// RdtLogPath has two rows, and the one marked [Sorting] is not found here. The pointer refers into
// rows, so it holds while the table is left unchanged.
const KeyRow* SectionTable::Find(std::string_view key) const {
  for (const KeyRow& row : rows)
    if (row.key == key && row.sectionText == SectionName(section)) return &row;
  return nullptr;
}

// Returns the first write step for the key, or nullptr when it has none. That is an ordinary
// result, as many keys are read without being written: [TestItems] EnUpload has a row and no step.
const WriteStep* SectionTable::FindStep(std::string_view key) const {
  for (const WriteStep& step : writeOrder)
    if (step.key == key) return &step;
  return nullptr;
}

namespace {

using namespace hooks;

// Destinations. A width of 0 is taken from the field: its element width for
// numbers, its whole size for texts.
Dest Ini(const char* field, uint16_t index = 0, uint16_t width = 0) { return {Rec::Ini, field, index, width}; }
Dest Fw(const char* field, uint16_t index = 0) { return {Rec::FwSet, field, index, 0}; }
Dest Dev(const char* field, uint16_t index = 0, uint16_t width = 0) { return {Rec::DevSet, field, index, width}; }
Dest Rdt(const char* field, uint16_t index = 0) { return {Rec::Rdt, field, index, 0}; }
// The width is fixed at one byte, so Add leaves it alone and does no field lookup for these rows.
Dest Sw(const char* field) { return {Rec::Switch, field, 0, 1}; }
// For a key that is read but has no place in a record. Add tests for Rec::None first, so no field
// is searched and the width stays 0.
Dest Nowhere() { return {Rec::None, "", 0, 0}; }

// Enable byte of a row of the test-item table.
Dest Item(uint16_t row) { return Ini("enTestItemIndex", row); }

// Generated key names need storage for their Dest field names too.
const char* Keep(std::string text) {
  // Each text sits in its own heap string. When the vector grows it moves the unique_ptrs and not
  // the strings, so pointers handed out earlier stay valid even for short texts that a std::string
  // stores inside itself. Nothing is removed, and a repeated text is stored again; since the
  // builders run once, from KeyTable, the amount is bounded. That single run is also why no lock
  // is needed.
  static std::vector<std::unique_ptr<std::string>> kept;
  kept.push_back(std::make_unique<std::string>(std::move(text)));
  return kept.back()->c_str();
}

std::string Numbered(const char* format, int n) {
  // The format must hold exactly one int conversion. snprintf cuts the result to 63 characters
  // plus the terminator, which the names built here stay well below; "VIDThreshold_%d" with 2
  // gives "VIDThreshold_2".
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, n);
  return buffer;
}

// Appends rows and write steps to one table. The methods that add a row return it, so that
// conditions and hooks can be chained on in the same statement. Use that reference before adding
// another row, because appending may move the rows in memory. The table is held by reference and
// must outlive the Adder.
class Adder {
 public:
  // Reads table.section, so the caller has to set it before constructing the Adder; the rows take
  // both their section and their section text from it.
  explicit Adder(SectionTable& table) : table_(table), sectionText_(SectionName(table.section)) {}

  KeyRow& i(std::string key, int64_t def, Dest dest) { return Add(std::move(key), KeyKind::Int, def, "", dest); }
  KeyRow& h(std::string key, int64_t def, Dest dest) { return Add(std::move(key), KeyKind::Hex, def, "", dest); }
  KeyRow& l(std::string key, int64_t def, Dest dest) { return Add(std::move(key), KeyKind::Int64, def, "", dest); }
  KeyRow& text(std::string key, std::string def, Dest dest) {
    KeyRow& row = Add(std::move(key), KeyKind::Text, 0, std::move(def), dest);
    // Reads the width back from the row and not from the parameter: Add receives dest by value and
    // fills in a zero width in its own copy. So a text may use the whole field unless the Dest
    // names a narrower slot, as the 10-byte chip position rows do.
    row.readSize = row.dest.width;
    return row;
  }
  // A comma list read as a text of `readSize` bytes into `count` elements.
  KeyRow& list(std::string key, KeyKind kind, std::string def, uint16_t readSize, uint16_t count, Dest dest) {
    // The kind is not Text, so a zero width becomes the field's element width, while readSize
    // limits the source text. The two are unrelated: DieReMap takes up to 200 bytes of text for 32
    // elements.
    KeyRow& row = Add(std::move(key), kind, 0, std::move(def), dest);
    row.readSize = readSize;
    row.count = count;
    return row;
  }
  // Reads of this key come from another section ([Sorting] RdtLogPath).
  KeyRow& In(const char* sectionText, KeyRow& row) {
    // The row is already in the table when this runs, since the argument is evaluated first. Its
    // section member still names the table it sits in, but Find no longer matches it.
    row.sectionText = sectionText;
    return row;
  }

  void write(std::initializer_list<const char*> keys) {
    // These steps name no edition, so a key limited to one edition needs the other overload. A
    // braced pair of literals still lands here, because const char* matches exactly while
    // std::string would need a user-defined conversion.
    for (const char* key : keys) table_.writeOrder.push_back({key});
  }
  void write(std::string key, EditionOnly only = EditionOnly::Both) {
    table_.writeOrder.push_back({std::move(key), only});
  }

 private:
  KeyRow& Add(std::string key, KeyKind kind, int64_t def, std::string defText, Dest dest) {
    // A zero width means that the field decides. Texts get the field's full size and numbers the
    // size of one element, so for Ini("DevicePortNum", 3) the width is that of a single port entry
    // and not of the array. An explicit width is kept, and a name that FindFieldBytes does not
    // know leaves the width at 0.
    if (dest.width == 0 && dest.rec != Rec::None) {
      const FieldBytes field = FindFieldBytes(dest.rec, dest.field);
      if (field) dest.width = static_cast<uint16_t>(kind == KeyKind::Text ? field.size : field.elementSize);
    }
    KeyRow row;
    row.section = table_.section;
    row.sectionText = sectionText_;
    row.key = std::move(key);
    row.kind = kind;
    row.def = def;
    row.defText = std::move(defText);
    row.dest = dest;
    table_.rows.push_back(std::move(row));
    return table_.rows.back();
  }

  SectionTable& table_;
  const char* sectionText_;
};

// Rows for [Setting]. Key texts and field names are independent: EnWWNBarCode lands in
// EnBarCodeWWN and EnListPin in EnPinMapping, so neither can be derived from the other. A key's
// odd spelling is what the ini holds and has to stay.
void BuildSetting(Adder& s) {
  s.i("EnDumpFreeBlockInfo", 0, Ini("EnDumpFreeBlockInfo"));
  s.i("EnUpdateFirmwareMode", 0, Ini("EnUpdateFirmwareMode"));
  s.text("ProductModel", "TZ", Ini("ProductModel"));
  s.i("MPVersion", 0, Ini("MPVersion"));
  // The file holds minutes and the hook's name gives milliseconds for the record, so the default
  // of 200 stands for 12,000,000 ms. The Minutes write form is the way back; the two have to
  // change together, or a saved file would no longer read back to the same time-out.
  s.i("TimeOut", 200, Ini("TimeOut")).Then(TimeOutMinutesToMs).As(WriteForm::Minutes);
  s.i("ConnectDevNum", 0, Ini("ConnectDevNum"));
  s.i("EnBarCode", 0, Ini("EnBarCode"));
  s.i("EnableWorkOrder", 0, Nowhere());
  s.i("EnKeepEraseCount", 0, Ini("enKeepEraseCount"));
  s.i("UpdateFirmwareA2B", 0, Ini("UpdateFirmwareA2B"));
  s.i("EnWWNBarCode", 0, Ini("EnBarCodeWWN"));
  s.i("WWNBarCodeLength", 16, Ini("WWNBarCodeLength")).CurrentOnly();
  s.i("EnCustomizeIdentify", 0, Ini("EnCustomizeIdentify"));
  s.i("EnKeepSmartInfo", 0, Ini("enKeepSmartInfo")).Then(ForceOff);
  s.i("EnNoCheckBridge", 0, Sw("bNoCheckBridge"));
  s.i("SataBusMode", 2, Sw("bSataBusMode"));
  s.i("EnAutoExecuteAfterInputSn", 0, Ini("EnAutoExecuteAfterInputSn"));
  s.i("BarCodeInputMode", 0, Ini("BarCodeInputMode"));
  s.i("BarCodeInputMaxCnt", 0, Ini("BarCodeInputMaxCnt"));
  s.i("EnAutoShowNextBarcodeInputbox", 0, Ini("EnAutoShowNextBarcodeInputbox"));
  s.i("EnTessarySnToWWN", 0, Ini("EnTessarySnToWWN"));
  s.i("EnTessaryLogResult", 0, Ini("EnTessaryLogResult"));
  s.i("TessarySnToWWNMode", 0, Ini("TessarySnToWWNMode"));
  s.i("EnCheckToolOnRemoteDisk", 1, Ini("EnCheckToolOnRemoteDisk"));
  s.i("EnNoCheckPartition", 0, Ini("EnNoCheckPartition"));
  s.i("EnListStylePanel", 1, Ini("EnListStylePanel")).Then(ForceOn);
  s.i("SupportCustIniFilePath", 0, Ini("SupportCustIniFilePath")).WriteIf(CustIniFilePathSupported);
  s.text("CustIniFilePath", "", Ini("CustIniFilePath")).WriteIf(CustIniFilePathSupported);
  s.i("EnNoCheckRDTSn", 0, Ini("EnNoCheckRDTSn"));
  s.i("EnPPID", 0, Ini("EnPPID")).Then(PPIDAlsoEnablesWritePPID);
  s.i("EnPSID", 0, Ini("EnPSID"));
  s.i("EnWriteLogFileNameEnd", 0, Ini("EnWriteLogFileNameEnd"));
  s.i("EnOndrelWWN", 0, Ini("EnOndrelWWN"));
  s.i("EnGetFlashParamTab", 0, Ini("EnGetFlashParamTab"));
  s.i("EnCheckPairPage", 1, Ini("EnCheckPairPage"));
  s.i("EnSelectDevice", 0, Ini("EnSelectDevice"));
  s.i("EnOndrelRDTSN", 0, Ini("EnOndrelRDTSN"));
  s.i("EnAutoAlignment", 1, Ini("EnAutoAlignment"));
  s.i("EnAutoAlignmentByPortMapping", 0, Ini("EnAutoAlignmentByPortMapping"));
  s.i("EnShowBarcodeInDeviceNumSequency", 0, Ini("EnShowBarcodeInDeviceNumSequency"));
  // Key numbers start at 1 and array elements at 0: DevicePortNum_1 fills element 0 and
  // DevicePortNum_16 element 15.
  for (uint16_t n = 1; n <= 16; ++n) s.i(Numbered("DevicePortNum_%d", n), 0, Ini("DevicePortNum", n - 1));
  s.i("EnFlashPNnID", 0, Ini("bEnFlashPNnID"));
  s.i("EnDeleteVolumeBeforeMP", 0, Ini("EnDeleteVolumeBeforeMP"));
  s.i("DelVolumeMode", 0, Ini("DelVolumeMode"));
  s.i("EnReadOndrelSortingResult", 0, Ini("EnReadOndrelSortingResult"));
  s.h("DefaultDQSI", 0x08080808, Ini("dwDefaultDQSI"));
  s.h("DefaultDQSO", 0x08080808, Ini("dwDefaultDQSO"));
  s.i("DQSIORange", 2, Ini("bDQSIORange"));
  s.i("ShowDetail", 0, Ini("bShowDetailSTS"));
  s.i("EnFeatureSettingII_UI", 0, Ini("EnFeatureSettingII_UI"));
  s.i("EnIDEMAGroupBox", 1, Ini("EnIDEMAGroupBox"));
  s.i("EnDefectBBFun", 1, Ini("EnDefectBB"));
  s.i("EnEraseSearchFun", 1, Ini("EnEraseSearch"));
  s.i("EnRDTInheritFun", 0, Ini("EnRDTInherit"));
  s.i("EnSortingInheritFun", 1, Ini("EnSortingInherit"));
  s.i("EnAutoInheritFun", 1, Ini("EnAutoInheritFun"));
  s.i("ToolMode", 0, Ini("bToolMode"));
  s.i("EnKeepPFormatSetting", 0, Ini("enKeepPFormatSetting"));
  s.i("EnCheckPara", 0, Ini("bCheckPara"));
  s.i("EnParaIniVer", 2, Ini("bParaIniVer"));
  s.i("EnAutoTest", 0, Ini("EnAutoTest"));
  s.i("EnSaveMPSetting", 1, Ini("EnSaveMPSetting"));
  s.i("EnChangeID_UI", 0, Ini("EnChangeID_UI"));
  s.i("EnPowerOnSeq", 0, Ini("bEnPowerOnSeq"));
  s.i("EnListPin", 0, Ini("EnPinMapping"));
  s.i("CheckGPIO", 0, Ini("CheckGPIO"));
  s.i("Delay", 100, Ini("wDelay"));
  s.i("EnShowFreeBlkInfo", 0, Ini("bShowFreeBlkInfo"));
  s.text("PackageID", "TZPK_001", Ini("PackageID"));
  s.i("EnK1K2K3", 0, Ini("EnK1K2K3"));
  s.i("EnAutoRefresh", 0, Ini("EnAutoRefresh"));
  s.i("AutoRefreshTime", 30, Ini("bAutoRefreshTime"));
  s.i("IDPageType", 0, Ini("IDPageType"));
  s.i("EnReScanUSBIn", 0, Ini("EnReScanUSBIn"));
  s.i("EnReScanUSBOut", 0, Ini("EnReScanUSBOut"));
  s.i("ScanUSBFreq", 3, Ini("bScanUSBFreq"));
  s.i("ScanUSBTimeSec", 3, Ini("bScanUSBTime"));
  s.i("AutoSaveIni", 1, Ini("bAutoSaveIni"));
  s.i("EnVNUI", 0, Ini("bUIVarnok"));
  s.i("EnESDoubleCheck", 0, Ini("bEnESDoubleCheck"));
  s.i("EnOutputAutoMPResult", 0, Ini("EnOutputAutoMPResult"));
  s.i("EnOutputAutoSORTResult", 0, Ini("EnOutputAutoSORTResult"));
  s.i("EnNandSweepMP", 0, Ini("bEnNandSweepMP"));

  s.write({"ProductModel", "MPVersion", "TimeOut", "ConnectDevNum", "EnBarCode", "EnWWNBarCode", "EnKeepEraseCount"});
  // Added on its own because a braced list cannot carry an edition. The step has to stay between
  // the two lists to keep its place directly after EnKeepEraseCount. The row itself has no edition
  // mark.
  s.write("EnKeepSmartInfo", EditionOnly::Earlier);
  s.write({"SupportCustIniFilePath", "CustIniFilePath", "EnAutoAlignment", "EnAutoAlignmentByPortMapping",
           "EnShowBarcodeInDeviceNumSequency"});
  for (int n = 1; n <= 16; ++n) s.write(Numbered("DevicePortNum_%d", n));
  s.write({"EnSortingInheritFun", "ToolMode", "EnKeepPFormatSetting", "EnDeleteVolumeBeforeMP", "DelVolumeMode",
           "EnPowerOnSeq", "EnListPin", "CheckGPIO", "Delay", "AutoSaveIni", "EnVNUI", "EnESDoubleCheck"});
}

// Rows for [TestItems]. The number given to Item is the row of the test-item table and has nothing
// to do with the position here: EnClearSMART is 42 and stands between 15 and 9. Changing a number
// would make the key switch a different test.
void BuildTestItems(Adder& s) {
  s.i("EnFlashModule", 1, Item(1));
  s.i("CheckFlashMask", 63, Ini("CheckFlashMask"));
  s.i("EnSataTest", 0, Item(3));
  s.i("EnFlashTest", 0, Item(4));
  s.i("FlashTestDataPathThreshold", 0, Ini("ucFlashTestDataPathThreshold"));
  s.i("CacheTestLoop", 1000, Ini("dwNandSweepLoop"));
  s.i("CacheTestBLK", 10, Ini("dwNandSweepBLK")).As(WriteForm::Signed);
  s.i("CacheTestThreshold", 0, Ini("ucNandSweepThreshold"));
  s.i("EnCheckPower", 0, Item(6));
  s.i("EnEraseResultBlocks", 0, Item(7));
  s.i("EnEraseAllBlocks", 0, Item(8));
  s.i("EnCheckRDTFW", 0, Item(15));
  s.i("EnClearSMART", 0, Item(42));
  s.i("EnPreFormat", 0, Item(9));
  s.i("EnDownload", 0, Item(10));
  s.i("EnUpload", 0, Item(11));
  s.i("EnRWTest", 0, Item(12));
  s.i("EnCheckTables", 0, Item(13));
  s.i("EnSetMaxLBA", 0, Item(18));
  s.l("SetMaxLBAValue", 0, Ini("SetMaxLBAValue"));
  s.i("EnModifyDeviceInfo", 0, Item(39));
  s.i("EnCopyImage", 0, Item(20));
  s.text("CopyImagePath", "", Ini("CopyImagePath")).WriteIf(CopyImageOn);
  s.i("EnGenImage", 0, Ini("EnGenImage"));
  s.i("EnCheckTemperature", 0, Item(21)).WriteIf(CheckTemperatureOn);
  s.i("CheckMaxTemperatureValue", 0, Ini("CheckMaxTemperatureValue")).WriteIf(CheckTemperatureOn);
  s.i("EnCheckSnLength", 0, Ini("enCheckSnLength"));
  s.i("CheckSnLengthValue", 12, Ini("CheckSnLengthValue")).Then(ClampSnLengthTo20);
  s.i("CheckPPIDLengthValue", 23, Ini("CheckPPIDLengthValue"));
  s.i("EnCheckRemap", 0, Ini("EnCheckRemap"));
  s.i("EnDramTest", 0, Item(5));
  s.text("DRAMTestMode", "Normal", Ini("ucDRAMTestMode"));
  s.i("EnCheckFlashID", 1, Ini("bCheckFlashID"));
  s.i("EnCheckModuleCHCE", 1, Ini("bCheckCHCE"));
  s.i("EnCheckNandReset", 1, Ini("bCheckNandReset"));
  s.i("EnCheckSectorBuf", 1, Ini("bCheckSectorBuf"));
  s.i("EnCheckLDPCEngine", 1, Ini("bCheckECCEngine"));
  s.i("EnCheckDataPath", 1, Ini("bCheckDataPath"));
  s.i("EnCheckCacheTest", 0, Ini("bEnNandSweep")).As(WriteForm::Signed);
  // The one key of this section that goes to the Rdt record.
  s.i("CheckPPTmode", 0, Rdt("CheckPPTmode"));
  // [RDT] has a key with the same text. This one defaults to 1 and fills bSearchRange in the Ini
  // record; the other defaults to 10 and fills a field of the Rdt record.
  s.i("RDTSearchRange", 1, Ini("bSearchRange"));
  s.i("TestDA", 0, Ini("bTestSwitchMode"));
  s.i("CheckFlashParam", 0, Ini("bCheckFlashParam"));
  s.h("FlashParamThreshold", 0x3, Ini("FlashParamThreshold"));
  s.i("ChecktProg", 0, Ini("bChecktProg"));
  s.i("TProgramTimeThreshold", 0, Ini("TProgramTimeThreshold"));
  s.i("EnCheckVID", 0, Ini("bCheckVID"));
  s.i("EnCheckUNIC", 0, Ini("bCheckUNIC"));
  // Defaults by element, so VIDThreshold_2 starts at 0xE and VIDThreshold_4 at 0x0. The array and
  // the loop bound have to change together.
  const int64_t vidThresholds[5] = {0x2, 0x2, 0xE, 0x8, 0x0};
  for (uint16_t k = 0; k < 5; ++k)
    s.h(Numbered("VIDThreshold_%d", k), vidThresholds[k], Ini("bCheckVIDThreshold", k));
  s.h("TproAssignBLK", 0xFFFF, Ini("wAssignBLK")).As(WriteForm::Hex4);
  s.i("PowerCheck", 0, Ini("bEnCheckPower"));
  s.h("CheckPowerBLK", 0x0, Ini("wCP_AssignBLK")).As(WriteForm::Hex4);
  s.h("CheckPowerEndBLK", 0x0, Ini("wCP_AssignEndBLK")).As(WriteForm::Hex4);
  s.i("CheckPowerEraseTH", 0, Ini("wCP_Erase_TH"));
  s.i("CheckPowerProTH", 0, Ini("wCP_Pro_TH"));
  s.i("CheckPowerReadTH", 0, Ini("wCP_Read_TH"));
  // Keep this row below EnClearSMART. Its hook is named for clearing that item when the SMART
  // check is off, and reading the item afterwards would put the file's value back.
  s.i("EnSMARTCheck", 0, Ini("bEnSMARTCheck")).Then(SmartCheckOffClearsClearSmart);
  s.i("ChecktM26N28", 0, Ini("bCheckM26N28"));
  s.i("SelectM26N28", 0, Ini("bSelectM26N28"));
  s.i("IntelN28Type", 0, Ini("bIntelN28Type"));
  s.h("AssignBLKChecktM26N28", 0x1, Ini("wCheckM26N28AssignBLK")).As(WriteForm::Hex4);
  s.h("CheckTableFunBit", 0x3, Ini("bCheckTableFunBit"));
  s.i("ForceInheritRDT", 0, Ini("bForceInheritRDT")).CurrentOnly();

  // The steps have an order of their own. CopyImagePath, EnCheckTemperature and
  // CheckMaxTemperatureValue are listed unconditionally, because the conditions for writing them
  // sit on their rows.
  s.write({"CheckFlashMask", "EnSataTest", "EnFlashTest", "FlashTestDataPathThreshold", "CacheTestLoop",
           "CacheTestBLK", "CacheTestThreshold", "EnEraseResultBlocks", "EnEraseAllBlocks", "EnCheckRDTFW",
           "EnClearSMART", "EnPreFormat", "EnDownload", "EnRWTest", "EnCheckTables", "EnSetMaxLBA", "SetMaxLBAValue",
           "CopyImagePath", "EnCheckTemperature", "CheckMaxTemperatureValue", "EnDramTest", "EnCheckFlashID",
           "EnCheckModuleCHCE", "EnCheckVID", "EnCheckUNIC", "EnCheckNandReset", "EnCheckSectorBuf",
           "EnCheckLDPCEngine", "EnCheckDataPath", "EnCheckCacheTest", "ChecktProg", "TProgramTimeThreshold",
           "ChecktM26N28", "SelectM26N28", "IntelN28Type", "TproAssignBLK", "CheckPowerBLK", "CheckPowerEndBLK",
           "AssignBLKChecktM26N28", "CheckPowerEraseTH", "CheckPowerProTH", "CheckPowerReadTH", "EnSMARTCheck",
           "ForceInheritRDT"});
}

void BuildDeviceSetting(Adder& s) {
  s.text("KW_String", "ZERURO14000", Ini("KW_String")).WriteIf(FieldNotEmpty).CurrentOnly();
  s.text("ExtParaFile", "Para.ini", Ini("ExtParaFile")).WriteIf(FieldNotEmpty);
  // The field is not written as it stands: CounterTextToWrite supplies the text, here and for UID.
  s.text("SerialNum", "0123456789", Ini("SerialNum")).Writes(CounterTextToWrite);
  s.text("SNTime", "2222222", Ini("sMPTimebitmap"));
  s.text("EndSerialNum", "9999999999", Ini("EndSerialNum"));
  s.text("SerialString", "YJ_", Ini("SerialNum_String"));
  s.text("ModelNum", "Quarn RQ47V0x SSD", Ini("ModelNum"));
  s.text("FirmwareVer", "12345678", Ini("FirmwareVer"));
  s.i("SNAutoInc", 0, Ini("bSNAutoInc"));
  s.i("SNDecimal", 0, Ini("bSNDecimal"));
  s.i("SNInherit", 0, Ini("bSNInherit"));
  // Keep this row below SerialNum and SNDecimal. The hook is named for zeroing the serial unless
  // it is decimal, so it needs the flag already read, and a later read of SerialNum would undo it.
  // UIDDecimal carries the same kind of hook and stands after UID for the same reason.
  s.i("SNLength", 12, Ini("iSNLength")).Then(ZeroSerialUnlessDecimal);
  s.i("SNErrReuse", 0, Ini("bSNErrReuse"));
  s.i("IDE_UDMA5", 0, Ini("bIDE_UDMA5")).WriteIf(FieldNotZero);
  s.text("OUI", "000000", Ini("OUI"));
  s.text("UID", "000000000", Ini("UID")).Writes(CounterTextToWrite);
  s.i("UIDAutoInc", 0, Ini("bUIDAutoInc"));
  s.i("UIDDecimal", 0, Ini("bUIDDecimal")).Then(ZeroUidUnlessDecimal);
  // Keys run from IdentiyData000 to IdentiyData255, the number padded to three digits. The width
  // of 6 has to be given, because a zero width on a text row would become the size of the whole
  // field; 6 bytes hold the five characters of the default and a terminator.
  for (uint16_t k = 0; k < 256; ++k)
    s.text(Numbered("IdentiyData%3.3d", k), "XXXXX", Dev("IdentifyData", k, 6)).Gate(CustomizeIdentifyOn);
  s.i("EnKeepRDTSN", 0, Ini("EnKeepRDTSN"));
  s.i("EnKeepRDTWWN", 0, Ini("EnKeepRDTWWN"));
  s.i("EnVendorSpecific", 0, Ini("EnVendorSpecific"));
  s.text("VendorSpecific", "Quarn SSD", Ini("VendorSpecific")).Gate(VendorSpecificOn);
  // The Opal MSID credential: kept as a setting with its built-in default, never logged.
  s.text("MSID", "BRAMLYNE", Ini("MSID"));
  s.i("EnHarrowbyLockFWVersion", 0, Ini("EnHarrowbyLockFWVersion"));
  s.i("DramProfile", 0, Ini("bDramProfile"));
  s.i("DramOnBoard", 0, Ini("bDramOnboard")).Then(DramOnboardForcedOn);
  s.i("DownloadSPI", 0, Ini("bDownloadSPI"));
  s.i("MPTCB_Threshold", 0, Ini("bCB_Threshold"));
  s.i("DieNumCount", 0, Ini("bDieNumCount"));
  s.i("LunNumCount", 0, Ini("bLunNumCount"));
  s.i("EnQDP", 0, Ini("bQDP"));
  s.i("EnReGetLDK", 0, Ini("EnReGetLDK"));
  s.i("SNMountTime", 1, Ini("bSNMountTime"));
  s.i("DeviceCount", 0, Ini("bDeviceCount"));
  s.i("EnUnbalance", 1, Ini("bUnbalance")).Then(ForceOn);
  s.i("EnEndSN", 0, Ini("bEndSN"));
  s.i("ConnectorType", 0, Ini("bConnectorType"));
  s.i("SATAParaCus", 0, Ini("bSATAPara_Customer"));
  s.i("EnAutoLoadPara", 0, Ini("EnAutoLoadPara"));
  s.text("ParaFilterString", "", Ini("ParaFilter_String"));

  s.write({"ExtParaFile", "KW_String", "ModelNum", "FirmwareVer", "SerialString", "SNTime", "SerialNum",
           "EndSerialNum", "SNAutoInc", "SNDecimal", "SNInherit", "SNLength", "IDE_UDMA5", "OUI", "UID",
           "UIDAutoInc", "UIDDecimal"});
  // All 256 steps are added whatever the options say, since the tables are built once and do not
  // follow the settings; the condition is the gate on the rows.
  for (int k = 0; k < 256; ++k) s.write(Numbered("IdentiyData%3.3d", k));
  s.write({"VendorSpecific", "DramProfile", "DramOnBoard", "MPTCB_Threshold", "DieNumCount", "LunNumCount",
           "EnAutoLoadPara", "ParaFilterString", "SNMountTime", "EnEndSN", "ConnectorType", "SATAParaCus"});
}

// Rows for [FlashSetting]. The file-name keys from LDPCFile1 to OpTAL are read but have no write
// step, and the three die maps, read right after Bank, are written last.
void BuildFlashSetting(Adder& s) {
  s.text("ExtFlashFile", "Flash.ini", Ini("ExtFlashFile")).WriteIf(FieldNotEmpty);
  s.text("FlashUniName", "WBG", Ini("FlashUniName"));
  s.i("Channel", 8, Ini("Channel"));
  s.i("Bank", 2, Ini("Bank"));
  // The three maps share one shape: up to 200 bytes of text and 32 elements, each as wide as one
  // element of its field.
  s.list("DieReMap", KeyKind::DieMap, "00", 200, 32, Ini("bBank_Ch_UI")).As(WriteForm::DieMap);
  s.list("DiePh", KeyKind::DieMap, "00", 200, 32, Ini("bBank_Ch_Ph")).As(WriteForm::DieMap);
  s.list("LunMap", KeyKind::DieMap, "00", 200, 32, Ini("bLunMap")).As(WriteForm::DieMap);
  s.i("MaxChNum", 4, Ini("bMaxChNum"));
  s.i("MaxCENum", 1, Ini("bMaxCENum"));
  // Each element defaults to its own index, so FwBankSet5 is 5 in element 5. The channel loop
  // below does the same for four channels.
  for (uint16_t k = 0; k < 8; ++k) s.i(Numbered("FwBankSet%d", k), k, Ini("FwBankSet", k));
  for (uint16_t c = 0; c < 4; ++c) s.i(Numbered("FwChannelSet%d", c), c, Ini("FwChannelSet", c));
  for (uint16_t c = 0; c < 4; ++c) s.l(Numbered("LunSetC%d", c), 0, Ini("LunMapSet", c));
  s.i("EnB0KB", 0, Ini("bEnIntelB0KB"));
  s.i("EnM26", 0, Ini("bEnIntelM26ToN28"));
  s.i("EnONFI4", 0, Ini("bONFI4"));
  s.i("NandClass", 0, Ini("beNandClassification"));
  s.i("DefaultTiming", 0, Ini("bAutoDetect"));
  s.i("IseTLC", 0, Ini("bIseTLC"));
  s.i("IsiTLC", 0, Ini("bIsiTLC"));
  s.i("EnPureMLC", 0, Ini("bEnPureMLC")).As(WriteForm::Signed);
  s.i("EnSDML", 0, Ini("bEnSDML_UI"));
  s.i("ChangeIDList", 0, Ini("bChangeSD_ID")).Then(ChangeIdNeedsItsOption);
  s.text("LDPCFile1", "ldpc_rate1_page1.bin", Ini("LDPCFile1"));
  s.text("LDPCFile2", "ldpc_rate1_page2.bin", Ini("LDPCFile2"));
  s.text("DEFAULTCmd", "sdr_cmd.bin", Ini("DEFAULTCmd"));
  s.text("DEFAULTOp", "sdr_op.bin", Ini("DEFAULTOp"));
  s.text("BESTCmd", "ddr23_cmd.bin", Ini("BESTCmd"));
  s.text("BESTOp", "ddr23_op.bin", Ini("BESTOp"));
  s.text("SDRCmdTAL", "cmd_sdr.map", Ini("SDRCmdTAL"));
  s.text("DDRCmdTAL", "cmd_ddr23.map", Ini("DDRCmdTAL"));
  s.text("OpTAL", "op_map.map", Ini("OpTAL"));

  s.write({"ExtFlashFile", "FlashUniName", "Channel", "Bank", "MaxChNum", "MaxCENum"});
  for (int k = 0; k < 8; ++k) s.write(Numbered("FwBankSet%d", k));
  for (int c = 0; c < 4; ++c) s.write(Numbered("FwChannelSet%d", c));
  for (int c = 0; c < 4; ++c) s.write(Numbered("LunSetC%d", c));
  s.write({"EnB0KB", "EnM26", "NandClass", "DefaultTiming", "IseTLC", "IsiTLC", "EnPureMLC", "EnSDML", "ChangeIDList",
           "DieReMap", "DiePh", "LunMap"});
}

// The ten SMART preset values, in the order the set-SMART command sends them.
const char* const kSmartValueCodes[10] = {"0C", "C0", "09", "E9", "EA", "F1", "F2", "A8", "B1", "05"};

// Appended piece by piece: GCC 12 at -O2 takes "," + std::string(token) for
// an overlapping copy (-Wrestrict).
std::string SixteenTokens(const char* token) {
  // The length matters to the callers, which read these lists with a limit of 120 bytes: "0x00"
  // gives 16 * 4 + 15 = 79 characters and "0x0000" gives 16 * 6 + 15 = 111, so both fit with a
  // terminator. A token of seven characters would give 127 and no longer fit.
  std::string text;
  for (int n = 0; n < 16; ++n) {
    if (n) text += ',';
    text += token;
  }
  return text;
}

// Rows for [FwSetting], split between the Ini and FwSet records. Near-identical keys are easy to
// mix up here: DefPercentage fills DefRatio with a default of 30, while def_percentage fills
// wdef_percentage with a default of 0.
void BuildFwSetting(Adder& s) {
  s.i("EnExtendBlock", 0, Ini("enExtendBlock"));
  s.i("DefPercentage", 30, Ini("DefRatio"));
  s.i("ResPercentage", 68, Ini("ResRatio"));
  s.i("DiffRatioRange", 38, Ini("DiffRatioRange"));
  s.i("LimitDefRatioRate", 55, Ini("LimitDefRatioRate"));
  s.i("VDNUM", 32, Ini("bVDNUM"));
  s.i("MergeBUNUM", 5, Ini("bMergeBUNUM"));
  s.i("LastBadRation", 10, Ini("blastBadRation"));
  // A matched pair of hooks: Then converts the file's value once it is read, and Before turns the
  // record's value back for writing. Changing one alone would alter the capacity on a save and
  // reload.
  s.i("IDEMACapacity", 32, Ini("IDEMACapacity")).Then(IdemaTenthsToCapacity).Before(IdemaCapacityToTenths);
  s.h("ManufactureID", 0x0, Ini("wManufactureID")).As(WriteForm::Hex4);
  s.h("ProductionID", 0x0, Ini("wProductionID")).As(WriteForm::Hex4);
  s.i("RefreshFreq", 0, Ini("bRefreshFreq"));
  s.i("LimitSATASpeed", 0, Ini("bLimitSATASpeed"));
  s.i("def_percentage", 0, Ini("wdef_percentage"));
  s.i("CloseBlockRefreshThreshold", 0, Ini("wCloseBlockRefreshThreshold"));
  s.i("HeaderBlockRefreshThreshold", 0, Ini("wHeaderBlockRefreshThreshold"));
  // Keys count rates from 1 and elements from 0, so LDPCRate1ReadEmptyThreshold is element 0 with
  // default 78 and LDPCRate4ReadEmptyThreshold is element 3 with default 36.
  const int64_t ldpcEmpty[4] = {78, 72, 66, 36};
  for (uint16_t r = 0; r < 4; ++r)
    s.i(Numbered("LDPCRate%dReadEmptyThreshold", r + 1), ldpcEmpty[r], Fw("wLDPCReadEmptyThreshold", r));
  s.i("ecnt_thrshd0", 58, Ini("wecnt_thrshd0"));
  s.i("ecnt_thrshd1", 69, Ini("wecnt_thrshd1"));
  s.i("ecnt_thrshd2", 500, Ini("wecnt_thrshd2"));
  s.i("ecnt_thrshd3", 500, Ini("wecnt_thrshd3"));
  s.i("throttle_max_dies", 32, Ini("bthrottle_max_dies"));
  s.i("throttle_lv_high", 90, Ini("bthrottle_lv_high"));
  s.i("throttle_lv_mid", 65, Ini("bthrottle_lv_mid"));
  s.i("throttle_HYST", 5, Ini("bthrottle_HYST"));
  // The field name is put together at run time, so it goes through Keep; a pointer into the
  // temporary string would dangle once the statement ends. The key is moved into the row and needs
  // no such care. For "G2" the first pair is G2_Emphasis and dwG2_Emphasis.
  for (const char* g : {"G1", "G2", "G3"}) {
    s.h(std::string(g) + "_Emphasis", 0xFF000, Ini(Keep("dw" + std::string(g) + "_Emphasis"))).As(WriteForm::Hex8);
    s.h(std::string(g) + "_Amplitude", 0x536006, Ini(Keep("dw" + std::string(g) + "_Amplitude"))).As(WriteForm::Hex8);
  }
  s.i("EQ_Step", 7, Ini("bEQ_Step"));
  s.i("HSPDCapacity", 20, Ini("wHSPDCapacity"));
  s.i("HSPDblkQnty", 32, Ini("wHSPDC_BLKQnty"));
  s.i("FWblkQnty", 21, Ini("wFW_BLKQnty"));
  s.i("GoodSuperBlocknum", 0, Ini("wGoodSuperBlocknum"));
  s.i("CodeBlockThreshold", 0, Ini("wCodeBlockThreshold"));
  s.i("SWLThreshold", 64, Ini("wSWLThreshold"));
  s.i("SwitchEcThreshold", 64, Ini("wswith_ec_Threshold"));
  s.i("cut_type", 0, Ini("bcut_type"));
  s.i("LPS_Disable", 1, Ini("bLPS"));
  s.i("RemapEnable", 1, Ini("RemapEnable"));
  s.i("EnWriteProtect", 0, Ini("WriteProtectAbort"));
  s.i("EnQuickErase", 0, Ini("QuickErase"));
  s.i("EnPorDSDelay", 1, Ini("En_Pro_DS_Delay"));
  s.i("EnPldlockcpu", 1, Ini("EnPld_lock_cpu"));
  s.i("EnSmart05Enable", 0, Ini("EnSmart05Enable"));
  s.i("EnSmartB1Enable", 0, Ini("EnSmartB1Enable"));
  s.i("EnSmartC7Enable", 0, Ini("EnSmartC7Enable"));
  s.i("EnSmartA9Enable", 0, Ini("EnSmartA9Enable"));
  s.i("EnSmartC4Enable", 0, Ini("EnSmartC4Enable"));
  s.i("EnSmartC5Enable", 0, Ini("EnSmartC5Enable"));
  s.i("EnSmart01Enable", 0, Ini("EnSmart01Enable"));
  s.i("EnSmartC3Enable", 0, Ini("EnSmartC3Enable")).CurrentOnly();
  s.i("EnSaveUncInfo", 0, Ini("EnSaveUncInfo"));
  s.i("EnVREFEnable", 0, Ini("EnVREFEnable"));
  s.i("EnSmartC7_Display", 0, Ini("EnSmartC7_Display"));
  s.i("EnSmartA9_Display", 0, Ini("EnSmartA9_Display"));
  s.i("EnSmart05_Display", 0, Ini("EnSmart05_Display")).CurrentOnly();
  s.i("EnSmartC3_Display", 0, Ini("EnSmartC3_Display")).CurrentOnly();
  s.i("EnSmartC4_Display", 0, Ini("EnSmartC4_Display")).CurrentOnly();
  s.i("EnShow_Custom_SMART", 0, Ini("EnShowCustom_SMART"));
  s.i("EnCustom_SMART", 0, Ini("EnCustom_SMART"));
  s.i("EnSmartDisplayRawDataEnable", 0, Ini("EnSmartDisplayRawDataEnable"));
  s.i("Read_Disturb", 0, Ini("dwRead_Disturb"));
  s.h("Read_Disturb_pc", 0x600, Ini("dwRead_Disturb_pc")).As(WriteForm::HexX);
  s.i("KeepSATASpeed", 0, Ini("KeepSATASpeed"));
  s.i("EnDeviceSleep", 0, Ini("enDeviceSleep"));
  s.i("EnPowerLossDetect", 0, Ini("EnPowerLossDetect"));
  s.i("EnSata2WorkAround", 0, Ini("EnSata2WorkAround"));
  s.i("EnDisableLBA48", 0, Ini("EnDisableLBA48"));
  s.i("EnTrimCmd", 1, Ini("enTrimCmd"));
  s.i("NBTFlushPairPage", 0, Fw("bNBTFlushPairPage"));
  s.i("EnRegMap", 0, Fw("bEnRegMap"));
  s.i("CustomerID", 1, Fw("bCustomerID"));
  s.i("CustomizeUserLBA", 0, Fw("dwCustomizeUserLBA"));
  s.i("EnIoPadTimingSettingProfile", 0, Fw("bEnIoPadTimingSettingProfile"));
  s.i("Set_Timingmode", 0, Fw("bSet_Timingmode"));
  s.i("IdleFlushTime", -1, Ini("IdleFlushTime"));
  s.i("EnCodeBlockLowPage", 0, Ini("bCB_Mode"));
  s.i("EnSPI", 0, Ini("bEnSPI"));
  s.i("SPI_IPC_Config", 0, Fw("bSPI_IPC_Config"));
  s.i("EnLDRAttriBit", 7, Ini("EnLDRAttriBit"));
  s.i("EnQuelbarSmartC7", 0, Ini("enQuelbarSmartC7"));
  s.i("EnOPAL", 0, Ini("bEnOPAL"));
  s.i("EnAES", 0, Ini("bEnAES"));
  s.i("EnSM4", 0, Ini("bEnSM4"));
  s.i("EnATA_SECURITY", 0, Ini("bEnATA_SECURITY"));
  s.i("EnIEEE", 0, Ini("bEnIEEE"));
  s.i("KeyMode", 0, Ini("bEnKEYMode"));
  s.i("AESMode", 0, Ini("bEnAESMode"));
  // This condition is shared with DisableDIPM, DisableSmartC2 and the thermal rows from
  // ThermalSensorType to InternalThermalScale. It concerns writing; the rows carry no read
  // condition.
  s.i("DisableHIPM", 0, Ini("bDisableHIPM")).WriteIf(FeatureSettingIIOn);
  s.i("DisableDIPM", 0, Ini("bDisableDIPM")).WriteIf(FeatureSettingIIOn);
  s.i("DisableAES_F0", 0, Ini("bDisableAESMode"));
  s.i("PureSLC", 0, Ini("bEnPureSLC"));
  s.i("PureTLC", 0, Ini("bEnPureTLC"));
  s.i("NoOpCode", 0, Ini("bNoOpCode"));
  s.i("EnSaveLog", 0, Ini("bEnSaveLog"));
  s.i("EnPLD", 0, Ini("bEnPLD"));
  s.i("EnPLP", 0, Ini("bEnPLP"));
  s.i("EnSkipPF", 0, Ini("bEnSkipPF"));
  s.i("EnSSC", 0, Ini("bEnSSC"));
  s.i("UpdateIdentify", 0, Ini("bUpdateIdentify"));
  s.i("HSPDThreshold", 10, Fw("bHSPDThreshold"));
  s.i("RemapFilter", 0, Ini("RmpFilter"));
  s.i("RemapThreshold", 0, Ini("RmpTHR"));
  s.i("VirtRemapThreshold", 0, Ini("VRmpTHR"));
  s.i("RmpPartialTHR", 0, Ini("RmpPartialTHR"));
  s.i("EnPartialGood", 0, Ini("bEnPartialGood"));
  // Keep this row below EnPartialGood, which the hook's name makes the source of the policy; in
  // the other order the hook would work from a value not yet read.
  s.i("PartialRemapPolicy", 0, Ini("bPartialRemapPolicy")).Then(PartialRemapPolicyFromPartialGood);
  s.i("EnSuperDie", 0, Ini("bEnSuperDie"));
  s.i("DisableSmartC2", 0, Ini("bDisableSmartC2")).WriteIf(FeatureSettingIIOn);
  s.i("EnAssertionHang", 0, Ini("EnAssertionHang"));
  s.i("IdleHandleTime", 30, Fw("wIdleHandleTime")).Then(IdleHandleTimeAtLeast5);
  s.i("ThermalSensorType", 0, Fw("bThermalSensorType")).WriteIf(FeatureSettingIIOn);
  s.i("ExThermalSensorType", 0, Fw("bExThermalSensorType")).WriteIf(FeatureSettingIIOn);
  s.i("CusMaxThermal", 50, Ini("bMaxThermal")).WriteIf(FeatureSettingIIOn);
  s.i("CusMinThermal", 10, Ini("bMinThermal")).WriteIf(FeatureSettingIIOn);
  s.i("CusCurThermal", 30, Ini("bCurThermal")).WriteIf(FeatureSettingIIOn);
  s.i("InternalThermal", 30, Ini("bInternalThermal")).WriteIf(FeatureSettingIIOn);
  s.i("InternalMinThermal", 20, Ini("bInternalMinThermal")).WriteIf(FeatureSettingIIOn);
  s.i("InternalMaxThermal", 90, Ini("bInternalMaxThermal")).WriteIf(FeatureSettingIIOn);
  s.i("InternalThermalScale", 100, Ini("bInternalScale")).WriteIf(FeatureSettingIIOn);
  s.i("Onfi3UnderClock", 0, Ini("bOnfi3UnderClock"));
  s.i("EnThermalThrottle", 0, Ini("bEnThermalThrottle"));
  s.l("CapacitySectorHigh", 0, Ini("wCapacitySectorHigh"));
  s.l("CapacitySectorLow", 0, Ini("wCapacitySectorLow"));
  s.i("MPChannel", 4, Ini("MPChannel"));
  s.i("MPBank", 1, Ini("MPBank"));
  for (uint16_t k = 0; k < 8; ++k) s.i(Numbered("MPFwBankSet%d", k), k, Ini("MPFwBankSet", k));
  for (uint16_t c = 0; c < 4; ++c) s.i(Numbered("MPFwChannelSet%d", c), c, Ini("MPFwChannelSet", c));
  // The position in this list is the element of bCwFormat, and cwFormatDefaults runs parallel to
  // it: CwFormat_mcrc_en is element 3 with default 0x1. Inserting a name in the middle would shift
  // the elements of all names after it.
  const char* cwFormat[7] = {"CwFormat_meta_size", "CwFormat_meta_use", "CwFormat_meta_cmp", "CwFormat_mcrc_en",
                             "CwFormat_mcrc_mode", "CwFormat_mpecc_en", "CwFormat_mpecc_mode"};
  const int64_t cwFormatDefaults[7] = {0x3, 0x0, 0x0, 0x1, 0x1, 0x0, 0x0};
  for (uint16_t e = 0; e < 7; ++e) s.h(cwFormat[e], cwFormatDefaults[e], Ini("bCwFormat", e));
  s.i("CBwritedummy", 1, Ini("bCBwritedummy"));
  s.i("QBT_Qnty", 3, Ini("bQBT_Qnty"));
  s.i("EnVD", 0, Ini("bEnVirtualDieRaid"));
  s.i("VDieRaidNum", 0, Ini("bVirtualDieRaidNum"));
  s.i("EnFactoryBad", 0, Ini("enEarlyBad"));
  s.i("EnInheritFW", 1, Ini("enLaterToEarly"));
  s.i("EnEraseSearch", 0, Ini("enEraseReBuildBad"));
  s.i("EnInheritRDT", 0, Ini("enInheritRDT"));
  s.i("EnInheritSORTING", 0, Ini("enInheritSORTING"));
  s.i("EnAutoInherit", 0, Ini("enAutoInherit"));
  s.i("CheckRDTMode", 0, Ini("CheckRDTMode"));
  s.i("MPTPFormatMode", 1, Ini("enMPTPFormatMode")).Then(KeepPFormatSelectsBadBlockSource);
  s.i("Chiprevision", 1, Ini("bChiprevision"));
  s.i("EnWWN", 1, Ini("enWWN"));
  // OUI and UID fill the same fields as the keys of that name in [DeviceSetting]. The read
  // condition decides whether this section may supply them, which keeps the two sources apart.
  // There is no write step for them here; the steps are in [DeviceSetting].
  s.text("OUI", "000000", Ini("OUI")).ReadIf(WwnFromFwSetting);
  s.text("UID", "000000000", Ini("UID")).ReadIf(WwnFromFwSetting);
  s.i("EnCrossInherit", 1, Ini("bEnCrossInherit"));
  s.i("EnFillup_CB", 0, Ini("EnFillup_CB"));
  s.i("FastBootTime", 0, Ini("bFastBootTime"));
  s.i("EnRSABin", 0, Ini("bRSABin"));
  s.i("NormalFactor", 200, Ini("wNormalFactor"));
  s.i("Enter_PLD_time", 1000, Ini("wEnter_PLD_time"));
  s.i("Performance_set", 800, Ini("wPerformance_set"));
  s.i("DCO", 15, Ini("wDCO_SYS"));
  // PECycle and PE, further down, fill the same field with the same default, and both have write
  // steps. PE has the later row, so with PECycle=3000 and PE=1000 in the file and the rows read in
  // order, 1000 is what stays. Change the two defaults together.
  s.i("PECycle", 1500, Ini("wPECycleValue"));
  s.i("SkipGdpEF", 0, Ini("bSkipGdpEF"));
  s.i("ReadDisturbOpenBlock", 8192, Ini("dwReadDisturbOpenBlock"));
  s.i("FwLogBlkUnitQnty", 0, Ini("wFwLogBlkUnitQnty"));
  s.i("PageRaid", 0, Ini("bPageRaid"));
  s.i("EnResetSmart", 0, Ini("EnResetSmart"));
  s.i("EnSetSmart", 0, Ini("EnSetSmart"));
  s.i("Smartbitmap", 0, Ini("dwSmartbitmap"));
  // One code gives both names: "0C" makes the key Smart_0C_Value and the field dwSmart_0C_Value.
  // The write loop below uses the same array, so a new code gets its row and its step together.
  for (const char* code : kSmartValueCodes)
    s.i(std::string("Smart_") + code + "_Value", 0, Ini(Keep(std::string("dwSmart_") + code + "_Value")));
  s.i("EnPerformanceSet", 0, Ini("bEnPerformanceSet"));
  s.i("EnCodeBank", 0, Ini("bEnCodeBank"));
  s.i("EnRaidByDie", 0, Ini("bEnRaidByDie"));
  s.i("FWLaterBBThreshold", 0, Ini("bFWLaterBBTh"));
  s.i("RmpPoolRatio", 50, Ini("bRmpPoolRatio"));
  s.i("ParityInfoPlaneNum", 2, Ini("bParityInfoPlaneNum"));
  s.i("PatchPlane", 0, Ini("bPatchPlane"));
  s.i("PatchNandmem", 0, Ini("bPatchNandmem"));
  // [RDSetting] has a PerPlaneBad key as well, with default 0 and the field wCreatePerPlanBad;
  // this one fills wPerPlaneBad.
  s.i("PerPlaneBad", 40, Ini("wPerPlaneBad"));
  s.i("EnUnLockFW", 0, Ini("bEnUnLockFW"));
  s.i("EraseHeader", 0, Ini("bEraseHeader"));
  for (const char* vn : {"LBBTh", "PFTh", "EFTh", "ECCTh", "FBBTh"})
    s.i(std::string("VN_") + vn, 0, Ini(Keep(std::string("wVN_") + vn)));
  s.i("EnSwThrAuto", 0, Ini("bEnSwThrAuto"));
  s.i("PE", 1500, Ini("wPECycleValue"));
  s.i("EnKWString", 0, Ini("bEnKWString")).CurrentOnly();
  // Four keys cover 64 elements, 16 at a time. The key carries the number of its first element
  // counted from 1, so DiePageRaid17 starts at element 16, and DiePageRaid49 runs from 48 to 63.
  // The loop below cuts wPerformance_set_Value in the same way; neither group has write steps.
  for (uint16_t first : {1, 17, 33, 49})
    s.list(Numbered("DiePageRaid%02d", first), KeyKind::List, SixteenTokens("0x00"), 120, 16,
           Ini("bDiePageRaid", first - 1));
  for (uint16_t first : {1, 17, 33, 49})
    s.list(Numbered("Performance_set_Value%02d", first), KeyKind::List, SixteenTokens("0x0000"), 120, 16,
           Ini("wPerformance_set_Value", first - 1));

  s.write({"DefPercentage", "VDNUM", "MergeBUNUM", "LastBadRation", "IDEMACapacity"});
  for (int r = 1; r <= 4; ++r) s.write(Numbered("LDPCRate%dReadEmptyThreshold", r));
  s.write({"RemapEnable", "EnTrimCmd", "ManufactureID", "ProductionID", "G1_Emphasis", "G1_Amplitude", "G2_Emphasis",
           "G2_Amplitude", "G3_Emphasis", "G3_Amplitude", "Read_Disturb_pc", "LimitSATASpeed", "ecnt_thrshd0",
           "ecnt_thrshd1", "ecnt_thrshd2", "ecnt_thrshd3", "throttle_max_dies", "throttle_lv_high", "throttle_lv_mid",
           "throttle_HYST", "EQ_Step", "HSPDCapacity", "HSPDblkQnty", "FWblkQnty", "Read_Disturb", "EnSaveLog",
           "CapacitySectorHigh", "CapacitySectorLow", "EnIoPadTimingSettingProfile", "Set_Timingmode", "PureSLC",
           "PureTLC", "EnPLD", "EnPLP", "EnSkipPF", "EnSSC", "EnSmart05Enable", "EnSmartB1Enable", "EnSmartC7Enable",
           "EnSmartC4Enable", "EnSmartC3Enable", "EnVREFEnable", "EnSmartC7_Display", "EnSmartA9_Display",
           "EnSmart05_Display", "EnSmartC3_Display", "EnSmartC4_Display", "EnSmartDisplayRawDataEnable",
           "EnCustom_SMART", "EnSmart01Enable", "EnSmartC5Enable", "EnSmartA9Enable", "DisableSmartC2",
           "CusMaxThermal", "CusMinThermal", "CusCurThermal", "InternalThermal", "InternalMinThermal",
           "InternalMaxThermal", "InternalThermalScale", "DisableHIPM", "DisableDIPM", "ThermalSensorType",
           "ExThermalSensorType", "EnWriteProtect", "EnQuickErase", "EnOPAL", "EnAES", "EnDeviceSleep", "MPChannel",
           "MPBank"});
  for (int k = 0; k < 8; ++k) s.write(Numbered("MPFwBankSet%d", k));
  for (int c = 0; c < 4; ++c) s.write(Numbered("MPFwChannelSet%d", c));
  s.write({"RmpPartialTHR", "QBT_Qnty", "EnVD", "SWLThreshold", "SwitchEcThreshold", "cut_type", "LPS_Disable",
           "EnFactoryBad", "EnInheritFW", "EnEraseSearch", "EnInheritRDT", "EnInheritSORTING", "EnAutoInherit",
           "MPTPFormatMode", "FastBootTime", "NormalFactor", "EnRSABin", "Enter_PLD_time", "DCO", "PECycle",
           "ReadDisturbOpenBlock", "PageRaid", "EnIEEE", "KeyMode", "AESMode", "EnResetSmart", "EnSetSmart",
           "Smartbitmap"});
  for (const char* code : kSmartValueCodes) s.write(std::string("Smart_") + code + "_Value");
  s.write({"EnPartialGood", "EnPerformanceSet", "RemapThreshold", "VirtRemapThreshold", "EnCodeBank",
           "FWLaterBBThreshold", "ParityInfoPlaneNum", "PatchPlane", "EnSaveUncInfo", "PatchNandmem", "PerPlaneBad",
           "EnUnLockFW", "VN_LBBTh", "VN_PFTh", "VN_EFTh", "VN_ECCTh", "VN_FBBTh", "EnSwThrAuto", "PE", "EnKWString"});
  // The row for this key has no edition mark; the step alone is limited to the current edition.
  s.write("EnPldlockcpu", EditionOnly::Current);
}

// The five sorting thresholds and the two key sets that fill them, by bRDTSortMode.
struct ThresholdKey {
  // Name of the Rdt field that both keys fill. With two keys to one field, the gates on the rows
  // decide whose value and default it gets, for example 148 or 80 for wRdtMaxBadBlockPerDie.
  const char* member;
  const char* sortKey;
  int64_t sortDefault;
  const char* rdtKey;
  int64_t rdtDefault;
};
// In the reader's order.
const ThresholdKey kThresholds[5] = {
    {"wRdtMaxBadBlockPerPlane", "SortMaxBadBlockPerPlane", 40, "RdtMaxBadBlockPerPlane", 20},
    {"wRdtPgFailPerPlane", "SortPgFailPerPlane", 40, "RdtPgFailPerPlane", 20},
    {"wRdtEraseFailPerPlane", "SortEraseFailPerPlane", 40, "RdtEraseFailPerPlane", 20},
    {"wRdtMaxReadFailBlock", "SortMaxReadFailBlock", 40, "RdtMaxReadFailBlock", 20},
    {"wRdtMaxBadBlockPerDie", "SortMaxBadBlockPerDie", 148, "RdtMaxBadBlockPerDie", 80},
};
// The writer's order: per die, per plane, program fail, erase fail, read fail.
const int kThresholdWriteOrder[5] = {4, 0, 1, 2, 3};

// For plain integer keys whose text is also the name of the Rdt field, at element 0 and without
// hooks or conditions. The names are passed on as pointers, so they have to be literals or kept
// texts. A key that differs from its field, or needs a hook, gets its own call between two runs,
// which preserves the row order.
void IntRun(Adder& s, std::initializer_list<std::pair<const char*, int64_t>> keys) {
  for (const auto& [key, def] : keys) s.i(key, def, Rdt(key));
}

// Rows for [RDT], most of them into the Rdt record; the DRAM keys and the chip positions go to the
// Ini record instead.
void BuildRdt(Adder& s) {
  // The sort mode has to be settled before the threshold rows. RunSortingMode comes first because
  // its hook is named for deriving the mode from it, then bRDTSortMode may be read under its own
  // condition, and the gates of the next ten rows pick the key set by the mode.
  s.i("RunSortingMode", 0, Rdt("RunSortingMode")).Then(SortModeFromRunSortingMode);
  s.i("bRDTSortMode", 1, Rdt("bRDTSortMode")).ReadIf(RdtSortModeKeyRead);
  for (const ThresholdKey& t : kThresholds) s.i(t.sortKey, t.sortDefault, Rdt(t.member)).Gate(SortKeySetInUse);
  for (const ThresholdKey& t : kThresholds) s.i(t.rdtKey, t.rdtDefault, Rdt(t.member)).Gate(RdtKeySetInUse);
  s.i("RdtMaxFactoryBadBlockPerDie", 208, Rdt("RdtMaxFactoryBadBlockPerDie"));
  s.i("AllBadperDrive", 148, Rdt("wRDTBadperDrive"));
  s.i("ProgramBadperDrive", 148, Rdt("wProgramBadperDrive"));
  s.i("EraseBadperDrive", 148, Rdt("wEraseBadperDrive"));
  IntRun(s, {{"EnRDTTask", 1}, {"EnScanFactoryBad", 1}, {"LDPCTLCThreshold", 80}, {"LDPCSLCThreshold", 30},
             {"LDPCMLCThreshold", 35}, {"LDPCSLC_MThreshold", 18}, {"EnRDTSetRunTime", 0}, {"NANDTestTime", 0},
             {"EnEraseAll", 1}, {"EnNANDTest", 1}, {"NANDTestLoops", 2}, {"NANDSLCTestLoops", 1},
             {"DRAMTestTime", 0}});
  s.i("RDTStop", 1, Rdt("RDTStop")).Then(SataLinkItemFromRdtStop);
  IntRun(s, {{"LED_Feature", 183}, {"RunLightOn_10MilliSec", 100}, {"RunLightOff_10MilliSec", 100},
             {"PassLightOn_10MilliSec", 0}, {"PassLightOff_10MilliSec", 0}, {"FailLightOn_10MilliSec", 25},
             {"FailLightOff_10MilliSec", 25}, {"LED_AddLoopThFail_LightOn", 25}, {"LED_AddLoopThFail_LightOff", 200},
             {"LED_OnlyLoopThFail_LightOn", 400}, {"LED_OnlyLoopThFail_LightOff", 25}, {"LED_lastLoopCheck", 0},
             {"bPattern_Index4UI", 31}, {"Pattern_Feature", 165}});
  // Element 0 belongs to Test_Pattern_Value1, hence n - 1 below. The key doubles as the field
  // name, and the local string ends with each pass, so the field name is kept separately.
  const int64_t patterns[5] = {0xFFFF, 0xAA55, 0x55AA, 0x00FF, 0xFF00};
  for (int n = 1; n <= 5; ++n) {
    const std::string key = Numbered("Test_Pattern_Value%d", n);
    s.h(key, patterns[n - 1], Rdt(Keep(key)));
  }
  IntRun(s, {{"EnAutoGetNand", 0}, {"EnECCInfo", 1}, {"BBTh_Bytool", 0}, {"FastRDTSort", 0}, {"ShowNandStatus", 0},
             {"tProgThreshold", 200}});
  // The limit of 10 equals the number of TproBlock keys that follow; raising it calls for more
  // rows, more write steps and a longer TproBlock field.
  s.i("ChecktproCount", 0, Rdt("ChecktproCount")).Then(ChecktproCountAtMost10);
  // TproBlock1 .. TproBlock10, defaults 10 .. 19.
  for (uint16_t n = 1; n <= 10; ++n) s.i(Numbered("TproBlock%d", n), n + 9, Rdt("TproBlock", n - 1));
  IntRun(s, {{"TLCtProgThreshold", 200}, {"EntProgTh", 0}, {"EnPagetProgTh", 0}, {"TLCtProgThAssigmPage", 4000},
             {"TLCtProgPageStart", 0}, {"TLCtProgPageEnd", 10}});
  s.i("TLCShiftReadCnt", 0, Rdt("bTLCShiftReadCnt"));
  s.i("SLCShiftReadCnt", 0, Rdt("bSLCShiftReadCnt"));
  IntRun(s, {{"Retrytype", 0}, {"RetryTableIndex", 0}, {"Block_RW", 0}, {"EnDummyRead", 0}, {"EnRefineLDPCTh", 0},
             {"SetRefineLDPCTh", 80}, {"EnSaveLocation", 0}});
  // The text limit leaves room for 33 two-digit values: 33 * 2 digits + 32 commas = 98 characters
  // and a terminator, within 100 bytes.
  s.list("DieLocation", KeyKind::HexList, "99", 100, 33, Rdt("DieLocation"));
  IntRun(s, {{"ucEnReadIDOnly", 0}, {"EnCheckID", 1}, {"RDTSearchRange", 10}, {"DumpRAWFile", 0},
             {"RDTOffLineMode", 0}});
  // DRAMPatin00 .. DRAMPatin19: the DRAM pattern file names.
  for (int n = 0; n < 20; ++n)
    s.text(Numbered("DRAMPatin%02d", n), "", Ini(Keep(Numbered("ucDRAMPatin%02d", n))));
  s.text("DRAMPatinRoot", "", Ini("ucDRAMPatinRoot"));
  // The limit of 20 matches the DRAMPatin00 to DRAMPatin19 rows above.
  s.i("MaxDRAMPatinFiles", 5, Ini("ucMaxDRAMPatinFiles")).Then(ClampPatinFilesTo20);
  s.i("DRAMMinuteValue", 1, Ini("ulDRAMMinuteVal"));
  s.i("DRAMCircleValue", 1, Ini("ucDRAMCircleVal"));
  // Pos_Ch0Ce0 .. Pos_Ch3Ce7: where each chip sits on the board, channel by channel.
  for (int c = 0; c < 4; ++c) {
    const char* field = Keep(Numbered("abCh%dPosOfPCB", c));
    for (uint16_t e = 0; e < 8; ++e) {
      char key[16];
      std::snprintf(key, sizeof key, "Pos_Ch%dCe%d", c, e);
      // The slot width of 10 has to be stated, since a text row with width 0 would take the size
      // of the whole field. The field name is kept once per channel and shared by its eight rows.
      s.text(key, "", Ini(field, e, 10));
    }
  }
  IntRun(s, {{"RdtMaxHighPageFailBlock", 1}, {"EccOverStop", 0}, {"ZeroBitThreshold", 0}, {"PassLED", 0}});
  s.text("RdtLogPath", "", Rdt("RdtLogPath"));
  IntRun(s, {{"FailQuitTest", 0}, {"WaitTime", 20}, {"EnLTSTask", 0}, {"EnReRDTTask", 0}, {"FailLEDMode", 1},
             {"ScreenOrder", 1}, {"RdtScanBlock", 0}, {"SetECCOverPass", 0}});
  // The range in the hook's name matches the four pairs below, Frag0 to Frag3; a higher count
  // would need more rows.
  s.i("FragPageCount", 1, Rdt("FragPageCount")).Then(FragPageCountOneToFour);
  for (int f = 0; f < 4; ++f) {
    s.i(Numbered("Frag%dPageNoStart", f), 0, Rdt(Keep(Numbered("Frag%dPageNoStart", f))));
    s.i(Numbered("Frag%dPageNoStop", f), 0, Rdt(Keep(Numbered("Frag%dPageNoStop", f))));
  }
  // A second row for the same field, read from [Sorting] instead of [RDT]. It stands after the
  // [RDT] row, so in row order it is the later source.
  s.In("Sorting", s.text("RdtLogPath", "", Rdt("RdtLogPath")));
  IntRun(s, {{"bLED_OP", 1}, {"wSpecialTestCase", 0}, {"ReadLoop", 1}, {"SLCReadLoop", 1}, {"SkipEraseStatus", 0},
             {"SkipProgStatus", 0}, {"EnNandIndex", 0}, {"ErrorBit_TH", 100}, {"DirSkipSN", 0},
             {"SLC_CustomPageLevel", 0}, {"TLC_CustomPageLevel", 0}, {"CustomFullBlockUStar", 0},
             {"CustomFullBlockUEnd", 0}, {"EnPECycle", 0}, {"PEBlockUStart", 100}, {"PEBlockUEnd", 100},
             {"EnFastBlockCheck", 0}, {"FastBlockCheckLoop", 0}, {"FastBlock_CSBits", 0}, {"FBB_Level", 0},
             {"PowerThrottle", 4}, {"CheckRDTCode", 1}, {"EnSuperDie", 0}, {"MarkCacheFailDie", 0},
             {"BlockUnitStageWR", 0}, {"StepTestCheck", 0}, {"N18ReclaimCheck", 0}, {"FRetryindERetry", 0},
             {"DelaySectoRun", 0}, {"RecordLastLoop", 0}, {"RecordMinErrBit", 0}, {"EnableUartLog", 0},
             {"BadBlockOverstop", 0}, {"SkipCheckFlashID", 0}, {"EnableCache", 0}, {"SortCapacity", 32},
             {"SortFullCapacity", 32}, {"Capacity_SortMaxBadBlockPerPlane", 40}, {"Capacity_SortPgFailPerPlane", 40},
             {"Capacity_SortEraseFailPerPlane", 40}, {"Capacity_SortMaxReadFailBlock", 40},
             {"Capacity_SortMaxBadBlockPerDie", 148}, {"FullCapacity_SortMaxBadBlockPerPlane", 40},
             {"FullCapacity_SortPgFailPerPlane", 40}, {"FullCapacity_SortEraseFailPerPlane", 40},
             {"FullCapacity_SortMaxReadFailBlock", 40}, {"FullCapacity_SortMaxBadBlockPerDie", 148},
             {"GDPGetResult", 0}, {"Advance_TH", 0}, {"Advance_PF", 0}, {"Advance_ES", 0}, {"Advance_ECC", 0},
             {"Advance_BBP", 0}, {"Advance_BBD", 0}, {"Advance_BBDr", 0}, {"Advance_Thremal", 0},
             {"InheritFailResult", 0}, {"AdjustBBThreshold", 0}, {"ResultFilter", 0}, {"AutoSorting", 0},
             {"RDT_Bin", 0}});
  for (int n = 1; n <= 5; ++n) {
    const std::string key = Numbered("Level%d_Bin", n);
    s.i(key, 0, Rdt(Keep(key)));
  }
  for (int n = 1; n <= 10; ++n) {
    const std::string key = Numbered("Level%d_Value", n);
    // The reference is used before the next row is added. Level1_Value to Level5_Value belong to
    // both editions, Level6_Value to Level10_Value to the current one.
    KeyRow& row = s.i(key, 0, Rdt(Keep(key)));
    if (n > 5) row.CurrentOnly();
  }
  s.i("MaxPlane", 0, Rdt("MaxPlane")).CurrentOnly();
  s.i("BinClassBy", 0, Rdt("BinClassBy")).CurrentOnly();
  for (int n = 1; n <= 10; ++n) {
    const std::string key = Numbered("Bin%dClassType", n);
    s.i(key, 0, Rdt(Keep(key))).CurrentOnly();
  }
  for (const char* key : {"InheritBB", "EraseAllCheckBad", "EnSaveDiskResult"}) s.i(key, 0, Rdt(key)).CurrentOnly();

  // With the order 4, 0, 1, 2, 3 the steps begin with SortMaxBadBlockPerDie, followed by the
  // bad-block limit per plane. Both key sets get their steps, sort keys first, although a gate
  // stands on each row.
  for (int t : kThresholdWriteOrder) s.write(kThresholds[t].sortKey);
  for (int t : kThresholdWriteOrder) s.write(kThresholds[t].rdtKey);
  s.write({"AllBadperDrive", "ProgramBadperDrive", "EraseBadperDrive", "EnScanFactoryBad", "LDPCTLCThreshold",
           "LDPCSLCThreshold", "LDPCMLCThreshold", "LDPCSLC_MThreshold", "EnEraseAll", "EnNANDTest", "NANDTestLoops",
           "NANDSLCTestLoops", "LED_Feature", "RunLightOn_10MilliSec", "RunLightOff_10MilliSec",
           "PassLightOn_10MilliSec", "PassLightOff_10MilliSec", "FailLightOn_10MilliSec", "FailLightOff_10MilliSec",
           "RunSortingMode", "EnECCInfo", "wSpecialTestCase", "FastRDTSort", "bLED_OP", "ReadLoop", "SLCReadLoop",
           "SkipEraseStatus", "SkipProgStatus", "ShowNandStatus", "tProgThreshold", "ChecktproCount"});
  for (int n = 1; n <= 10; ++n) s.write(Numbered("TproBlock%d", n));
  s.write({"TLCtProgThreshold", "EntProgTh", "EnPagetProgTh", "TLCtProgThAssigmPage", "TLCtProgPageStart",
           "TLCtProgPageEnd", "TLCShiftReadCnt", "SLCShiftReadCnt", "Retrytype", "RetryTableIndex", "Block_RW",
           "EnDummyRead", "EnRefineLDPCTh", "SetRefineLDPCTh", "RDTSearchRange", "ErrorBit_TH",
           "SLC_CustomPageLevel", "TLC_CustomPageLevel", "CustomFullBlockUStar", "CustomFullBlockUEnd", "EnPECycle",
           "PEBlockUStart", "PEBlockUEnd", "EnFastBlockCheck", "FastBlockCheckLoop", "FastBlock_CSBits", "FBB_Level",
           "PowerThrottle", "CheckRDTCode", "MarkCacheFailDie", "BlockUnitStageWR", "StepTestCheck",
           "N18ReclaimCheck", "FRetryindERetry", "DelaySectoRun", "RecordLastLoop", "RecordMinErrBit",
           "EnableUartLog", "BadBlockOverstop", "SkipCheckFlashID", "GDPGetResult", "RDTStop", "Advance_TH",
           "Advance_PF", "Advance_ES", "Advance_ECC", "Advance_BBP", "Advance_BBD", "Advance_BBDr",
           "Advance_Thremal", "AdjustBBThreshold", "ResultFilter", "AutoSorting", "RDT_Bin"});
  for (int n = 1; n <= 5; ++n) s.write(Numbered("Level%d_Bin", n));
  // All ten get a step without an edition; the limit on 6 to 10 is marked on the rows.
  for (int n = 1; n <= 10; ++n) s.write(Numbered("Level%d_Value", n));
  s.write({"MaxPlane", "BinClassBy"});
  for (int n = 1; n <= 10; ++n) s.write(Numbered("Bin%dClassType", n));
  s.write({"InheritBB", "EraseAllCheckBad", "EnSaveDiskResult"});
}

// Rows for [RDSetting]. The function adds no write steps, so its table's writeOrder stays empty.
// To give a key here a step, add a write call; the order of such calls becomes the order of the
// steps.
void BuildRdSetting(Adder& s) {
  s.h("MptCusFunBitMap", 0, Ini("wMptCusFunBitMap")).CurrentOnly();
  s.i("IsAutoDetect", 0, Sw("IsAutoDetect"));
  s.i("DumpDebugFile", 0, Sw("DumpDebugFile"));
  s.i("DumpPftFile", 0, Sw("DumpPftFile"));
  s.i("EnBKDMode", 0, Ini("EnBKDMode"));
  s.i("EnBinEraseBuild", 0, Ini("EnBinEraseBuild"));
  s.i("EnLoadDefectFromFile", 0, Ini("EnLoadDefectFromFile"));
  s.i("CheckInherit", 0, Ini("EnCheckInherit"));
  s.i("EnThermalLog", 0, Ini("EnThermalLog"));
  s.i("Enassign_CB", 0, Ini("Enassign_CB"));
  s.i("EnAutoGet_CBTh", 1, Ini("EnAutoGet_CBTh"));
  s.i("En_FWUI", 0, Ini("En_FWUI"));
  s.i("FunBitMap", 0, Ini("bFunBitMap")).Then(FunBitMapKeeps0x40);
  s.i("forceNANDtype", 0, Ini("bforceNANDtype"));
  s.i("En_CodeCompare", 0, Ini("En_CodeCompare"));
  s.i("PerPlaneBad", 0, Ini("wCreatePerPlanBad"));
  s.h("DisableMptLog", 0x1E, Ini("wDisableMptLog"));
  s.h("MptFunBitMap", 0, Ini("wMptFunBitMap"));
  s.i("delaySec", 5000, Ini("wdelaySec"));
  s.i("delayDieCondition", 12, Ini("bdelayDieCondition"));
  s.i("EnWriteDummyBin", 0, Ini("bEnWriteDummyBin"));
  s.i("SetIF", 0, Ini("bSetIF"));
  s.i("RSAtype", 0, Ini("rsa_type"));
  s.i("IsIntelBOKB", 0, Ini("bIsSSV4"));
  s.i("ThrottleTHRD", 0, Ini("bThrottleTHRD"));
  s.i("ThrottleDiv", 0, Ini("bThrottleDiv"));
  s.i("InheritIdentify", 0, Ini("bInheritIdentify"));
  s.i("EraseDelaySec", 20, Ini("werasedelaySec"));
  s.i("EnCheckefuse", 1, Sw("EnCheckefuse"));
  // The default differs by edition: 0 in the current one and 1 in the earlier one.
  s.i("EnKeepFWDPD", 0, Ini("bEnKeepFWDPD")).EarlierDefault(1);
  s.i("CheckCBLoop", 0, Ini("bCheckCBLoop"));
  s.i("EnRecoveryMode", 0, Ini("bEnRecovery"));
  s.i("SCSICMDTOValue", 10, Ini("SCSICMDTOValue"));
  s.i("CheckCH0CE0", 0, Ini("bCheckCH0CE0"));
  s.i("AutoTestMode", 0, Ini("EnAutoTestMode"));
  s.i("InitTMCOnfi4", 0, Ini("EnInitTMCOnfi4"));
  s.i("DumpDBG", 0, Sw("DumpDBG"));
  s.i("WordLinePage", 127, Ini("bWordLinePage"));
  s.i("ForceDisableDummyBin", 0, Ini("bForceDisableDummyBin"));
  s.i("EnBinClass", 1, Ini("bEnBinClass")).CurrentOnly();
  // Thirty-two tokens of four characters and 31 commas make 159 characters, which with a
  // terminator use up the 160-byte read size exactly. A longer token or one more element needs a
  // larger size in the call below.
  std::string dieMap;
  for (int n = 0; n < 32; ++n) dieMap += n ? ",0x03" : "0x03";
  s.list("DieMapLocation", KeyKind::List, dieMap, 160, 32, Ini("bDieMapLocation"));
}

// Picks the builder for table.section, which has to be set already. A value without a case leaves
// rows and steps empty.
void Build(SectionTable& table) {
  Adder adder(table);
  switch (table.section) {
    case Section::Setting: BuildSetting(adder); break;
    case Section::TestItems: BuildTestItems(adder); break;
    case Section::DeviceSetting: BuildDeviceSetting(adder); break;
    case Section::FlashSetting: BuildFlashSetting(adder); break;
    case Section::FwSetting: BuildFwSetting(adder); break;
    case Section::RDT: BuildRdt(adder); break;
    case Section::RDSetting: BuildRdSetting(adder); break;
  }
}

}  // namespace

// The first call builds all the tables inside the initialiser of a static, which C++ runs once
// even when threads arrive together; later calls just index. Because the section's number is the
// index, kAllSections has to list the sections in the order of their enumerator values, starting
// at 0. The returned table is const and lives to the end of the program, so pointers into it can
// be kept.
const SectionTable& KeyTable(Section section) {
  static const std::vector<SectionTable> tables = [] {
    std::vector<SectionTable> all;
    for (Section s : kAllSections) {
      SectionTable table;
      table.section = s;
      Build(table);
      all.push_back(std::move(table));
    }
    return all;
  }();
  return tables[static_cast<size_t>(section)];
}

}  // namespace settings
