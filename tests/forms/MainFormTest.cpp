#include "forms/MainForm.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {
QApplication& App() {
  static int argc = 1;
  static char name[] = "test_forms";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}
}  // namespace

TEST(MainForm, CreatesWithItsObjectName) {
  App();
  TMainForm form;
  EXPECT_EQ(form.objectName(), "MainForm");
}
