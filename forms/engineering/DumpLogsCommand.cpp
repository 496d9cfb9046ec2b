/*
 * Gathers a snapshot of the station and writes it as two BMP pictures and one text report that
 * share a time stamp. DumpLogsClick takes the pictures first, then reads the versions, the test
 * list and the error list from globals and the window, and last asks the ticked ports for their
 * bridge chips. The helpers return plain data that ends up in one DumpReportInputs. The report is
 * written after the pictures because it lists the ones that failed.
 */
#include "forms/engineering/DumpLogsCommand.h"

#include <QBuffer>
#include <QDateTime>
#include <QListWidget>
#include <QLocale>
#include <QCheckBox>
#include <vector>

#include "QVLib/ports/PortScan.h"
#include "forms/widgets/Caption.h"
#include "forms/engineering/EngineeringMenu.h"
#include "forms/main/MainForm.h"
#include "forms/engineering/ScreenGrab.h"
#include "forms/settings/SettingsPages.h"
#include "platform/AtomicFile.h"
#include "platform/DialogService.h"
#include "platform/OsName.h"
#include "platform/ProgramFolder.h"
#include "platform/Paths.h"
#include "run/engineering/DumpLogs.h"
#include "settings/FlashList.h"
#include "tables/FileChecks.h"
#include "platform/TrustedPath.h"

namespace fs = std::filesystem;

namespace {

// The user's short date and long time, as the desktop shows them.
std::string DateText(const platform::LocalTime& t) {
  const QDate date(t.year, t.month, t.day);
  const QTime time(t.hour, t.minute, t.second);
  const QLocale locale = QLocale::system();
  QString timeFormat = locale.timeFormat(QLocale::LongFormat);
  // Qt's long time format can carry the time zone as "t", so "HH:mm:ss t" becomes "HH:mm:ss". The
  // removal is case-sensitive, and trimmed() below drops any space left at the ends.
  timeFormat.remove(QLatin1String(" t")).remove(QLatin1Char('t'));
  return (locale.toString(date, QLocale::ShortFormat) + " " + locale.toString(time, timeFormat.trimmed())).toStdString();
}

// A file that could not be written, kept for the error box. A null picture or a failed encoding
// gives a note but no FileFailure, so neither raises the box.
struct FileFailure {
  fs::path file;
  std::string error;
};

// One picture as a BMP file; a null picture or a failed write is a note
// for the report.
void WritePicture(const QImage& picture, const fs::path& file, std::vector<std::string>& notes,
                  std::vector<FileFailure>& failures) {
  const std::string name = file.filename().string();
  if (picture.isNull()) {
    notes.push_back(name + ": not written, the screen gave no picture");
    return;
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // The BMP is encoded in memory first, so a failed encoding touches no file on disk.
  buffer.open(QIODevice::WriteOnly);
  if (!picture.save(&buffer, "BMP")) {
    notes.push_back(name + ": not written, the picture could not be encoded");
    return;
  }
  const platform::WriteResult written =
      platform::WriteFileAtomically(file, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  if (!written) {
    notes.push_back(name + ": not written, " + written.error);
    failures.push_back({file, written.error});
  }
}

// One pair per row, in list order; a partially checked row counts as unticked. The result is empty
// when the window has no test list.
std::vector<std::pair<std::string, bool>> TestListMarks(TMainForm& form) {
  std::vector<std::pair<std::string, bool>> marks;
  if (QListWidget* list = TestFunctionList(form))
    for (int i = 0; i < list->count(); ++i)
      marks.emplace_back(list->item(i)->text().toStdString(), list->item(i)->checkState() == Qt::Checked);
  return marks;
}

// The chip of every active port whose check box is ticked, one port after
// the other on a worker while the window paints.
std::vector<std::pair<int, std::string>> BridgeChips(TMainForm& form) {
  std::vector<int> ports;
  // The check boxes are read here, before the worker starts; the worker gets only the port
  // numbers. The second bound keeps p inside the port tables whatever the total says.
  for (int p = 0; p < g_TotalPortCount && p < MAX_PORT_NUM; ++p)
    if (PortDevInfo[p].bActive && form.PortCheckBox[static_cast<size_t>(p)]->isChecked()) ports.push_back(p);
  std::vector<std::pair<int, std::string>> chips;
  auto work = [&ports, &chips] {
    std::stop_source stop;
    // A port that gives no chip adds no entry, so each pair carries its zero-based port number
    // instead of relying on position.
    for (int p : ports)
      if (auto chip = InquireBridgeChip(static_cast<uint8_t>(p), stop.get_token())) chips.emplace_back(p, *chip);
  };
  if (auto* commands = form.findChild<EngineeringMenu*>("EngineeringMenu"))
    commands->RunDeviceWork(work);
  else
    work();
  return chips;
}

}  // namespace

fs::path DumpLogsClick(TMainForm& form, const DumpLogsServices& services) {
  // Read once, so the file names and the date in the report agree.
  const platform::LocalTime now = platform::GetLocalTime();
  const fs::path folder = platform::ProgramFolder() / "Dump";
  if (const platform::MadeFolder made = platform::MakeWriteFolder(folder, true); !made.Ok()) {
    platform::ShowError("Dump Logs: the folder " + platform::Quoted(folder) + " can't be created.\n" +
                        made.Told("", folder));
    return {};
  }
  const DumpFileNames names = DumpFileNamesFor(folder, now);
  ScreenGrabber& grabber = services.grabber ? *services.grabber : SystemScreenGrabber();
  DumpReportInputs in;
  std::vector<FileFailure> failures;
  WritePicture(grabber.GrabScreen(), names.desktop, in.imageNotes, failures);
  WritePicture(grabber.GrabArea(form.frameGeometry()), names.tool, in.imageNotes, failures);

  in.dateText = DateText(now);
  in.osName = services.osName ? services.osName() : platform::OsPrettyName();
  in.version = ProgramVersion();
  in.flashIniVersion = sFlashIniVer;
  in.gdpVersion = gFwVersion.gdpVersion;
  in.sysFwVersion = gFwVersion.sysVersion;
  in.testList = TestListMarks(form);
  for (const QString& line : form.GeneralErrorList) in.checkErrors.push_back(line.toStdString());
  in.bridges = BridgeChips(form);

  const platform::WriteResult report = platform::WriteFileAtomically(names.report, BuildDumpReport(in));
  if (!report) failures.push_back({names.report, report.error});
  // One box for the dump, whichever file failed first.
  if (!failures.empty())
    platform::ShowError("Dump Logs: " + platform::Quoted(failures.front().file) + " was not written: " + failures.front().error);
  // A failed picture alone still returns the report's path. If the desktop picture and the report
  // both fail, the box names the picture, which came first, and the path is empty.
  return report ? names.report : fs::path();
}
