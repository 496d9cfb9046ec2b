#pragma once
// The setting pages' controls as the binding sees them, and the one place
// where their event rules meet Qt: a check box runs its handler on every
// change of state, a radio button when it becomes checked, a radio group
// when its index changes (by code too), an edit on every change of text; a
// combo box only on the operator's choice; the check list only on the
// operator's marks; a speed button set down by code runs nothing.
#include <QGroupBox>
#include <QStringList>
#include <exception>
#include <functional>
#include <vector>

#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/NamedControls.h"
#include "run/settings/BindingView.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;

// A titled group of radio buttons with one index; its buttons are named
// "<name>_Item<i>".
class TRadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  TRadioGroup(const QString& name, const QString& caption, const QStringList& items, QWidget* parent);
  int ItemIndex() const;
  // -1 clears the group; an index past the last item selects the last.
  // Runs the group's handler when the index changes.
  void SetItemIndex(int index);
  int Count() const;
  QRadioButton* Item(int index) const;
  // Items stand in this many columns, filled top to bottom (1 at first).
  void SetColumns(int columns);

 signals:
  // The index changed, by the operator or by code.
  void ItemClick();

 private:
  void resizeEvent(QResizeEvent* event) override;
  // Each item takes its column's width inside the frame; with one column
  // the items keep the tops they were given.
  void PlaceItems();

  QButtonGroup* group_;
  std::vector<QRadioButton*> buttons_;
  int index_ = -1;
  int columns_ = 1;
};

// Event rules: the handler runs as the rule of its kind of control says.
void OnCheckClick(QCheckBox* box, std::function<void()> handler);
void OnRadioClick(QRadioButton* button, std::function<void()> handler);
void OnGroupClick(TRadioGroup* group, std::function<void()> handler);
void OnEditChange(QLineEdit* edit, std::function<void()> handler);
void OnComboChange(QComboBox* combo, std::function<void()> handler);
void OnListClickCheck(QListWidget* list, std::function<void()> handler);
// The selected entry changed by the operator (not by a rebuild).
void OnListClick(QListWidget* list, std::function<void()> handler);

// Changes made by code to a check list: its check handler does not run.
class ListCodeChange {
 public:
  explicit ListCodeChange(QListWidget* list);
  ~ListCodeChange();
  ListCodeChange(const ListCodeChange&) = delete;
  ListCodeChange& operator=(const ListCodeChange&) = delete;

 private:
  QListWidget* list_;
};

// The operator types at most `length` characters; a longer text set by code
// stays whole (and can be shortened).
void LimitTyping(QLineEdit* edit, int length);

// A combo box filled in code selects nothing until told.
void FillComboItems(QComboBox* combo, const QStringList& items);


// The binding's view of a window's controls, found by name under `root`;
// texts in the settings files' 8-bit character set (ISO 8859-1). The names
// are resolved at the first look-up (NamedControls): one walk over the
// window indexes them all for the view's copy.
class WidgetBindingView : public BindingView {
 public:
  explicit WidgetBindingView(QWidget& root, std::function<void()> showBackground = {})
      : root_(root), controls_(root), showBackground_(std::move(showBackground)) {}
  bool Has(std::string_view name) const override;
  std::string Text(std::string_view name) const override;
  void SetText(std::string_view name, const std::string& text) override;
  bool Checked(std::string_view name) const override;
  void SetChecked(std::string_view name, bool checked) override;
  int ItemIndex(std::string_view name) const override;
  void SetItemIndex(std::string_view name, int index) override;
  void SetDown(std::string_view name, bool down) override;
  void SetVisible(std::string_view name, bool visible) override;
  void SetEnabled(std::string_view name, bool enabled) override;
  void SetCaption(std::string_view name, const std::string& caption) override;
  void ShowBackground() override;
  ListEntries ListItems(std::string_view name) const override;
  void SetListItems(std::string_view name, const ListEntries& entries) override;

 private:
  QWidget* Find(std::string_view name) const;
  QWidget& root_;
  NamedControls controls_;
  std::function<void()> showBackground_;
};
