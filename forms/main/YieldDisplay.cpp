#include "forms/main/YieldDisplay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "base/ReportText.h"
#include "forms/main/MainForm.h"
#include "forms/main/Shutdown.h"
#include "settings/ApIniState.h"

std::string YieldText(int32_t pass, int32_t total) { return FormatText("%d / %d", pass, total); }

void ShowYieldCount(TMainForm& form) {
  if (auto* yield = form.findChild<QLineEdit*>("YieldLabeledEdit"))
    yield->setText(QString::fromStdString(YieldText(AP_INIState.passCount, AP_INIState.totalCount)));
}

void BuildYieldDisplay(TMainForm& form) {
  if (!form.findChild<QLineEdit*>("YieldLabeledEdit")) {
    QWidget* top = form.findChild<QWidget*>("TopPanel");
    QWidget* parent = top ? top : form.centralWidget();
    auto* caption = new QLabel("Pass/Total", parent);
    caption->setObjectName("YieldLabel");
    auto* edit = new QLineEdit(parent);
    edit->setObjectName("YieldLabeledEdit");
    edit->setReadOnly(true);
    edit->setFixedWidth(110);
    caption->setBuddy(edit);
    auto* reset = new QPushButton("Reset", parent);
    reset->setObjectName("ResetYieldButton");
    QObject::connect(reset, &QPushButton::clicked, &form, [&form] { ResetYieldButtonClick(form); });
    // Right of START in its row.
    if (auto* row = top ? qobject_cast<QHBoxLayout*>(top->layout()) : nullptr) {
      int at = row->indexOf(form.findChild<QWidget*>("ExecuteButton")) + 1;
      for (QWidget* w : {static_cast<QWidget*>(caption), static_cast<QWidget*>(edit), static_cast<QWidget*>(reset)})
        row->insertWidget(at++, w);
    }
  }
  ShowYieldCount(form);
}
