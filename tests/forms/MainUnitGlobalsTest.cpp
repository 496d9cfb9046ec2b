// The window unit's process-wide texts at start and end, in both editions:
// the host address always, the port panels' texts only where the edition
// keeps them.
#include <gtest/gtest.h>

#include "forms/main/MainForm.h"
#include "forms/main/MainUnitGlobals.h"
#include "run/production/PanelArrays.h"
#include "settings/Edition.h"

namespace {

TEST(MainUnitGlobals, StartAndEndTextsByEdition) {
  struct Case {
    settings::Edition edition;
    bool panelTextsCleared;
  };
  const Case cases[] = {{settings::Edition::Current, true}, {settings::Edition::Earlier, false}};
  constexpr int kPort = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edition == settings::Edition::Earlier ? "earlier edition" : "current edition");
    settings::SetEdition(c.edition);
    const PanelEntry busy{"Busy", 40, "SN-1", "WWN-1"};

    SetPanelEntry(kPort, busy);
    sHostIP = "10.1.2.3";
    InitMainUnitGlobals();
    EXPECT_EQ(sHostIP, "0.0.0.0");
    EXPECT_EQ(PanelSnapshot(kPort).stateText, c.panelTextsCleared ? "" : "Busy");
    EXPECT_EQ(PanelSnapshot(kPort).snText, c.panelTextsCleared ? "" : "SN-1");

    SetPanelEntry(kPort, busy);
    FreeMainUnitGlobals();
    EXPECT_EQ(sHostIP, "");
    EXPECT_EQ(PanelSnapshot(kPort).wwnText, c.panelTextsCleared ? "" : "WWN-1");
    SetPanelEntry(kPort, {});
  }
  settings::SetEdition(settings::Edition::Current);
}

}  // namespace
