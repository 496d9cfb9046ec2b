/*
 * Joins named Qt controls to code that reads and writes them as 8-bit texts, marks and indexes.
 * The view looks each control up by name and casts it to the kinds it knows; a look-up that finds
 * nothing reads as empty, false or -1, and a write to it does nothing. The other way round, the
 * connecting functions tie a handler to the signal that fits the kind of control. List handlers
 * and code that rebuilds a list share a counter kept on the list itself: ListCodeChange raises it
 * for its scope, and those handlers stay quiet while it is above zero.
 */
#include "forms/widgets/SettingsView.h"

#include <QAbstractButton>
#include <QResizeEvent>
#include <algorithm>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QValidator>


namespace {

// A dynamic property on the list, counting the ListCodeChange scopes now open; a list that never
// had one reads as 0.
constexpr const char* kCodeChange = "codeChange";
constexpr int kItemLeft = 8, kFirstItemTop = 20, kItemStep = 22, kItemWidth = 170, kItemHeight = 20;

QString Name(std::string_view name) { return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())); }
QString Latin1(const std::string& text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }
// Characters outside ISO 8859-1 do not survive this conversion.
std::string Bytes(const QString& text) { return text.toLatin1().toStdString(); }

bool CodeChanging(QListWidget* list) { return list->property(kCodeChange).toInt() > 0; }

// Typed input only: a text longer than the limit is refused when it grew.
class TypingLimit final : public QValidator {
 public:
  // The length shown is followed through textChanged, so validate can compare a proposed text with
  // the one it would replace. With a limit of 5 and 8 characters set by code, typing a ninth is
  // refused, while deleting down to 7 passes.
  TypingLimit(QLineEdit* edit, int length) : QValidator(edit), length_(length), shown_(edit->text().size()) {
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { shown_ = text.size(); });
  }
  State validate(QString& input, int&) const override {
    return input.size() > length_ && input.size() > shown_ ? Invalid : Acceptable;
  }

 private:
  int length_;
  qsizetype shown_;
};

}  // namespace

TRadioGroup::TRadioGroup(const QString& name, const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)) {
  setObjectName(name);
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], this);
    button->setObjectName(QString("%1_Item%2").arg(name).arg(i));
    group_->addButton(button, i);
    // The item slots the window's rules move items into.
    button->setGeometry(kItemLeft, kFirstItemTop + kItemStep * i, kItemWidth, kItemHeight);
    buttons_.push_back(button);
    connect(button, &QRadioButton::toggled, this, [this, i](bool on) {
      // The operator's click: the index follows the button.
      if (on && index_ != i) {
        // Stored before the signal, so a handler that asks for ItemIndex gets the new one. The
        // button that loses its mark also toggles, but with `on` false, so one click gives one
        // ItemClick.
        index_ = i;
        emit ItemClick();
      }
    });
  }
}

void TRadioGroup::SetColumns(int columns) {
  // At least one column, since PlaceItems divides by this number.
  columns_ = std::max(1, columns);
  PlaceItems();
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  PlaceItems();
}

// Rows are rounded up and columns filled downwards: 5 items in 2 columns give 3 rows, so item 4
// stands in column 1, row 1, at top 42. In a group 200 wide each column gets (200 - 16) / 2 = 92,
// and that item starts at 100.
void TRadioGroup::PlaceItems() {
  const int count = Count();
  if (count == 0) return;
  const int columnWidth = std::max(1, (width() - 2 * kItemLeft) / columns_);
  const int rows = (count + columns_ - 1) / columns_;
  for (int i = 0; i < count; ++i) {
    QRadioButton* item = buttons_[static_cast<size_t>(i)];
    const int column = i / rows, row = i % rows;
    const int top = columns_ == 1 ? item->y() : kFirstItemTop + kItemStep * row;
    item->setGeometry(kItemLeft + column * columnWidth, top, columnWidth - 2, kItemHeight);
  }
}

int TRadioGroup::ItemIndex() const { return index_; }
int TRadioGroup::Count() const { return static_cast<int>(buttons_.size()); }
QRadioButton* TRadioGroup::Item(int index) const {
  return index >= 0 && index < Count() ? buttons_[static_cast<size_t>(index)] : nullptr;
}

