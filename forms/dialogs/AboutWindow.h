#pragma once
// The About window: the product, version, GDP and flash setting file
// versions as information lines over the logo and the bottom banner; a
// click anywhere on it closes it. An invisible square in its bottom-left
// corner, pressed with Ctrl held, switches God Mode on.
#include <QDialog>

#include "forms/widgets/Caption.h"

class QLabel;
class QPlainTextEdit;

class TAboutForm : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutForm(QWidget* parent = nullptr);

  AboutTexts Texts;  // filled by the About command before showing

  QWidget* GodModeShape;
  QWidget* InfoPanel;
  QLabel* LogoImage;
  QLabel* BottomImage;
  QPlainTextEdit* InfoMemo;

  void FormShow();
  void FormClick();
  // Any button: with Ctrl held and God Mode off, God Mode goes on (the
  // main window shows its engineering commands); the window closes either way.
  void GodModeShapeMouseDown();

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
