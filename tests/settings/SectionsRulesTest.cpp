// The rules of the section readers that are more than a store: clamps,
// forced and derived values, gates, overrides of other sections, lists.
#include <functional>
#include <string>

#include "SectionsTestFixture.h"
#include "settings/SerialCounters.h"
#include "settings/SectionFields.h"

namespace {

// One row of a table-driven load test: the INI text to load and a check to run on the global
// records afterwards. An empty text stands for a file with no keys, so its check sees the
// defaults.
struct RuleCase {
  // GoogleTest takes this as the last part of the test's name, so it may hold letters, digits and
  // underscores and must be unique within its table.
  const char* name;
  const char* file;
  // Runs after the load, so the lambda reads the records at that moment and needs no captures.
  std::function<void()> check;
};

// Joins the shared fixture with a RuleCase parameter. Both the rules table and the lists table
// below are instantiated on this class, so a change to its test body affects both.
class SectionsRuleTest : public SectionsTest, public ::testing::WithParamInterface<RuleCase> {};

// The load comes first because the checks read global state rather than a returned object. The
// checks use EXPECT, so one wrong field does not hide the others in the same row.
TEST_P(SectionsRuleTest, LoadGivesTheRuledValue) {
  Load(GetParam().file);
  GetParam().check();
}

// Stops at the terminator or at the field's size, whichever comes first, so a field filled to its
// last byte is not read past its end.
std::string Text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }
// A macro because sizeof must see the array itself. Passed a pointer, it would give the pointer's
// size and cut the text at the wrong place.
#define TEXT(f) Text(f, sizeof f)

