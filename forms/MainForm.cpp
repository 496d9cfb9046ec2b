/*
 * Sets the main window's object name, title and starting size.
 */
#include "forms/MainForm.h"

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName("MainForm");
  setWindowTitle("Peltrix");
  resize(1024, 768);
}
