// Help > Dump Logs on the main window over a simulated bench: the pictures
// through the grab service, the report, and a second dump of the same second.
#include <QCheckBox>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>

#include "RunWindowFixture.h"
#include "forms/widgets/Caption.h"
#include "forms/engineering/DumpLogsCommand.h"
#include "forms/engineering/ScreenGrab.h"
#include "forms/settings/SettingsPages.h"
#include "settings/FlashList.h"

namespace {

// The screen gives no picture; the window's rectangle gives a small one.
class FakeGrabber final : public ScreenGrabber {
 public:
  // The rectangle last asked for, which the test compares with the main window's frame.
  QRect asked;
  QImage GrabScreen() override { return {}; }
  QImage GrabArea(const QRect& area) override {
    asked = area;
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    return picture;
  }
};

// Splits strictly at CR LF. A rest without one gets a visible mark, so a wrong line end fails the
// comparison: "a", CR LF, "b" gives "a" and "b<no CR LF>". Text that ends in CR LF adds no empty
// line after it.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

TEST_F(RunWindowTest, DumpLogsWritesPicturesAndTheStationReport) {
  WriteSettings();
  TMainForm form;
  UseWorld(form, "roothub 1 0000:00:14.0 2.00 4\ndrive 1-1 bridge chip=p417\ndrive 1-2 bridge chip=p418\n", 2);
  // The port indexes are looked up, not assumed, because the bench decides where the two drives
  // land.
  std::vector<int> active;
  for (int p = 0; p < g_TotalPortCount; ++p)
    if (PortDevInfo[p].bActive) active.push_back(p);
  ASSERT_EQ(active.size(), 2u);
  form.PortCheckBox[static_cast<size_t>(active[0])]->setChecked(true);
  form.PortCheckBox[static_cast<size_t>(active[1])]->setChecked(false);  // no inquiry, no line
  // Kept to prove after the dump that asking the bridge for its chip did not leave the port on
  // another command path.
  const uint8_t carrier = AP_Instance[active[0]].bUSBCmdPath;

  QListWidget* list = TestFunctionList(form);
  ASSERT_NE(list, nullptr);
  // The list is refilled with one ticked and one unticked item; the report must name only the
  // ticked one.
  list->clear();
  (new QListWidgetItem("Flash Module Test", list))->setCheckState(Qt::Checked);
  (new QListWidgetItem("Check Tables", list))->setCheckState(Qt::Unchecked);
  form.GeneralErrorList = QStringList{"[0] Can't open: SYS.bin"};
  // These are globals shared with other tests, so the old values are put back at the end.
  const std::string savedFlash = sFlashIniVer, savedGdp = gFwVersion.gdpVersion, savedSys = gFwVersion.sysVersion;
  sFlashIniVer = "F7";
  gFwVersion.gdpVersion = "ABCDEF";
  gFwVersion.sysVersion = "";

  // From the menu, with the screen and the system's name as they are.
  QAction* item = form.menuBar()->findChild<QMenu*>("Help")->findChild<QAction*>("DumpLogs");
  ASSERT_NE(item, nullptr);
  item->trigger();
  // The name is spelled out with its time stamp, so the test relies on the clock giving the same
  // second for both dumps.
  const std::string first = ReadFile("Dump/DumpLogs_20261213_093015.txt");
  // The blank line straight after the first port shows that the unticked port got no line. Ports
  // are counted from 1 in the report, hence the + 1.
  EXPECT_NE(first.find("[Bridge]\r\nPort" + std::to_string(active[0] + 1) + " p417\r\n\r\n"), std::string::npos) << first;
  EXPECT_EQ(AP_Instance[active[0]].bUSBCmdPath, carrier) << "the port keeps its carrier";

  // The same second again, with fixed services.
  FakeGrabber grabber;
  // The first report already has this second's name, so the second dump adds "(1)" to the report
  // and to its pictures alike.
  const auto report = DumpLogsClick(form, {&grabber, [] { return std::string("Test OS 1"); }});
  EXPECT_EQ(report.filename(), "DumpLogs_20261213_093015(1).txt");
  EXPECT_EQ(grabber.asked, form.frameGeometry());
  // With no screen picture there is no file, and the report's third line says so instead.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "Dump/DumpImage_20261213_093015(1)_DeskTop.bmp"));
  // "BM" is how a Windows bitmap file begins.
  EXPECT_EQ(ReadFile("Dump/DumpImage_20261213_093015(1)_Tool.bmp").substr(0, 2), "BM");
  std::vector<std::string> lines = Lines(ReadFile("Dump/DumpLogs_20261213_093015(1).txt"));
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines[1].substr(0, 6), "Date: ");
  // The date line is checked by its start and then replaced with a fixed text, so the whole report
  // can be compared in one go.
  lines[1] = "Date: -";
  // The full report in its order, blank lines included. The GDP version ABCDEF is shown split into
  // one, two and three characters, A.BC.DEF.
  const std::vector<std::string> expected = {
      "--------- Dump Logs ---------",
      "Date: -",
      "DumpImage_20261213_093015(1)_DeskTop.bmp: not written, the screen gave no picture",
      "",
      "[OS]",
      "Test OS 1",
      "",
      "[Version]",
      "TZ RQ47V02/RQ47V01 MP Tool " + std::string(kProgramVersion),
      "Flash INI: F7",
      "GDP: A.BC.DEF",
      "SYS FW: ......",
      "",
      "[Test Items]",
      "Flash Module Test",
      "",
      "[Check Errors]",
      "[0] Can't open: SYS.bin",
      "",
      "[Bridge]",
      "Port" + std::to_string(active[0] + 1) + " p417",
      "",
  };
  EXPECT_EQ(lines, expected);
  sFlashIniVer = savedFlash;
  gFwVersion.gdpVersion = savedGdp;
  gFwVersion.sysVersion = savedSys;
}

}  // namespace
