#pragma once
// The main window. It holds widgets and their binding only; everything a
// test needs lives in the layers below.
#include <QMainWindow>

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainForm(QWidget* parent = nullptr);
};