// With 3 items, 7 becomes 2 and -5 becomes -1; in an empty group every index ends as -1. The
// clamping comes before the comparison, so an index that clamps to the current one emits nothing.
void TRadioGroup::SetItemIndex(int index) {
  if (index < -1) index = -1;
  if (index >= Count()) index = Count() - 1;
  if (index == index_) return;
  {
    // Exclusive buttons cannot all be cleared: the group lets go while it
    // sets its own state.
    const QSignalBlocker quiet(group_);
    group_->setExclusive(false);
    for (QRadioButton* b : buttons_) {
      // Unblocked, the button's toggled signal would reach the constructor's slot, which would
      // change the index midway and emit an ItemClick of its own.
      const QSignalBlocker still(b);
      b->setChecked(false);
    }
    if (QRadioButton* b = Item(index)) {
      const QSignalBlocker still(b);
      b->setChecked(true);
    }
    group_->setExclusive(true);
  }
  // Buttons, exclusivity and index all agree before the one signal goes out, so a handler may read
  // the group or set it again.
  index_ = index;
  emit ItemClick();
}

void OnCheckClick(QCheckBox* box, std::function<void()> handler) {
  ConnectGuarded(box, &QCheckBox::toggled, box, std::move(handler));
}

void OnRadioClick(QRadioButton* button, std::function<void()> handler) {
  QObject::connect(button, &QRadioButton::toggled, button, [handler = std::move(handler)](bool on) {
    if (on) RunGuarded(handler);
  });
}

void OnGroupClick(TRadioGroup* group, std::function<void()> handler) {
  ConnectGuarded(group, &TRadioGroup::ItemClick, group, std::move(handler));
}

void OnEditChange(QLineEdit* edit, std::function<void()> handler) {
  ConnectGuarded(edit, &QLineEdit::textChanged, edit, std::move(handler));
}

// The activated signal also comes when the operator picks the entry that is already current, so
// the handler must bear running without a change.
void OnComboChange(QComboBox* combo, std::function<void()> handler) {
  ConnectGuarded(combo, &QComboBox::activated, combo, std::move(handler));
}

void OnListClickCheck(QListWidget* list, std::function<void()> handler) {
  QObject::connect(list, &QListWidget::itemChanged, list, [list, handler = std::move(handler)](QListWidgetItem*) {
    if (!CodeChanging(list)) RunGuarded(handler);
  });
}

// Clearing or filling a list can move its current row, hence the counter test. A row set by code
// outside a ListCodeChange scope does run the handler.
void OnListClick(QListWidget* list, std::function<void()> handler) {
  QObject::connect(list, &QListWidget::currentRowChanged, list, [list, handler = std::move(handler)](int) {
    if (!CodeChanging(list)) RunGuarded(handler);
  });
}

// A count and not a flag, so scopes may nest: 0, 1, 2, then back to 1 and 0, with the handlers
// quiet until the outermost ends. The list must outlive the scope, as the destructor writes to it.
ListCodeChange::ListCodeChange(QListWidget* list) : list_(list) {
  if (list_) list_->setProperty(kCodeChange, list_->property(kCodeChange).toInt() + 1);
}
ListCodeChange::~ListCodeChange() {
  if (list_) list_->setProperty(kCodeChange, list_->property(kCodeChange).toInt() - 1);
}

// A line edit does not own its validator; the edit is made its parent so that both go together.
void LimitTyping(QLineEdit* edit, int length) { edit->setValidator(new TypingLimit(edit, length)); }

void FillComboItems(QComboBox* combo, const QStringList& items) {
  const QSignalBlocker quiet(combo);
  combo->clear();
  combo->addItems(items);
  // Filling an empty combo box can make its first item current, so the selection is cleared last.
  combo->setCurrentIndex(-1);
}

QWidget* WidgetBindingView::Find(std::string_view name) const { return controls_.Find(Name(name)); }

bool WidgetBindingView::Has(std::string_view name) const { return Find(name) != nullptr; }

// A missing control and an empty one both give an empty text; Has tells them apart.
std::string WidgetBindingView::Text(std::string_view name) const {
  QWidget* w = Find(name);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return Bytes(edit->text());
  if (auto* combo = qobject_cast<QComboBox*>(w)) return Bytes(combo->currentText());
  if (auto* label = qobject_cast<QLabel*>(w)) return Bytes(label->text());
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) return Bytes(spin->text());
  return {};
}