// TimeOut is given in minutes and held times 60000, so 3 becomes 180000. The two large values sit
// on the 32-bit edge: 71582 * 60000 = 4294920000 still fits, while 71583 * 60000 = 4294980000 does
// not and falls back to the default of 12000000, as -1 does. Zero is a case of its own and gives
// five minutes, not the default.
const RuleCase kClampsAndForcedValues[] = {
    {"TimeOutMinutes", "[Setting]\nTimeOut=3\n", [] { EXPECT_EQ(Val(AP_INIState.TimeOut), 180000u); }},
    {"TimeOutZeroIsFiveMinutes", "[Setting]\nTimeOut=0\n", [] { EXPECT_EQ(Val(AP_INIState.TimeOut), 300000u); }},
    {"TimeOutDefault", "", [] { EXPECT_EQ(Val(AP_INIState.TimeOut), 12000000u); }},
    {"TimeOutLargestThatFits", "[Setting]\nTimeOut=71582\n", [] { EXPECT_EQ(Val(AP_INIState.TimeOut), 71582u * 60000); }},
    {"TimeOutTooLargeIsTheDefault", "[Setting]\nTimeOut=71583\n", [] { EXPECT_EQ(Val(AP_INIState.TimeOut), 12000000u); }},
    {"TimeOutNegativeIsTheDefault", "[Setting]\nTimeOut=-1\n", [] { EXPECT_EQ(Val(AP_INIState.TimeOut), 12000000u); }},
    {"KeepSmartInfoHasNoEffect", "[Setting]\nEnKeepSmartInfo=1\n", [] { EXPECT_EQ(Val(AP_INIState.enKeepSmartInfo), 0); }},
    {"ListStylePanelAlwaysOn", "[Setting]\nEnListStylePanel=0\n", [] { EXPECT_EQ(Val(AP_INIState.EnListStylePanel), 1); }},
    {"PPIDEnablesWritePPID", "[Setting]\nEnPPID=1\n",
     [] {
       // One key sets two fields: EnPPID also turns on test item 17, although the file has no
       // [TestItems] section.
       EXPECT_EQ(Val(AP_INIState.EnPPID), 1);
       EXPECT_EQ(Val(AP_INIState.enTestItemIndex[17]), 1);
     }},
    {"NumbersKeepTheLowBitsOfTheirField",
     "[Setting]\nConnectDevNum=300\nDelay=70000\nEnBarCode=-1\nDQSIORange=258\n\n[TestItems]\nCacheTestBLK=40000\n",
     [] {
       // Values too large for a field are cut, not clamped: 300 - 256 = 44, 70000 - 65536 = 4464,
       // 258 - 256 = 2, and -1 leaves all eight bits set, 255. 40000 fits in sixteen bits and
       // comes through whole.
       EXPECT_EQ(Val(AP_INIState.ConnectDevNum), 44);
       EXPECT_EQ(Val(AP_INIState.wDelay), 4464);
       EXPECT_EQ(Val(AP_INIState.EnBarCode), 255);
       EXPECT_EQ(Val(AP_INIState.bDQSIORange), 2);
       EXPECT_EQ(Val(AP_INIState.dwNandSweepBLK), 40000);
     }},
    {"DQSIORangeMinusOneIsAllOnes", "[Setting]\nDQSIORange=-1\n", [] { EXPECT_EQ(Val(AP_INIState.bDQSIORange), 255); }},
    {"PackageIDDefaultFillsAllEightBytes", "",
     [] { EXPECT_EQ(std::string(AP_INIState.PackageID, 8), "TZPK_001"); }},
    {"PackageIDFromFileKeepsSeven", "[Setting]\nPackageID=ABCDEFGH\n",
     [] { EXPECT_EQ(std::string(AP_INIState.PackageID, 8), std::string("ABCDEFG\0", 8)); }},
    {"SwitchBytesOutsideTheRecord", "[Setting]\nEnNoCheckBridge=1\n",
     [] {
       // These switches are read with load() and are not members of AP_INIState. The file names
       // just the first of them, so 2 and 1 are what the other two get without a key.
       EXPECT_EQ(bNoCheckBridge.load(), 1);
       EXPECT_EQ(bSataBusMode.load(), 2);
       EXPECT_EQ(EnCheckefuse.load(), 1);
     }},
    {"SnLengthValueAbove20", "[TestItems]\nCheckSnLengthValue=25\n",
     [] { EXPECT_EQ(Val(AP_INIState.CheckSnLengthValue), 20); }},
    {"SnLengthValueLowByteAbove20", "[TestItems]\nCheckSnLengthValue=300\n",
     [] { EXPECT_EQ(Val(AP_INIState.CheckSnLengthValue), 20); }},
    {"SnLengthValueLowByte20", "[TestItems]\nCheckSnLengthValue=276\n",
     [] { EXPECT_EQ(Val(AP_INIState.CheckSnLengthValue), 20); }},
    {"ClearSmartNeedsSmartCheck", "[TestItems]\nEnClearSMART=1\nEnSMARTCheck=0\n",
     [] { EXPECT_EQ(Val(AP_INIState.enTestItemIndex[42]), 0); }},
    {"ClearSmartWithSmartCheck", "[TestItems]\nEnClearSMART=1\nEnSMARTCheck=1\n",
     [] { EXPECT_EQ(Val(AP_INIState.enTestItemIndex[42]), 1); }},
    {"HexKeysWithoutTheirPrefixReadAsZero",
     "[TestItems]\nTproAssignBLK=1234\nCheckPowerBLK=0X10\nCheckPowerEndBLK=0x0010\n",
     [] {
       // The prefix must be a lower-case 0x. 1234 and 0X10 both give 0 instead of being read as
       // decimal or hexadecimal, and 0x0010 gives 16.
       EXPECT_EQ(Val(AP_INIState.wAssignBLK), 0u);
       EXPECT_EQ(Val(AP_INIState.wCP_AssignBLK), 0);
       EXPECT_EQ(Val(AP_INIState.wCP_AssignEndBLK), 16);
     }},
    {"HexKeyEmptyReadsAsZero", "[TestItems]\nTproAssignBLK=\n", [] { EXPECT_EQ(Val(AP_INIState.wAssignBLK), 0u); }},
    {"DecimalPast32BitsKeepsItsLow32Bits", "[Setting]\nEnBarCode=4294967295\n\n[TestItems]\nCacheTestLoop=4294967297\n",
     [] {
       // 4294967295 has all of its low 32 bits set, so a byte field gets 255. 4294967297 is 2^32 +
       // 1, so 1 is left. Neither is limited to the largest value that fits.
       EXPECT_EQ(Val(AP_INIState.EnBarCode), 255);
       EXPECT_EQ(Val(AP_INIState.dwNandSweepLoop), 1u);
     }},
    {"SerialZeroedWhenNotDecimal", "[DeviceSetting]\nSerialNum=12A45\nSNDecimal=1\nSNLength=5\n",
     [] { EXPECT_EQ(TEXT(AP_INIState.SerialNum), "00000"); }},
    {"SerialKeptWhenHexadecimal", "[DeviceSetting]\nSerialNum=12A45\nSNDecimal=0\n",
     [] { EXPECT_EQ(TEXT(AP_INIState.SerialNum), "12A45"); }},
    {"UidZeroedWhenNotDecimal", "[DeviceSetting]\nUID=00000000F\nUIDDecimal=1\n",
     [] { EXPECT_EQ(TEXT(AP_INIState.UID), "000000000"); }},
    {"DramOnboardAndUnbalanceForced", "[DeviceSetting]\nDramOnBoard=0\nEnUnbalance=0\n",
     [] {
       // Both zeros in the file are overruled, so a file cannot switch these two off. bDieRemap is
       // checked beside them to show that the forcing does not spread to it.
       EXPECT_EQ(Val(AP_INIState.bDramOnboard), 1);
       EXPECT_EQ(Val(AP_INIState.bUnbalance), 1);
       EXPECT_EQ(Val(AP_INIState.bDieRemap), 0);
     }},
    {"EmptyTextIsNotTheDefault", "[DeviceSetting]\nExtParaFile=\n", [] { EXPECT_EQ(TEXT(AP_INIState.ExtParaFile), ""); }},
    {"IdentifyTableNeedsItsOption", "[DeviceSetting]\nIdentiyData217=Z0001\n",
     [] { EXPECT_EQ(TEXT(AP_DevSet.IdentifyData[217]), ""); }},
    {"IdentifyTableWithItsOption", "[Setting]\nEnCustomizeIdentify=1\n\n[DeviceSetting]\nIdentiyData217=Z0001\n",
     [] {
       // The option sits in [Setting] and the table in [DeviceSetting], so the gate works across
       // sections. Entries the file leaves out become XXXXX once the option is on; without the
       // option even a given entry stays empty, as the case before shows.
       EXPECT_EQ(TEXT(AP_DevSet.IdentifyData[217]), "Z0001");
       EXPECT_EQ(TEXT(AP_DevSet.IdentifyData[0]), "XXXXX");
       uint16_t word = 0;
       // Z0001 yields the word 1, whereas the XXXXX of entry 0 is reported as no replacement. The
       // return value must be checked before the word is used.
       EXPECT_TRUE(IdentifyWordReplacement(AP_DevSet, 217, word));
       EXPECT_EQ(word, 1);
       EXPECT_FALSE(IdentifyWordReplacement(AP_DevSet, 0, word));
     }},
    {"ChangeIdNeedsItsOption", "[FlashSetting]\nChangeIDList=1\n", [] { EXPECT_EQ(Val(AP_INIState.bChangeSD_ID), 0); }},
    {"LunMasksKeepTheirLow32Bits", "[FlashSetting]\nLunSetC0=4294967295\nLunSetC1=4294967296\nLunSetC2=-5\n",
     [] {
       // 4294967295 keeps all 32 bits and 4294967296, which is 2^32, leaves 0. A negative number
       // does not wrap here: -5 gives 0, unlike the -1 of the byte and sixteen-bit keys above.
       EXPECT_EQ(Val(AP_INIState.LunMapSet[0]), 0xFFFFFFFFu);
       EXPECT_EQ(Val(AP_INIState.LunMapSet[1]), 0u);
       EXPECT_EQ(Val(AP_INIState.LunMapSet[2]), 0u);
     }},
    {"IdemaCapacityGivesBothFloats", "[FwSetting]\nIDEMACapacity=57\n",
     [] {
       // The key counts tenths, so 57 becomes 5.7, and the one key feeds both floats. The
       // comparison allows for rounding because 5.7 has no exact binary form.
       EXPECT_FLOAT_EQ(Val(AP_INIState.fIDEMACapacity), 5.7f);
       EXPECT_FLOAT_EQ(Val(AP_INIState.fDieCapacity), 5.7f);
     }},
    {"FwSettingDefaults", "",
     [] {
       // With no file text these numbers can only come from the defaults, so changing a default
       // means changing it here too. 0xFFFF is also what an explicit IdleFlushTime=-1 gives, so
       // the field alone cannot tell the two apart.
       EXPECT_EQ(Val(AP_INIState.IdleFlushTime), 0xFFFF);
       EXPECT_EQ(AP_FwSet.wIdleHandleTime, 30);
       EXPECT_EQ(AP_FwSet.bCustomerID, 1);
       EXPECT_EQ(Val(AP_INIState.dwG1_Amplitude), 0x536006u);
       EXPECT_EQ(Val(AP_INIState.dwReadDisturbOpenBlock), 8192u);
       EXPECT_EQ(Val(AP_INIState.enWWN), 1);
       EXPECT_EQ(Val(AP_INIState.bCwFormat[0]), 3);
       EXPECT_EQ(Val(AP_INIState.bCwFormat[3]), 1);
     }},
    {"PartialRemapPolicyFollowsPartialGood", "[FwSetting]\nEnPartialGood=1\nPartialRemapPolicy=0\n",
     [] { EXPECT_EQ(Val(AP_INIState.bPartialRemapPolicy), 2); }},
    {"PartialRemapPolicyWithoutPartialGood", "[FwSetting]\nEnPartialGood=0\nPartialRemapPolicy=2\n",
     [] { EXPECT_EQ(Val(AP_INIState.bPartialRemapPolicy), 0); }},
    {"IdleHandleTimeAtLeast5", "[FwSetting]\nIdleHandleTime=4\n", [] { EXPECT_EQ(AP_FwSet.wIdleHandleTime, 5); }},
    {"IdleHandleTimeMinusOneStays", "[FwSetting]\nIdleHandleTime=-1\n",
     [] { EXPECT_EQ(AP_FwSet.wIdleHandleTime, 65535); }},
    {"IdleFlushTimeMinusOneIsAllOnes", "[FwSetting]\nIdleFlushTime=-1\n",
     [] { EXPECT_EQ(Val(AP_INIState.IdleFlushTime), 0xFFFF); }},
    {"IdleHandleTimeLargest", "[FwSetting]\nIdleHandleTime=65535\n",
     [] { EXPECT_EQ(AP_FwSet.wIdleHandleTime, 65535); }},
    {"KeepPFormatSelectsOneSource",
     "[Setting]\nEnKeepPFormatSetting=3\n\n[FwSetting]\nEnFactoryBad=1\nEnInheritFW=1\nEnAutoInherit=1\n",
     [] {
       // The value 3 in [Setting] picks this one source and overrules the three keys that
       // [FwSetting] switches on. The file never names the chosen source itself.
       EXPECT_EQ(Val(AP_INIState.enEraseReBuildBad), 1);
       // The other five sources are added up so that a single comparison with 0 covers them;
       // whichever one is left on makes the sum nonzero.
       EXPECT_EQ(Val(AP_INIState.enEarlyBad) + AP_INIState.enLaterToEarly + AP_INIState.enInheritRDT +
                     AP_INIState.enInheritSORTING + AP_INIState.enAutoInherit,
                 0);
     }},
    {"KeepPFormatAbove6ClearsAll", "[Setting]\nEnKeepPFormatSetting=7\n\n[FwSetting]\nEnInheritFW=1\n",
     [] { EXPECT_EQ(Val(AP_INIState.enLaterToEarly), 0); }},
    {"KeepPFormatOffLeavesTheKeys", "[FwSetting]\nEnFactoryBad=1\n",
     [] {
       // Without EnKeepPFormatSetting the source keys stand, and more than one may be on.
       // enLaterToEarly is 1 here although the file gives no line for it.
       EXPECT_EQ(Val(AP_INIState.enEarlyBad), 1);
       EXPECT_EQ(Val(AP_INIState.enLaterToEarly), 1);
     }},
    {"WwnOffReadsOuiAndUidHere", "[DeviceSetting]\nOUI=ABCDEF\nUID=123456789\n\n[FwSetting]\nEnWWN=0\n",
     [] {
       // With EnWWN=0 both texts are taken from [FwSetting]. That section does not give them, so
       // their zero defaults replace the values already read from [DeviceSetting].
       EXPECT_EQ(TEXT(AP_INIState.OUI), "000000");
       EXPECT_EQ(TEXT(AP_INIState.UID), "000000000");
     }},
    {"WwnOnIgnoresOuiHere", "[DeviceSetting]\nOUI=ABCDEF\n\n[FwSetting]\nEnWWN=1\nOUI=111111\n",
     [] { EXPECT_EQ(TEXT(AP_INIState.OUI), "ABCDEF"); }},
    {"ReadDisturbKeysKeepTheirOwnValues", "[FwSetting]\nRead_Disturb_pc=0x700\nRead_Disturb=5\n",
     [] {
       // The longer key comes first in the file, so a reader that matched only the beginning of a
       // line would give Read_Disturb the value 0x700 instead of 5.
       EXPECT_EQ(Val(AP_INIState.dwRead_Disturb), 5u);
       EXPECT_EQ(Val(AP_INIState.dwRead_Disturb_pc), 0x700u);
     }},
    {"PEDecidesOverPECycle", "[FwSetting]\nPE=2000\nPECycle=3000\n",
     [] { EXPECT_EQ(Val(AP_INIState.wPECycleValue), 2000); }},
    {"SortingMode6UsesSortKeysAndMode3", "[RDT]\nRunSortingMode=6\nbRDTSortMode=2\nSortMaxBadBlockPerDie=99\n",
     [] {
       // Mode 6 fixes the sort mode at 3 whatever bRDTSortMode says, and fills the shared
       // threshold fields from the Sort keys: 99 from the file, and 40 as that key set's default
       // for planes.
       EXPECT_EQ(AP_RDT_Param.bRDTSortMode, 3);
       EXPECT_EQ(AP_RDT_Param.wRdtMaxBadBlockPerDie, 99);
       EXPECT_EQ(AP_RDT_Param.wRdtMaxBadBlockPerPlane, 40);
     }},
    {"SortingMode5ReadsTheModeKey", "[RDT]\nRunSortingMode=5\nbRDTSortMode=2\nSortMaxBadBlockPerDie=99\n",
     [] {
       // Mode 5 takes bRDTSortMode from the file, and its value 2 selects the Rdt keys. The Sort
       // key with 99 is therefore ignored and the same two fields get the Rdt defaults, 80 and 20.
       EXPECT_EQ(AP_RDT_Param.bRDTSortMode, 2);
       EXPECT_EQ(AP_RDT_Param.wRdtMaxBadBlockPerDie, 80);
       EXPECT_EQ(AP_RDT_Param.wRdtMaxBadBlockPerPlane, 20);
     }},
    {"SortingModeKeyZeroReadsNoThresholds", "[RDT]\nRunSortingMode=5\nbRDTSortMode=0\n",
     [] { EXPECT_EQ(AP_RDT_Param.wRdtMaxBadBlockPerDie, 0); }},
    {"SataLinkItemFromRdtStop", "[TestItems]\nEnCheckRDTFW=1\n\n[RDT]\nRunSortingMode=3\nRDTStop=0\n",
     [] {
       // Items 14 and 15 exclude each other here. With RDTStop=0 the [RDT] section switches item
       // 14 on and takes back item 15, which EnCheckRDTFW=1 in [TestItems] had asked for.
       EXPECT_EQ(Val(AP_INIState.enTestItemIndex[14]), 1);
       EXPECT_EQ(Val(AP_INIState.enTestItemIndex[15]), 0);
     }},
    {"RdtStopKeepsCheckRdtFw", "[TestItems]\nEnCheckRDTFW=1\n\n[RDT]\nRunSortingMode=3\nRDTStop=1\n",
     [] {
       // The same file with RDTStop=1 turns the pair round, so item 15 stays as [TestItems] set
       // it.
       EXPECT_EQ(Val(AP_INIState.enTestItemIndex[14]), 0);
       EXPECT_EQ(Val(AP_INIState.enTestItemIndex[15]), 1);
     }},
    {"PatinFilesAtMost20", "[RDT]\nMaxDRAMPatinFiles=25\n", [] { EXPECT_EQ(Val(AP_INIState.ucMaxDRAMPatinFiles), 20); }},
    {"PatinFilesMinusOneIs20", "[RDT]\nMaxDRAMPatinFiles=-1\n", [] { EXPECT_EQ(Val(AP_INIState.ucMaxDRAMPatinFiles), 20); }},
    {"TproBlockMinusOneIsTheSkippedEntry", "[RDT]\nTproBlock1=-1\nTproBlock2=65535\n",
     [] {
       // Key numbers start at 1 and array positions at 0, so TproBlock1 fills entry 0. In sixteen
       // bits -1 and 65535 are the same pattern, so either spelling gives the same entry.
       EXPECT_EQ(AP_RDT_Param.TproBlock[0], 0xFFFF);
       EXPECT_EQ(AP_RDT_Param.TproBlock[1], 0xFFFF);
     }},
    {"PatinFilesZeroStays", "[RDT]\nMaxDRAMPatinFiles=0\n", [] { EXPECT_EQ(Val(AP_INIState.ucMaxDRAMPatinFiles), 0); }},
    {"FragPageCountZero", "[RDT]\nFragPageCount=0\n", [] { EXPECT_EQ(AP_RDT_Param.FragPageCount, 1); }},
    {"FragPageCountFive", "[RDT]\nFragPageCount=5\n", [] { EXPECT_EQ(AP_RDT_Param.FragPageCount, 1); }},
    {"ChecktproCountAtMost10", "[RDT]\nChecktproCount=11\n", [] { EXPECT_EQ(AP_RDT_Param.ChecktproCount, 10); }},
    {"FragPageCountFour", "[RDT]\nFragPageCount=4\n", [] { EXPECT_EQ(AP_RDT_Param.FragPageCount, 4); }},
    {"RdtLogPathComesFromSorting", "[RDT]\nRdtLogPath=C:\\a\n\n[Sorting]\nRdtLogPath=D:\\b\n",
     [] { EXPECT_EQ(TEXT(AP_RDT_Param.RdtLogPath), "D:\\b"); }},
    {"RdtLogPathOnlyInRdtEndsEmpty", "[RDT]\nRdtLogPath=C:\\a\n", [] { EXPECT_EQ(TEXT(AP_RDT_Param.RdtLogPath), ""); }},
    {"SearchRangesAreTwoSettings", "[TestItems]\nRDTSearchRange=3\n",
     [] {
       // The same key name exists in two sections and reaches two fields. The 3 given in
       // [TestItems] must not leak into the [RDT] field, which keeps its default of 10.
       EXPECT_EQ(Val(AP_INIState.bSearchRange), 3);
       EXPECT_EQ(AP_RDT_Param.RDTSearchRange, 10);
     }},
    {"PositionTextsByChannelAndBank", "[RDT]\nPos_Ch2Ce5=U7\n",
     [] { EXPECT_EQ(TEXT(AP_INIState.abCh2PosOfPCB[5]), "U7"); }},
    {"FunBitMapKeeps0x40", "[RDSetting]\nFunBitMap=1\n", [] { EXPECT_EQ(Val(AP_INIState.bFunBitMap), 0x41); }},
    {"RDSettingDefaults", "",
     [] {
       // Bit 0x40 is set even with no key in the file. The case above shows it being added to a
       // given value: 1 becomes 0x41.
       EXPECT_EQ(Val(AP_INIState.bFunBitMap), 0x40);
       EXPECT_EQ(Val(AP_INIState.wDisableMptLog), 0x1E);
       EXPECT_EQ(Val(AP_INIState.wdelaySec), 5000);
       EXPECT_EQ(Val(AP_INIState.bdelayDieCondition), 12);
       EXPECT_EQ(Val(AP_INIState.werasedelaySec), 20);
       EXPECT_EQ(Val(AP_INIState.bWordLinePage), 127);
       // The last position of the 4 by 8 map is checked because it holds its default only if the
       // default list is long enough to fill the whole map.
       EXPECT_EQ(Val(AP_INIState.bDieMapLocation[3][7]), 3);
     }},
    {"DisableMptLogWithoutPrefixReadsAsZero", "[RDSetting]\nDisableMptLog=30\n",
     [] { EXPECT_EQ(Val(AP_INIState.wDisableMptLog), 0); }},
    {"LogSwitches", "[RDSetting]\nDumpDBG=1\nDumpPftFile=2\nIsAutoDetect=1\n",
     [] {
       EXPECT_EQ(DumpDBG.load(), 1);
       EXPECT_EQ(DumpPftFile.load(), 2);
       EXPECT_EQ(IsAutoDetect.load(), 1);
     }},
};
// The last argument names the tests after their rows. Without it GoogleTest would number them, and
// the names would shift whenever a row is inserted.
INSTANTIATE_TEST_SUITE_P(Rules, SectionsRuleTest, ::testing::ValuesIn(kClampsAndForcedValues),
                         [](const auto& info) { return std::string(info.param.name); });

