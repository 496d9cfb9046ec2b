#include <QApplication>

#include "forms/MainForm.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TMainForm mainForm;
  mainForm.show();
  return app.exec();
}
