#pragma once
// Lets a port panel be dragged with the mouse (TMainForm::MyPanelMouseDown):
// installed on each panel, it hands the press to the window and moves the
// panel with the mouse while the drag lasts.
#include <QObject>
#include <QPoint>

class TMainForm;
class QWidget;

class PanelDrag : public QObject {
  Q_OBJECT

 public:
  explicit PanelDrag(TMainForm& form);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TMainForm& form_;
  QWidget* dragged_ = nullptr;
  QPoint grab_;  // where in the panel the press fell
};

// Installs the drag on a panel of the window.
void InstallPanelDrag(TMainForm& form, QWidget* panel);