// Rules for keys that hold several values: how pieces are split, which number base they use, where
// they land and what happens to positions the list does not reach. The base differs by key, so the
// same text can mean different numbers.
const RuleCase kLists[] = {
    {"DieMapLocationKeepsEntriesNotGiven", "[RDSetting]\nDieMapLocation=1,2,3\n",
     [] {
       EXPECT_EQ(Val(AP_INIState.bDieMapLocation[0][2]), 3);
       EXPECT_EQ(Val(AP_INIState.bDieMapLocation[0][3]), 0);  // the record was clear before
     }},
    {"DieMapLocationTakesHexAndBlanks", "[RDSetting]\nDieMapLocation=0x10,, $20, 255\n",
     [] {
       // An empty piece takes no position, so $20 lands in entry 1 and not in entry 2. Blanks
       // around a piece are ignored, 0x and $ both mark hexadecimal, and a bare 255 is decimal.
       EXPECT_EQ(Val(AP_INIState.bDieMapLocation[0][0]), 0x10);
       EXPECT_EQ(Val(AP_INIState.bDieMapLocation[0][1]), 0x20);
       EXPECT_EQ(Val(AP_INIState.bDieMapLocation[0][2]), 0xFF);
     }},
    {"DieLocationSlots", "[RDT]\nDieLocation=10,11,20,21,99\n",
     [] {
       // These pieces are hexadecimal without a prefix: 10 means 0x10, not ten.
       const uint8_t expected[5] = {0x10, 0x11, 0x20, 0x21, 0x99};
       EXPECT_EQ(0, std::memcmp(AP_RDT_Param.DieLocation, expected, 5));
     }},
    {"DieLocationDefaultMeansNoLayout", "", [] { EXPECT_EQ(AP_RDT_Param.DieLocation[0], 0x99); }},
    {"DieMapPieces", "[FlashSetting]\nDieReMap=10,11,FF,EE\nDiePh=FF,1FF\n",
     [] {
       // The die maps are bare hexadecimal too, and 1FF keeps its low byte, FF.
       EXPECT_EQ(Val(AP_INIState.bBank_Ch_UI[0][0]), 0x10);
       EXPECT_EQ(Val(AP_INIState.bBank_Ch_UI[0][3]), 0xEE);
       EXPECT_EQ(Val(AP_INIState.bBank_Ch_Ph[0][0]), 0xFF);
       EXPECT_EQ(Val(AP_INIState.bBank_Ch_Ph[0][1]), 0xFF) << "a piece beyond a byte keeps its low byte";
     }},
    {"DieMapLocationKeepsLowBytes", "[RDSetting]\nDieMapLocation=1,-1,258\n",
     [] {
       // This list reads bare numbers as decimal and cuts them to a byte: -1 becomes 255, and 258
       // - 256 = 2.
       EXPECT_EQ(Val(AP_INIState.bDieMapLocation[0][0]), 1);
       EXPECT_EQ(Val(AP_INIState.bDieMapLocation[0][1]), 255);
       EXPECT_EQ(Val(AP_INIState.bDieMapLocation[0][2]), 2);
     }},
    {"DiePageRaidBlockAndEmptyPieces", "[FwSetting]\nDiePageRaid17=1,0x10,,3\n",
     [] {
       // The number in the key is the block's first position counted from 1, so DiePageRaid17
       // starts at index 16. The empty piece is skipped, which puts 3 at index 18 and leaves index
       // 19 untouched at 0.
       EXPECT_EQ(Val(AP_INIState.bDiePageRaid[16]), 1);
       EXPECT_EQ(Val(AP_INIState.bDiePageRaid[17]), 16);
       EXPECT_EQ(Val(AP_INIState.bDiePageRaid[18]), 3);
       EXPECT_EQ(Val(AP_INIState.bDiePageRaid[19]), 0);
     }},
    {"PerformanceValuesAreSixteenBit", "[FwSetting]\nPerformance_set_Value49=0x1234,65535\n",
     [] {
       // As with the raid lists, 49 in the key means that the list starts at index 48.
       EXPECT_EQ(Val(AP_INIState.wPerformance_set_Value[48]), 0x1234);
       EXPECT_EQ(Val(AP_INIState.wPerformance_set_Value[49]), 65535);
       EXPECT_EQ(Val(AP_INIState.wPerformance_set), 800);  // its own key, not the list's
     }},
    {"PerformanceValueBeyondSixteenBitsKeepsItsLowBits", "[FwSetting]\nPerformance_set_Value49=0x1234,70000\n",
     [] {
       // The list stores sixteen-bit entries: 70000 - 65536 = 4464. The entry before it is not
       // disturbed by the overflow.
       EXPECT_EQ(Val(AP_INIState.wPerformance_set_Value[48]), 0x1234);
       EXPECT_EQ(Val(AP_INIState.wPerformance_set_Value[49]), 4464);
     }},
};
// The prefix must differ from the one used for the rules table, because both tables are
// instantiated on the same test suite.
INSTANTIATE_TEST_SUITE_P(Lists, SectionsRuleTest, ::testing::ValuesIn(kLists),
                         [](const auto& info) { return std::string(info.param.name); });

