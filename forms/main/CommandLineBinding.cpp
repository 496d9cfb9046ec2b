/*
 * Runs the arguments through the window-free parser and carries the result into the list widget,
 * the global flags and the timer, then hands the words back to the caller.
 */
#include "forms/main/CommandLineBinding.h"

#include <QListWidget>
#include <QTimer>

#include "QVLib/ports/PortScan.h"
#include "base/Logger.h"
#include "forms/main/MainForm.h"

CommandLineWords PaserCmdLine(TMainForm& form, const QStringList& arguments) {
  std::vector<std::string> args;
  for (const QString& a : arguments) args.push_back(a.toLocal8Bit().toStdString());
  MptDbgPrint("######### - CmdLine is %s\n", arguments.join(' ').toLocal8Bit().constData());
  const CommandLineWords words = ParseCommandLine(args);

  // Ticking here does not run the list's tick handler: the enable bytes
  // take the ticks when the list is next copied into them.
  if (auto* list = form.findChild<QListWidget*>("FunCheckListBox")) {
    std::vector<bool> ticks;
    for (int i = 0; i < list->count(); ++i) ticks.push_back(list->item(i)->checkState() == Qt::Checked);
    ticks = ApplyInitFuncWords(words, ticks);
    const QSignalBlocker quiet(list);
    // ApplyInitFuncWords keeps the vector's length, so there is one tick for each row.
    for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(ticks[static_cast<size_t>(i)] ? Qt::Checked : Qt::Unchecked);
  }
  gQVGlobal.bClearInitFunc = words.clearInitFunc ? 1 : 0;
  // Unlike the clear flag, which is written either way, these two are only raised: without the
  // word, a value set earlier stays.
  if (words.autoExecute) gQVGlobal.bAutoExecute = 1;
  if (words.autoExecuteQuit) gQVGlobal.bAutoExecuteQuit = 1;
  if (words.autoExecute)
    if (auto* timer = form.findChild<QTimer*>("AutoTestTimer")) timer->start();
  return words;
}
