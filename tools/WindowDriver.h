#pragma once
// What the bench drivers (tools/SortBench.cpp, tools/LineOperator.cpp)
// share: the program started on the simulated bench as its main() starts
// it, with a driver beside its windows, clicks at a control's place as a
// person's mouse makes them, and a box's text and the answer that lets
// nothing go ahead.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <memory>

#include "forms/dialogs/QtDialogService.h"
#include "forms/main/AppStartup.h"
#include "forms/widgets/Caption.h"
#include "settings/Edition.h"
#include "sim/World.h"

namespace window_driver {

inline QWidget* MainWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("MainForm")) return w;
  return nullptr;
}

inline QPushButton* Button(const char* name) {
  QWidget* main = MainWindow();
  return main ? main->findChild<QPushButton*>(name) : nullptr;
}

// Brings the button's page to the front and clicks it at its place. A
// button whose handler runs a nested event loop (START's run, a box) returns
// from here only when that handler has.
inline void ClickAtItsPlace(QAbstractButton* button) {
  for (QWidget* w = button->parentWidget(); w; w = w->parentWidget())
    if (auto* tabs = qobject_cast<QTabWidget*>(w))
      for (int i = 0; i < tabs->count(); ++i)
        if (tabs->widget(i)->isAncestorOf(button)) tabs->setCurrentIndex(i);
  QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

// A box's whole text as typed, without the marks where its paths may break.
inline QString WholeText(const QMessageBox& box) {
  QString text = box.text();
  for (const QString& more : {box.informativeText(), box.detailedText()})
    if (!more.isEmpty()) text += "\n" + more;
  return PlainBoxText(text);
}

// The answer that lets nothing go ahead: No, else OK.
inline QAbstractButton* DeclineButton(const QMessageBox& box) {
  for (const QMessageBox::StandardButton b : {QMessageBox::No, QMessageBox::Ok, QMessageBox::Cancel})
    if (QAbstractButton* button = box.button(b)) return button;
  return box.escapeButton() ? box.escapeButton() : box.defaultButton();
}

// The current edition's program on the world of PELTRIX_SIM_WORLD, with
// the driver `makeDriver` makes once the bench is up (it lives until the
// windows are gone): the program's exit code.
inline int RunWithDriver(int argc, char** argv, const std::function<std::unique_ptr<QObject>()>& makeDriver,
                         bool boxesAnsweredAtWindow = false) {
  settings::SetEdition(settings::Edition::Current);
  SetBuildStamp(__DATE__, __TIME__);
  sim::WorldInstall world;
  std::unique_ptr<QObject> driver;
  ProgramBench bench;
  bench.install = [&] {
    world = sim::InstallWorldFromEnvironment();
    if (world.error.empty()) driver = makeDriver();
    return world.error;
  };
  bench.remove = [&] {
    driver.reset();
    sim::RemoveWorldFolder(world);
  };
  bench.boxesAnsweredAtWindow = boxesAnsweredAtWindow;
  return RunProgram(argc, argv, bench);
}

}  // namespace window_driver
