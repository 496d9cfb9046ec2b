// The run's panel refresher in each edition: the current one copies the
// workers' panel entries into the active ports' panels and refreshes once
// more at its end; the earlier one carries only the caption (its workers
// write their item names there and fill no other entry).
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include "MainFormFixture.h"
#include "ScopedEdition.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/main/MyThread.h"
#include "run/production/PanelArrays.h"

namespace {

TEST_F(MainFormTest, PanelRefresherOfEachEdition) {
  struct Case {
    settings::Edition edition;
    bool copiesEdits;  // gauge, serial-number and WWN edits
  };
  WriteSettings();
  TMainForm form;
  for (const Case c : {Case{settings::Edition::Current, true}, Case{settings::Edition::Earlier, false}}) {
    const ScopedEdition edition(c.edition);
    const char* what = EditionName(c.edition);
    std::memset(PortDevInfo, 0, sizeof PortDevInfo);
    PortDevInfo[0].bActive = 1;
    form.PortPanel[0]->setText("shown");
    form.PortPanel[1]->setText("idle");
    form.PortCGuage[0]->setValue(7);
    form.PortLEdit[0]->setText("old SN");
    form.PortLEditWWN[0]->setText("old WWN");
    SetPanelEntry(0, {" Download", 40, "SN-X", "WWN-X"});
    SetPanelEntry(1, {" stale", 10, "", ""});

    TMyThread refresher(form);
    refresher.UpdatePortUI();
    EXPECT_EQ(form.PortPanel[0]->text(), " Download") << what;
    EXPECT_EQ(form.PortPanel[1]->text(), "idle") << what << ": an inactive port keeps its panel";
    EXPECT_EQ(form.PortCGuage[0]->value(), c.copiesEdits ? 40 : 7) << what;
    EXPECT_EQ(form.PortLEdit[0]->text(), c.copiesEdits ? "SN-X" : "old SN") << what;
    EXPECT_EQ(form.PortLEditWWN[0]->text(), c.copiesEdits ? "WWN-X" : "old WWN") << what;

    // The workers' last writes reach the panel when the refresh ends.
    SetPanelEntry(0, {" Check Tables", 100, "SN-Y", "WWN-Y"});
    refresher.Terminate();
    EXPECT_EQ(form.PortPanel[0]->text(), " Check Tables") << what;
    EXPECT_EQ(form.PortCGuage[0]->value(), c.copiesEdits ? 100 : 7) << what;
    EXPECT_EQ(form.PortLEdit[0]->text(), c.copiesEdits ? "SN-Y" : "old SN") << what;
    auto* image = form.findChild<QLabel*>("ProgressImage");
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->isHidden()) << what;
  }
  std::memset(PortDevInfo, 0, sizeof PortDevInfo);
  SetPanelEntry(0, {});
  SetPanelEntry(1, {});
}

}  // namespace