// A list longer than its field is cut at the field: the bytes behind it
// hold what a load without the long lists gives them.
TEST_F(SectionsTest, ListsLongerThanTheirFieldStopAtTheField) {
  using settings::FieldBytes;
  using settings::FindFieldBytes;
  using settings::Rec;
  // These views point into the global records, so they stay usable across the two loads below. A
  // field added here needs another byte of its record behind it, because the test reads the byte
  // just past the field's end.
  const FieldBytes fields[] = {FindFieldBytes(Rec::Ini, "bDiePageRaid"), FindFieldBytes(Rec::Rdt, "DieLocation"),
                               FindFieldBytes(Rec::Ini, "bDieMapLocation"), FindFieldBytes(Rec::Ini, "bLunMap")};
  // This load gives the baseline. Taking the bytes behind the fields from a real load avoids
  // assuming that they are zero.
  Load("");
  std::vector<uint8_t> behind;
  for (const FieldBytes& f : fields) behind.push_back(f.data[f.size]);

  std::string pieces;
  // Sixty pieces are more than any of the four fields can take, and 7 is easy to spot if it spills
  // over.
  for (int n = 0; n < 60; ++n) pieces += "7,";
  Load("[FlashSetting]\nLunMap=" + pieces + "\n\n[FwSetting]\nDiePageRaid01=" + pieces + "\nDiePageRaid49=" + pieces +
       "\n\n[RDT]\nDieLocation=" + pieces + "\n\n[RDSetting]\nDieMapLocation=" + pieces.substr(0, 150) + "\n");
  // A raid key owns sixteen entries although the array is longer. Key 01 must stop at index 15
  // even though there is room for more, and key 49 must fill the last block, 48 to 63.
  EXPECT_EQ(Val(AP_INIState.bDiePageRaid[15]), 7);
  EXPECT_EQ(Val(AP_INIState.bDiePageRaid[16]), 0);  // the next key's block
  EXPECT_EQ(Val(AP_INIState.bDiePageRaid[63]), 7);
  // The remaining checks look at positions near or at the fields' ends, to show that the long
  // lists were really taken up to there and not dropped as a whole.
  EXPECT_EQ(AP_RDT_Param.DieLocation[32], 7);
  EXPECT_EQ(Val(AP_INIState.bDieMapLocation[3][7]), 7);
  EXPECT_EQ(Val(AP_INIState.bLunMap[3][7]), 7);
  // The index is printed on failure and counts in the order of the fields array above.
  for (size_t i = 0; i < std::size(fields); ++i) EXPECT_EQ(fields[i].data[fields[i].size], behind[i]) << i;
}

