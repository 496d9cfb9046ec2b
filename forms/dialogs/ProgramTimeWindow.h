#pragma once
// "tProgramTime": the flash program times that one port's table holds, one
// row per channel and bank with a time, marked against the threshold.
// Created once at start; the caller sets bInstance before showing it.
#include <QDialog>
#include <cstdint>

class QTreeWidget;

class TTPgTimeForm : public QDialog {
  Q_OBJECT
 public:
  explicit TTPgTimeForm(QWidget* parent = nullptr);

  QTreeWidget* tPgtime_ListView = nullptr;
  uint8_t bInstance = 0;  // 0-based port

  // Rebuilds the list from the port's table.
  void FormShow();

 protected:
  void showEvent(QShowEvent* event) override;
};
