#include "forms/main/CaptionBinding.h"

#include <QLabel>

#include "forms/main/MainForm.h"
#include "forms/main/PanelBinding.h"
#include "base/Logger.h"

void ShowCaptionString(QWidget& window, const std::string& customTitle) {
  const QString caption = QString::fromStdString(BuildCaption(ProgramVersion(), customTitle));
  MptDbgPrint("######### - Caption: %s\n", caption.toStdString().c_str());
  // The caption is the main window's title alone: an application display
  // name would be added to every other window's and box's title, and at
  // 1024 x 768 it cut theirs.
  window.setWindowTitle(caption);
}

void ShowBackgroundTextColor(TMainForm& form, const BackgroundLook& look) {
  QWidget* panel = form.findChild<QWidget*>("BackGroundPanel");
  if (!panel) return;
  for (int n = 1; n <= 3; ++n) {
    const QString name = QString("BackGroundLabel%1").arg(n);
    auto* label = panel->findChild<QLabel*>(name);
    if (!label) {
      label = new QLabel(panel);
      label->setObjectName(name);
    }
    label->setText(QString::fromLocal8Bit(look.text.c_str()));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ToQColor(look.textColour));
    label->setPalette(palette);
  }
  QPalette palette = panel->palette();
  palette.setColor(QPalette::Window, ToQColor(look.panelColour));
  panel->setPalette(palette);
  panel->setAutoFillBackground(true);
}
