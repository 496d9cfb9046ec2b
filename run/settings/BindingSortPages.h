#pragma once
// The rows of the SORT and RD setting pages, the steps of those pages that
// no conversion word fits, and the firmware parameter view's controls. The
// two step lists of run/settings/BindingRows place the pages' blocks among the other
// pages' rows.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run/settings/BindingRows.h"

struct AP_RDT_Param_t;

// The plain rows of the two pages.
const std::vector<BindingRow>& SortPageBindingRows();
// The row of `control` in the pages' table, or null.
const BindingRow* SortPageBindingRow(std::string_view control);

// NAND test loops: the record keeps the total and the SLC part. The non-SLC
// text is parsed first, then the SLC text; the total keeps the low 16 bits
// of their sum. Raises ConversionError on a text that is no number.
struct NandLoops {
  uint16_t total = 0, slc = 0;
};
NandLoops NandLoopsOfTexts(std::string_view nonSlcText, std::string_view slcText);
// The non-SLC loops shown: the total minus the SLC part, negative when the
// record holds more SLC loops than loops in all.
std::string NonSlcLoopsText(uint16_t total, uint16_t slc);

// The LED feature byte: a mode per state (1 light, 2 dark, 3 blinking,
// 0 none) in bits 0-1 (running), 2-3 (pass), 4-5 (fail); bit 7 enables.
struct LedModes {
  uint8_t running = 0, pass = 0, fail = 0;
  bool enabled = false;
};
uint8_t PackLedFeature(const LedModes& modes);
LedModes UnpackLedFeature(uint8_t feature);
// The radio buttons of each state, in the order light, dark, blinking.
inline constexpr const char* kLedButtons[3][3] = {{"RadioButton1", "RadioButton2", "RadioButton3"},
                                                  {"RadioButton4", "RadioButton5", "RadioButton6"},
                                                  {"RadioButton7", "RadioButton8", "RadioButton9"}};

// A LED time typed in seconds as units of 10 ms: the text in extended
// precision, times 100, truncated toward zero, its low 16 bits. An empty
// text is 0; a text that is no number, or a value beyond the format, raises
// ConversionError.
uint16_t LedTimeUnits(std::string_view seconds);
// The units as seconds: the shortest text of up to 15 significant digits.
std::string LedTimeText(uint16_t units);
inline constexpr const char* kLedTimeEdits[6] = {"LabeledEdit1", "LabeledEdit2", "LabeledEdit3",
                                                 "LabeledEdit4", "LabeledEdit5", "LabeledEdit6"};

// An easy-result threshold: an empty text is 0, any other is an integer.
uint16_t EasyResultValue(std::string_view text);
inline constexpr const char* kEasyResultEdits[7] = {"Advance_PG_TH",  "Advance_ES_TH",   "Advance_ECC_TH", "Advance_BBP_TH",
                                                    "Advance_BBD_TH", "Advance_BBDr_TH", "Advance_Threm_TH"};

// The program-time check case of the two switches; another pair keeps
// `current`.
uint16_t SpecialTestCaseOf(uint8_t entProgTh, uint8_t enPagetProgTh, uint16_t current);

// The twelve map boxes.
inline constexpr const char* kChannelMapBoxes[4] = {"CHMAP0_CB", "CHMAP1_CB", "CHMAP2_CB", "CHMAP3_CB"};
inline constexpr const char* kBankMapBoxes[8] = {"CEMAP0_CB", "CEMAP1_CB", "CEMAP2_CB", "CEMAP3_CB",
                                                 "CEMAP4_CB", "CEMAP5_CB", "CEMAP6_CB", "CEMAP7_CB"};

// The 39 controls the firmware parameter view refreshes, in its order.
const std::vector<std::string_view>& FirmwareParamControls();
// Fills them from the records, in the pages' formats; a control the view
// lacks is passed over.
void FirmwareParamsToControls(BindingView& view, const BindingRecords& records);

namespace bindsteps {
void MapCountsToRecord(BindingView&, const BindingRecords&);
void NandLoopsToRecord(BindingView&, const BindingRecords&);
void NandLoopsToControl(BindingView&, const BindingRecords&);
void SpecialTestCaseToRecord(BindingView&, const BindingRecords&);
void SpecialTestCaseToControl(BindingView&, const BindingRecords&);
void LedFeatureToRecord(BindingView&, const BindingRecords&);
void LedFeatureToControl(BindingView&, const BindingRecords&);
void LedTimesToRecord(BindingView&, const BindingRecords&);
void LedTimesToControl(BindingView&, const BindingRecords&);
void EasyResultToRecord(BindingView&, const BindingRecords&);
void ResultFilterToRecord(BindingView&, const BindingRecords&);
void ResultFilterToControl(BindingView&, const BindingRecords&);
void LedGroupToControl(BindingView&, const BindingRecords&);
}  // namespace bindsteps