// DieLocation takes bare hexadecimal only, so 0x11 is refused. One bad piece discards the whole
// list, including the valid 10 before it, but the load goes on and still succeeds.
TEST_F(SectionsTest, ABadDieLocationTokenGivesTheDefaultListAndTheLaterKeysAreRead) {
  // ReadIni is called directly because the test needs the result and its findings. A later key in
  // the same section and one in a later section show that reading continues after the bad list.
  const auto path = WriteIniFile("ZARODU.ini", "[Setting]\n\n[RDT]\nDieLocation=10,0x11\nRDTSearchRange=4\n\n[RDSetting]\nDumpDBG=1\n");
  const ReadIniResult result = ReadIni(path.string());
  EXPECT_TRUE(result) << result.message;
  EXPECT_EQ(AP_RDT_Param.DieLocation[0], 0x99);  // the default list
  EXPECT_EQ(AP_RDT_Param.RDTSearchRange, 4);
  EXPECT_EQ(DumpDBG.load(), 1);
  // Comparing the whole vector also shows that nothing else was reported. The finding quotes the
  // section, the key and the full value as written, not just the bad piece.
  EXPECT_EQ(result.findings.badNumbers, std::vector<std::string>{"[RDT] DieLocation=10,0x11"});
}

// Writer forms and gates seen in the saved text.
struct SavedCase {
  // Becomes part of the test's name, under the same rules as in RuleCase.
  const char* name;
  const char* file;
  // Edits the records between the load and the save. It may be null, and then the test shows what
  // a plain load and save does.
  std::function<void()> change;
  // Lines matched up to their line end, so TimeOut=5 is not satisfied by TimeOut=55.
  std::vector<std::string> present;
  // Searched as plain text anywhere in the saved file, so a short beginning such as SortMax rules
  // out a whole group of keys.
  std::vector<std::string> absent;
};

