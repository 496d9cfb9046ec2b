/*
 * Each showing rebuilds the list from shared time tables and flash settings, so later changes to
 * them appear only at the next showing.
 */
#include "forms/dialogs/ProgramTimeWindow.h"

#include <QHeaderView>
#include <QTreeWidget>

#include "base/Logger.h"
#include "forms/widgets/ProgramWindows.h"
#include "run/engineering/ProgramTimeRows.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"

TTPgTimeForm::TTPgTimeForm(QWidget* parent) : QDialog(parent) {
  setObjectName("TPgTimeForm");
  setWindowTitle("tProgramTime");
  resize(433, 397);
  tPgtime_ListView = NamedAt(new QTreeWidget(this), "tPgtime_ListView", {0, 0, 433, 393});
  tPgtime_ListView->setRootIsDecorated(false);
  tPgtime_ListView->setHeaderLabels({"No", "CH", "BK", "tProg(us)", "Yield", "FP"});
  const int widths[] = {30, 40, 40, 90, 90, 50};
  // The bound 6 must match both the widths array and the header labels.
  for (int c = 0; c < 6; ++c) tPgtime_ListView->setColumnWidth(c, widths[c]);
  CentreOnScreen(*this);
}

void TTPgTimeForm::showEvent(QShowEvent* event) {
  FormShow();
  QDialog::showEvent(event);
}

void TTPgTimeForm::FormShow() {
  MptDbgPrint("bInstance = %d  \n", bInstance);
  tPgtime_ListView->clear();
  // A bInstance of MAX_PORT_NUM or more shows port 0 instead, while the log line above holds the
  // value as set.
  const uint8_t port = bInstance < MAX_PORT_NUM ? bInstance : 0;
  for (const ProgTimeRow& row :
       ProgramTimeRows(aProgTime[port], AP_Flash.bMPChannel, AP_Flash.bMPBank, AP_INIState.TProgramTimeThreshold)) {
    // The list as parent appends the item and owns it, so the next clear() deletes it.
    auto* item = new QTreeWidgetItem(tPgtime_ListView);
    item->setText(0, QString::number(row.number));
    item->setText(1, QString::number(row.channel));
    item->setText(2, QString::number(row.bank));
    item->setText(3, QString::number(row.timeUs));
    item->setText(4, QString::fromStdString(row.yield));
  }
}
