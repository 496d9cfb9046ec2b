#include "run/settings/SortPageHandlers.h"

#include <optional>

#include "QVLib/procedures/ImageLoad.h"
#include "run/settings/BindingWords.h"
#include "settings/ApIniState.h"
#include "settings/Edition.h"
#include "settings/RDTParam.h"

namespace {

using Ctx = OptionHandlerContext;

bool Checked(Ctx& c, std::string_view box) { return c.view.Has(box) && c.view.Checked(box); }

// The number an edit holds, or nothing while the operator's text is on its
// way to one (emptied, a sign alone): a keystroke raises no box. The copy
// into the records still reports a text that stays no number.
std::optional<int32_t> NumberIn(Ctx& c, std::string_view edit) {
  if (!c.view.Has(edit)) return std::nullopt;
  try {
    return TextToInt(c.view.Text(edit));
  } catch (const ConversionError&) {
    return std::nullopt;
  }
}

bool RmpPartialTHR_LabEChange(Ctx& c) {
  if (c.filling) return true;
  if (const auto value = NumberIn(c, "RmpPartialTHR_LabE")) c.records.settings->RmpPartialTHR = static_cast<uint16_t>(*value);
  return true;
}

// The loop total box shows the sum of the SLC and non-SLC loops; no field
// changes.
bool SLCLoop_LabEChange(Ctx& c) {
  if (!c.view.Has("SLCLoop_LabE") || !c.view.Has("TLCLoop_LabE")) return true;
  if (c.view.Text("SLCLoop_LabE").empty() || c.view.Text("TLCLoop_LabE").empty()) return true;
  const auto slc = NumberIn(c, "SLCLoop_LabE"), nonSlc = NumberIn(c, "TLCLoop_LabE");
  if (slc && nonSlc && c.view.Has("Download_OBJ_NANDTestLoopTEdit"))
    c.view.SetText("Download_OBJ_NANDTestLoopTEdit", DecimalText(int64_t{*slc} + *nonSlc));
  return true;
}

bool Enable_LED_CBoxClick(Ctx& c) {
  c.view.SetEnabled("LED_GroupBox", Checked(c, "Enable_LED_CBox"));
  return true;
}

constexpr char kRdtBinBox[] = "RDT_Bin_CB";

// Boxes whose click stores them at once, once the window is ready.
template <uint8_t AP_RDT_Param_t::*Field, const char* Box>
bool StoreRdtOnce(Ctx& c) {
  if (!c.uiReady) return false;
  if (!c.filling) c.records.rdt->*Field = Checked(c, Box) ? 1 : 0;
  return true;
}

// The earlier edition's box in its place ("By FW Test Result (Pass/Fail)")
// has no handler.
bool RDT_Bin_CBClick(Ctx& c) {
  if (settings::CurrentEdition() == settings::Edition::Earlier) return false;
  return StoreRdtOnce<&AP_RDT_Param_t::RDT_Bin, kRdtBinBox>(c);
}

bool EnableSDML_CBClick(Ctx& c) {
  if (!c.uiReady) return false;
  if (!c.filling) c.records.settings->bEnSDML_UI = Checked(c, "EnableSDML_CB") ? 1 : 0;
  // Ticked or not, the next image loads are full ones.
  g_bForceGDPLoad = 1;
  return true;
}

constexpr char kAdjustBB[] = "AdjustBBThreshold_CB", kSuperDie[] = "SuperDie_CB", kByEasy[] = "FullincludeEasy_CB";

using R = AP_RDT_Param_t;

}  // namespace

const std::vector<OptionHandler>& SortPageOptionHandlers() {
  static const std::vector<OptionHandler> handlers = {
      {"RmpPartialTHR_LabE", "RmpPartialTHR_LabEChange", RmpPartialTHR_LabEChange},
      {"SLCLoop_LabE", "SLCLoop_LabEChange", SLCLoop_LabEChange},
      {"TLCLoop_LabE", "SLCLoop_LabEChange", SLCLoop_LabEChange},
      {"SLCtProgTh_LE", "SLCLoop_LabEChange", SLCLoop_LabEChange},
      {"TLCtProgTh_LE", "SLCLoop_LabEChange", SLCLoop_LabEChange},
      {"PECycle_S_LE", "SLCLoop_LabEChange", SLCLoop_LabEChange},
      {"PECycle_E_LE", "SLCLoop_LabEChange", SLCLoop_LabEChange},
      {"Enable_LED_CBox", "Enable_LED_CBoxClick", Enable_LED_CBoxClick},
      {kAdjustBB, "AdjustBBThreshold_CBClick", StoreRdtOnce<&R::AdjustBBThreshold, kAdjustBB>},
      {kSuperDie, "SuperDie_CBClick", StoreRdtOnce<&R::RDTStop, kSuperDie>},
      {kByEasy, "FullincludeEasy_CBClick", StoreRdtOnce<&R::FRetryindERetry, kByEasy>},
      {kRdtBinBox, "RDT_Bin_CBClick", RDT_Bin_CBClick},
      {"EnableSDML_CB", "EnableSDML_CBClick", EnableSDML_CBClick},
  };
  return handlers;
}
