// The port panel's Recovery button on the main window over a simulated
// bench: with recovery mode on, a drive in its GDP image opens the Recovery
// window of its port.
#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "RunWindowFixture.h"
#include "forms/widgets/AuxWindowPort.h"
#include "forms/engineering/RecoveryWindow.h"
#include "settings/ApIniState.h"

namespace {

class RecoveryButtonTest : public RunWindowTest {};

TEST_F(RecoveryButtonTest, ADriveInItsGdpImageOpensTheRecoveryWindowOfItsPort) {
  WriteSettings("[RDSetting]\r\nEnRecoveryMode=1\r\n");
  TMainForm form;
  UseWorld(form, "roothub 1 0000:00:14.0 2.00 4\ndrive 1-1 production\n", 1);
  TRDT_INISettingForm recovery;
  AP_INIState.bEnRecovery = 1;
  QString shown;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&shown] {
    if (auto* w = qobject_cast<TRDT_INISettingForm*>(QApplication::activeModalWidget())) {
      shown = w->windowTitle();
      w->close();
    }
  });
  closer.start(10);
  form.PortSortResultBtn[0]->click();
  EXPECT_EQ(g_nCurrentPort, 1);
  EXPECT_EQ(shown, "Recovery (Port: 1)");
  AP_INIState.bEnRecovery = 0;
}

}  // namespace
