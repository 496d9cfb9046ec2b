/*
 * Shows the version lines in a modal window and adds the menu entry that opens it. AboutClick sets
 * the window's texts before running it, because showEvent turns them into lines at the moment of
 * showing.
 */
#include "forms/AboutWindow.h"

#include <QAction>
#include <QEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "forms/ProgramWindows.h"
#include "settings/FlashList.h"
#include "tables/FileChecks.h"

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutForm");
  setWindowTitle("About");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  InfoMemo = new QPlainTextEdit(this);
  InfoMemo->setObjectName("InfoMemo");
  InfoMemo->setReadOnly(true);
  // The viewport receives the mouse presses on the text, not the edit widget around it, so the
  // filter has to sit there.
  InfoMemo->viewport()->installEventFilter(this);  // a click on the text closes too
  layout->addWidget(InfoMemo);
  resize(360, 200);
}

void TAboutForm::showEvent(QShowEvent* event) {
  // The window can be shown again, and without this the lines would pile up.
  InfoMemo->clear();
  for (const std::string& line : AboutInfoLines(Texts, GodMode)) InfoMemo->appendPlainText(QString::fromStdString(line));
  QDialog::showEvent(event);
}

void TAboutForm::mousePressEvent(QMouseEvent* event) {
  QDialog::mousePressEvent(event);
  accept();
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    accept();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void AboutClick() {
  auto* about = ProgramWindow<TAboutForm>("AboutForm");
  if (!about) return;
  about->Texts = BuildAboutTexts(gFwVersion.gdpVersion, sFlashIniVer);
  about->exec();
}

void AddAboutMenuItem(QMainWindow& window) {
  // Found by object name, not by title, which is why a newly made menu is given one below.
  QMenu* help = window.menuBar()->findChild<QMenu*>("Help");
  if (!help) {
    help = window.menuBar()->addMenu("Help");
    help->setObjectName("Help");
  }
  QAction* about = help->addAction("About");
  about->setObjectName("About");
  QObject::connect(about, &QAction::triggered, &window, [] { AboutClick(); });
}