// A class of its own because the parameter type differs from that of the load tests.
class SectionsSaveTest : public SectionsTest, public ::testing::WithParamInterface<SavedCase> {};

TEST_P(SectionsSaveTest, SaveWritesTheKeyInItsForm) {
  Load(GetParam().file);
  // An empty std::function throws when called, so rows with nullptr must skip this step.
  if (GetParam().change) GetParam().change();
  const std::string saved = Save();
  for (const std::string& line : GetParam().present) EXPECT_NE(saved.find(line + "\r\n"), std::string::npos) << line;
  for (const std::string& text : GetParam().absent) EXPECT_EQ(saved.find(text), std::string::npos) << text;
}

// Gated rows set the field to something other than the file's value: if the old line is still
// there after the save, the key was not written. Number forms follow the field's width and sign:
// 40000 - 65536 = -25536, 200 - 256 = -56, and 5000000000 - 4294967296 = 705032704.
const SavedCase kSaved[] = {
    {"TimeOutZeroSavedAsFive", "[Setting]\nTimeOut=0\n", nullptr, {"TimeOut=5"}, {"TimeOut=0"}},
    {"ByteSavedUnsigned", "[Setting]\nEnBarCode=-1\n", nullptr, {"EnBarCode=255"}, {}},
    {"SixteenBitsSavedSigned", "[TestItems]\nCacheTestBLK=40000\n", nullptr, {"CacheTestBLK=-25536"}, {}},
    {"CustIniFilePathGated", "[Setting]\nCustIniFilePath=x.ini\n", [] { AP_INIState.CustIniFilePath[0] = 'y'; },
     {"CustIniFilePath=x.ini"}, {"SupportCustIniFilePath"}},
    {"ReadOnlyKeyKeepsItsLine", "[Setting]\nEnPPID=1\n", [] { AP_INIState.EnPPID = 0; }, {"EnPPID=1"}, {}},
    {"BlockNumbersInHex", "", [] { AP_INIState.wCP_AssignBLK = 16; AP_INIState.wAssignBLK = 0x12345; },
     {"CheckPowerBLK=0x0010", "TproAssignBLK=0x12345"}, {}},
    {"SignedForms", "", [] { AP_INIState.dwNandSweepBLK = 0xFFFF; AP_INIState.bEnNandSweep = 0xFF; AP_INIState.bEnPureMLC = 200; },
     {"CacheTestBLK=-1", "EnCheckCacheTest=-1", "EnPureMLC=-56"}, {}},
    {"ClearSmartSavedOff", "[TestItems]\nEnClearSMART=1\nEnSMARTCheck=0\n", nullptr, {"EnClearSMART=0"}, {}},
    {"CheckTemperatureGated", "[TestItems]\nEnCheckTemperature=0\nCheckMaxTemperatureValue=70\n",
     [] { AP_INIState.CheckMaxTemperatureValue = 80; }, {"CheckMaxTemperatureValue=70"}, {}},
    {"EmptyFileNamesNotWritten", "[DeviceSetting]\nExtParaFile=\nKW_String=\n", nullptr, {"ExtParaFile=", "KW_String="}, {}},
    {"MsidNeverWritten", "[DeviceSetting]\nMSID=ABC\n", [] { AP_INIState.MSID[0] = 'Z'; }, {"MSID=ABC"}, {}},
    {"ALineEndInATextIsNotWritten", "",
     [] {
       // Written in full, the part after the line end would start a new section at the next load.
       // The saved text stops at the line end, leaving AB.
       std::strcpy(AP_INIState.SerialNum, "AB\r\n[X]");
       // The loaded text gives no serial number, so the new one has to be marked as the operator's
       // own, as in the round-trip test.
       settings::CounterSetByOperator(settings::CounterId::Serial);
     },
     {"SerialNum=AB"}, {"[X]"}},
    {"DieMapText", "[FlashSetting]\nDieReMap=10,11,FF,EE\n", nullptr,
     {"DieReMap=10,11,FF,EE,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,"}, {}},
    {"IdemaCapacityDoesNotDrift", "[FwSetting]\nIDEMACapacity=57\n", nullptr, {"IDEMACapacity=57"}, {}},
    {"IdemaCapacityFromTheFloat", "", [] { AP_INIState.fIDEMACapacity = 12.3f; }, {"IDEMACapacity=123"}, {}},
    {"CapacitySectorLowKeeps32Bits", "[FwSetting]\nCapacitySectorLow=5000000000\n", nullptr,
     {"CapacitySectorLow=705032704"}, {}},
    {"CapacitySectorLowLargest", "[FwSetting]\nCapacitySectorLow=4294967295\n", nullptr,
     {"CapacitySectorLow=4294967295"}, {}},
    {"HexForms", "[FwSetting]\nManufactureID=0x1a2b\n", nullptr,
     {"ManufactureID=0x1A2B", "G1_Emphasis=0x000FF000", "Read_Disturb_pc=0x600"}, {}},
    {"FeatureKeysGated", "[FwSetting]\nCusMaxThermal=60\n", [] { AP_INIState.bMaxThermal = 70; }, {"CusMaxThermal=60"}, {}},
    {"FeatureKeysWritten", "[Setting]\nEnFeatureSettingII_UI=1\n\n[FwSetting]\nCusMaxThermal=60\n",
     [] { AP_INIState.bMaxThermal = 70; }, {"CusMaxThermal=70"}, {}},
    {"RdtKeySetWrittenForMode2", "[RDT]\nRunSortingMode=5\nbRDTSortMode=2\nSortMaxBadBlockPerDie=1\n", nullptr,
     {"RdtMaxBadBlockPerDie=80", "SortMaxBadBlockPerDie=1"}, {"bRDTSortMode=1"}},
    {"NoThresholdsForMode0", "[RDT]\nRunSortingMode=5\nbRDTSortMode=0\n", nullptr, {}, {"SortMax", "RdtMax"}},
};
INSTANTIATE_TEST_SUITE_P(Saved, SectionsSaveTest, ::testing::ValuesIn(kSaved),
                         [](const auto& info) { return std::string(info.param.name); });

