#pragma once
// The Device Setting, SYS FW Setting and Identify Setting pages of the main
// window's setting page control, their controls named as the binding rows
// address them, and the wiring of the pages' click and change handlers
// (run/settings/OptionHandlers) to those controls.
#include <QObject>
#include <QSpinBox>
#include <QString>

class QTabWidget;
class TMainForm;
struct OptionHandler;

// A spin edit bound by its text: it holds any number a record can give,
// and its arrows keep to the range the operator may choose.
class TSpinEdit : public QSpinBox {
  Q_OBJECT
 public:
  TSpinEdit(QWidget* parent, int stepMinimum, int stepMaximum);
  void stepBy(int steps) override;

 protected:
  StepEnabled stepEnabled() const override;

 private:
  int stepMinimum_, stepMaximum_;
};

// Reports every run of a page handler, for whoever watches the window (a
// test's signal spy); the window's child "SettingHandlers".
class SettingHandlerEvents : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 signals:
  // `acted` is false when the handler returned at once (window not ready).
  void HandlerRan(const QString& name, bool acted);
};

// The records are being copied into the controls while one lives: the
// handlers the copy runs load nothing back.
class SettingsFill {
 public:
  SettingsFill();
  ~SettingsFill();
  SettingsFill(const SettingsFill&) = delete;
  SettingsFill& operator=(const SettingsFill&) = delete;
  static bool Active();
};

// Makes the three pages' controls on the page control's pages (Device at
// index 3, SYS FW at 4, Identify at 8, whose hidden option pages already
// exist) and wires their handlers.
void BuildDevicePages(TMainForm& form, QTabWidget* pages);

// Runs one page handler on the window's live records and reports it
// through the window's "SettingHandlers".
void RunSettingHandler(TMainForm& form, const OptionHandler& handler);
