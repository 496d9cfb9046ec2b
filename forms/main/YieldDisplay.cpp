/*
 * Shows the pass and total counters of AP_INIState in the bottom row, with a button to reset them.
 * BuildYieldDisplay makes the controls and ends in ShowYieldCount, which can be called again
 * whenever the counters change. The edit is looked up by its object name, so no pointer to it is
 * kept.
 */
#include "forms/main/YieldDisplay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "base/ReportText.h"
#include "forms/main/BottomPanel.h"
#include "forms/main/MainForm.h"
#include "forms/main/Shutdown.h"
#include "forms/widgets/GuardedSlots.h"
#include "settings/ApIniState.h"

std::string YieldText(uint32_t pass, uint32_t total) { return FormatText("%u / %u", pass, total); }

void ShowYieldCount(TMainForm& form) {
  // Before the edit is built this does nothing.
  if (auto* yield = form.findChild<QLineEdit*>("YieldLabeledEdit"))
    yield->setText(QString::fromStdString(YieldText(AP_INIState.passCount, AP_INIState.totalCount)));
}

void BuildYieldDisplay(TMainForm& form) {
  // The edit stands for all three controls: if it exists, a second call only refreshes the text.
  if (!form.findChild<QLineEdit*>("YieldLabeledEdit")) {
    QWidget* bottom = BottomPanelOf(form);
    QWidget* parent = bottom ? bottom : form.centralWidget();
    auto* caption = new QLabel("Pass/Total", parent);
    caption->setObjectName("YieldLabel");
    auto* edit = new QLineEdit(parent);
    edit->setObjectName("YieldLabeledEdit");
    edit->setReadOnly(true);
    edit->setFixedWidth(110);
    caption->setBuddy(edit);
    auto* reset = new QPushButton("Reset", parent);
    reset->setObjectName("ResetYieldButton");
    ConnectGuarded(reset, &QPushButton::clicked, &form, [&form] { ResetYieldButtonClick(form); });
    // Right of START and the run's clock in the bottom row.
    for (QWidget* w : {static_cast<QWidget*>(caption), static_cast<QWidget*>(edit), static_cast<QWidget*>(reset)})
      AddToBottomPanel(form, w, BottomSide::Left);
  }
  ShowYieldCount(form);
}