// Shorter keys that begin a longer key's text each keep their own line,
// whichever comes first.
TEST_F(SectionsTest, KeysThatArePrefixesOfOthersKeepTheirOwnLines) {
  // In these groups the longer key stands before the shorter one, the order in which matching by
  // beginning alone would pick the wrong line. The paired values differ, so a mix-up shows.
  const char* file =
      "[Setting]\nDevicePortNum_10=10\nDevicePortNum_1=1\nEnAutoAlignmentByPortMapping=1\nEnAutoAlignment=0\n\n"
      "[FwSetting]\nRead_Disturb_pc=0x700\nRead_Disturb=5\nInternalThermalScale=90\nInternalThermal=31\n"
      "Performance_set_Value01=0x0001\nPerformance_set=700\n";
  Load(file);
  EXPECT_EQ(Val(AP_INIState.DevicePortNum[0]), 1);
  EXPECT_EQ(Val(AP_INIState.DevicePortNum[9]), 10);
  EXPECT_EQ(Val(AP_INIState.EnAutoAlignment), 0);
  EXPECT_EQ(Val(AP_INIState.bInternalThermal), 31);
  EXPECT_EQ(Val(AP_INIState.bInternalScale), 90);
  EXPECT_EQ(Val(AP_INIState.wPerformance_set), 700);
  const std::string saved = Save();
  // The line feed in front and the line end behind tie the match to a complete line. Without the
  // first, a key that merely ends in the same text would count as well.
  for (const char* line : {"DevicePortNum_10=10", "DevicePortNum_1=1", "Read_Disturb_pc=0x700", "Read_Disturb=5",
                           "Performance_set_Value01=0x0001", "Performance_set=700"})
    EXPECT_NE(saved.find(std::string("\n") + line + "\r\n"), std::string::npos) << line;
}

}  // namespace

