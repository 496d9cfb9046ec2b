#pragma once
// The About window: the product, version, GDP and flash setting file
// versions as information lines; a click anywhere on it closes it.
#include <QDialog>

#include "forms/Caption.h"

class QPlainTextEdit;

class TAboutForm : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutForm(QWidget* parent = nullptr);

  AboutTexts Texts;      // filled by the About command before showing
  bool GodMode = false;  // build date and time shown

  QPlainTextEdit* InfoMemo;

  // A press on the information text closes the window too.
  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
};

// The About command (Help > About): fills the texts anew from the last file
// check and flash setting file load, then shows the window modally. Without
// the window it does nothing.
void AboutClick();

class QMainWindow;
// Help > About on the window's menu bar (the "Help" menu made when missing).
void AddAboutMenuItem(QMainWindow& window);