void WidgetBindingView::SetText(std::string_view name, const std::string& text) {
  QWidget* w = Find(name);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(Latin1(text));
  else if (auto* label = qobject_cast<QLabel*>(w)) label->setText(Latin1(text));
  else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
    // A spin edit bound by its text takes the number it holds.
    bool number = false;
    const int value = Latin1(text).toInt(&number);
    // A text that is no whole number leaves the value alone, and a number outside the spin box's
    // range is brought to the nearer limit.
    if (number) spin->setValue(value);
  }
}

bool WidgetBindingView::Checked(std::string_view name) const {
  auto* button = qobject_cast<QAbstractButton*>(Find(name));
  return button && button->isChecked();
}

// Signals are not blocked here, so a real change runs the control's handlers; SetDown is the quiet
// way.
void WidgetBindingView::SetChecked(std::string_view name, bool checked) {
  auto* button = qobject_cast<QAbstractButton*>(Find(name));
  if (!button || button->isChecked() == checked) return;
  auto* radio = qobject_cast<QRadioButton*>(button);
  if (radio && !checked && radio->autoExclusive()) {
    // An exclusive radio button is cleared only with its group let go.
    radio->setAutoExclusive(false);
    radio->setChecked(false);
    radio->setAutoExclusive(true);
    return;
  }
  button->setChecked(checked);
}

int WidgetBindingView::ItemIndex(std::string_view name) const {
  QWidget* w = Find(name);
  if (auto* group = qobject_cast<TRadioGroup*>(w)) return group->ItemIndex();
  if (auto* combo = qobject_cast<QComboBox*>(w)) {
    // An edited text that is no item is no selection.
    if (combo->isEditable()) return combo->findText(combo->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    return combo->currentIndex();
  }
  return -1;
}

// The two kinds treat a bad index differently: with 3 items, 7 selects the last of a radio group
// but clears a combo box. The group also announces its change, while the combo box stays silent.
void WidgetBindingView::SetItemIndex(std::string_view name, int index) {
  QWidget* w = Find(name);
  if (auto* group = qobject_cast<TRadioGroup*>(w)) {
    group->SetItemIndex(index);
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    const QSignalBlocker quiet(combo);
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
  }
}

void WidgetBindingView::SetDown(std::string_view name, bool down) {
  if (auto* button = qobject_cast<QAbstractButton*>(Find(name))) {
    const QSignalBlocker quiet(button);
    button->setChecked(down);
  }
}

void WidgetBindingView::SetVisible(std::string_view name, bool visible) {
  if (QWidget* w = Find(name)) w->setVisible(visible);
}

void WidgetBindingView::SetEnabled(std::string_view name, bool enabled) {
  if (QWidget* w = Find(name)) w->setEnabled(enabled);
}

void WidgetBindingView::SetCaption(std::string_view name, const std::string& caption) {
  QWidget* w = Find(name);
  if (auto* label = qobject_cast<QLabel*>(w)) label->setText(Latin1(caption));
  else if (auto* group = qobject_cast<QGroupBox*>(w)) group->setTitle(Latin1(caption));
  else if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setText(Latin1(caption));
}

void WidgetBindingView::ShowBackground() {
  // Calling an empty std::function would throw, and the callback is optional.
  if (showBackground_) showBackground_();
}

BindingView::ListEntries WidgetBindingView::ListItems(std::string_view name) const {
  ListEntries entries;
  if (auto* list = qobject_cast<QListWidget*>(Find(name)))
    for (int i = 0; i < list->count(); ++i)
      entries.emplace_back(Bytes(list->item(i)->text()), list->item(i)->checkState() == Qt::Checked);
  return entries;
}

void WidgetBindingView::SetListItems(std::string_view name, const ListEntries& entries) {
  auto* list = qobject_cast<QListWidget*>(Find(name));
  if (!list) return;
  // Opened before the clearing and held to the end of the function, so neither list handler runs
  // for any step of the rebuild.
  const ListCodeChange code(list);
  list->clear();
  for (const auto& [text, checked] : entries) {
    auto* item = new QListWidgetItem(Latin1(text));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    list->addItem(item);
  }
}