namespace {

// The earlier edition reads and writes fewer keys of the same sections.
TEST_F(SectionsTest, TheEarlierEditionLeavesItsMissingKeysAlone) {
  // The edition is global and steers both reading and writing, so it is set before the load and
  // stays set until the save is done.
  settings::SetEdition(settings::Edition::Earlier);
  Load("[Setting]\nWWNBarCodeLength=20\n\n[TestItems]\nForceInheritRDT=1\n\n[RDSetting]\nEnBinClass=0\n");
  // The file gives 20 and 1 for the first two keys, yet the fields stay 0 because this edition
  // does not read those keys.
  EXPECT_EQ(Val(AP_INIState.WWNBarCodeLength), 0);
  EXPECT_EQ(Val(AP_INIState.bForceInheritRDT), 0);
  EXPECT_EQ(Val(AP_INIState.bEnBinClass), 0);
  const std::string saved = Save();
  // Put back before the remaining checks, which need only the saved text, so later tests do not
  // inherit the earlier edition.
  settings::SetEdition(settings::Edition::Current);
  EXPECT_NE(saved.find("EnKeepSmartInfo=0\r\n"), std::string::npos);
  EXPECT_NE(saved.find("Level5_Value=0\r\n"), std::string::npos);
  // The file did not contain these names, so finding one in the saved text would mean that the
  // writer added a key this edition does not have.
  for (const char* absent : {"Level6_Value", "Bin1ClassType", "EnPldlockcpu", "EnKWString", "KW_String", "MaxPlane"})
    EXPECT_EQ(saved.find(absent), std::string::npos) << absent;
  EXPECT_NE(saved.find("ForceInheritRDT=1\r\n"), std::string::npos);  // kept as loaded
}

}  // namespace

namespace {

// A key the file lacks takes its edition's default; a stored value holds in both.
TEST_F(SectionsTest, EnKeepFWDPDDefaultsByEdition) {
  // The first two rows load the same text, which has the section but not the key, and differ only
  // by edition: 0 against 1. The last two store the opposite of their edition's default, so the
  // default cannot pass for the stored value.
  const struct {
    settings::Edition edition;
    const char* text;
    int keep;
  } kRows[] = {
      {settings::Edition::Current, "[RDSetting]\nDumpDebugFile=0\n", 0},
      {settings::Edition::Earlier, "[RDSetting]\nDumpDebugFile=0\n", 1},
      {settings::Edition::Earlier, "[RDSetting]\nEnKeepFWDPD=0\n", 0},
      {settings::Edition::Current, "[RDSetting]\nEnKeepFWDPD=1\n", 1},
  };
  for (const auto& r : kRows) {
    // Must come before the load, because the default is chosen while the file is read.
    settings::SetEdition(r.edition);
    Load(r.text);
    EXPECT_EQ(Val(AP_INIState.bEnKeepFWDPD), r.keep) << r.text;
  }
  // The last row already ends on this edition, but the reset keeps later tests independent of the
  // order of the rows.
  settings::SetEdition(settings::Edition::Current);
}

}  // namespace
