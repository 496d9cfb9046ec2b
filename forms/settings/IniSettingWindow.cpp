/*
 * Shows the sections and keys of one INI file as a tree and lets the operator change, add or
 * delete a key. The tree holds names only; a key's value is read from the file when the key is
 * selected. Each edit goes through Change, which applies it to the file's current text and reports
 * a refusal. Once the write succeeds the tree is adjusted in place and AfterFileChange makes the
 * main window load the file again, so a refused edit leaves both tree and settings as they were.
 */
#include "forms/settings/IniSettingWindow.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/LocalText.h"

#include <QCursor>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <functional>
#include <optional>

#include "base/Logger.h"
#include "base/ReportText.h"
#include "forms/settings/FlashSettingPage.h"
#include "forms/settings/IniTree.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/main/MainForm.h"
#include "forms/main/MainFormRun.h"
#include "forms/widgets/ProgramWindows.h"
#include "forms/settings/SettingsReload.h"
#include "platform/DialogService.h"
#include "settings/CounterLine.h"
#include "settings/ProfileIni.h"
#include "settings/ToolSettings.h"

namespace {


template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

constexpr const char* kLineKeysStay =
    "LineId= and LineFile= in [DeviceSetting] are the line's identity, which every save writes as the file holds it: "
    "the change was not made. A copy of a line's file becomes a line of its own at its first START (answer Yes "
    "there).";

// Changes the settings file through its counters' door (never while a
// station sharing it saves the counters, never over a hard link), on its
// text as it is then. `change` gives a refusal's text, or nothing; a
// refusal or failure is shown and stops the change there.
bool Change(const std::filesystem::path& path, const std::function<std::optional<std::string>(TIniFile&)>& change) {
  // Tells two failures apart. A refusal by the edit itself is shown in its own words, while an
  // unreadable or unwritable file gets the file name and "could not be written" in front.
  bool refused = false;
  const SettingsResult saved = RewriteSettingsFile(
      path.string(), [&](const std::filesystem::path& file, std::string& refusal) -> std::optional<std::string> {
        TIniFile ini(file);
        // Stops before the edit: the text returned at the end would otherwise replace a file whose
        // content had not been loaded.
        if (ini.LoadStatus() == platform::ReadStatus::Unreadable) {
          refusal = ini.LoadError();
          return std::nullopt;
        }
        // Taken before the edit runs, as the comparison after it needs the old keys. Changing,
        // adding or deleting a line key makes the two differ, and the edit is refused.
        const settings::LineKeys line = settings::LineKeysIn(ini.Text());
        std::optional<std::string> why = change(ini);
        // Every save writes the line's keys as the file holds them: a change
        // of them would be put back at once.
        if (!why && settings::LineKeysIn(ini.Text()) != line) why = kLineKeysStay;
        if (why) {
          refused = true;
          refusal = std::move(*why);
          return std::nullopt;
        }
        // Returning text asks for the file to be written with it; the empty returns above ask for
        // no write and carry the reason in `refusal`.
        return ini.Text();
      });
  if (saved) return true;
  MptDbgPrint("######### - %s not written: %s\n", path.string().c_str(), saved.message.c_str());
  platform::ShowError(refused ? saved.message : path.filename().string() + " could not be written: " + saved.message);
  return false;
}

}  // namespace

TINISettingForm::TINISettingForm(const std::filesystem::path& toolIni, QWidget* parent) : QDialog(parent) {
  setObjectName("INISettingForm");
  setWindowTitle("INI Setting");
  setModal(true);
  setFixedSize(544, 371);
  QFont font("Arial");
  font.setPixelSize(11);
  setFont(font);

  INISettingTreeView = Named(new QTreeWidget(this), "INISettingTreeView");
  INISettingTreeView->setGeometry(8, 8, 268, 355);
  INISettingTreeView->setHeaderHidden(true);
  INISettingTreeView->setIndentation(19);
  INISettingTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The menu is opened from the event filter on a right press, so Qt's own context menu handling
  // is switched off.
  INISettingTreeView->setContextMenuPolicy(Qt::PreventContextMenu);
  // Both objects need the filter: an item view gets its mouse events on the viewport but its key
  // events on the view itself.
  INISettingTreeView->viewport()->installEventFilter(this);
  INISettingTreeView->installEventFilter(this);
  ConnectGuarded(INISettingTreeView, &QTreeWidget::itemClicked, this, [this] { TreeViewItemSelected(); });

  ItemLabel = Named(new QLabel("Setting", this), "ItemLabel");
  ItemLabel->setGeometry(288, 10, 248, 20);
  auto* rule = Named(new QFrame(this), "ItemRule");
  rule->setFrameShape(QFrame::HLine);
  rule->setGeometry(288, 32, 248, 4);
  auto* group = Named(new QGroupBox(this), "ValueGroupBox");
  group->setGeometry(288, 44, 248, 280);
  INIValueLabeledEdit = Named(new TLabeledEdit(group), "INIValueLabeledEdit");
  INIValueLabeledEdit->setGeometry(48, 20, 190, 22);
  INIValueLabeledEdit->SetLabelText("Value");
  INIValueLabeledEdit->setVisible(false);
  // Apply only while the value differs from the one shown: a key that
  // changes nothing (Tab, an arrow) or a text typed back leaves it grey.
  ConnectGuarded(INIValueLabeledEdit, &QLineEdit::textEdited, this,
                 [this](const QString& text) { ApplyButton->setEnabled(text != shownValue_); });
  INIValueMemo = Named(new QPlainTextEdit(group), "INIValueMemo");
  INIValueMemo->setGeometry(8, 50, 230, 220);
  INIValueMemo->setReadOnly(true);
  INIValueMemo->setVisible(false);

  CancelButton = Named(new QPushButton("Cancel", this), "CancelButton");
  CancelButton->setGeometry(372, 336, 75, 25);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  ApplyButton = Named(new QPushButton("Apply", this), "ApplyButton");
  ApplyButton->setGeometry(456, 336, 75, 25);
  ApplyButton->setEnabled(false);
  ConnectGuarded(ApplyButton, &QPushButton::clicked, this, &TINISettingForm::ApplyButtonClick);

  INISettingTreeViewPopupMenu = Named(new QMenu(this), "INISettingTreeViewPopupMenu");
  INISettingAdd = INISettingTreeViewPopupMenu->addAction("Add");
  INISettingAdd->setObjectName("INISettingAdd");
  ConnectGuarded(INISettingAdd, &QAction::triggered, this, &TINISettingForm::INISettingAddClick);
  INISettingDelete = INISettingTreeViewPopupMenu->addAction("Delete");
  INISettingDelete->setObjectName("INISettingDelete");
  ConnectGuarded(INISettingDelete, &QAction::triggered, this, &TINISettingForm::INISettingDeleteClick);

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move((area.width() - width()) / 2, (area.height() - height()) / 2);
  }
  // With the error code a failed lookup counts as "not there" instead of throwing out of the
  // constructor.
  std::error_code ec;
  if (std::filesystem::exists(toolIni, ec))
    LoadINIToTreeView(toolIni);
  else
    MptDbgPrint("Can't find default INI file, tool will not build INI setting TreeView!\n");
}

// Sections become top-level items and keys their children. The rest of the window relies on this
// depth to tell them apart: an item with a parent is a key.
void TINISettingForm::LoadINIToTreeView(const std::filesystem::path& path) {
  INISettingTreeView->clear();
  ItemLabel->setText("Setting");
  INIValueLabeledEdit->setVisible(false);
  ApplyButton->setEnabled(false);
  // Later reads and edits go to this path, so it has to change together with the tree.
  m_INIFilePath = path;
  const TIniFile ini(path);
  for (const IniTreeSection& section : IniTreeOf(ini)) {
    auto* node = new QTreeWidgetItem(INISettingTreeView, QStringList{Q(section.name)});
    for (const std::string& key : section.keys) new QTreeWidgetItem(node, QStringList{Q(key)});
  }
  Recolour();
}

// Null for a section as well as for no selection, which is why Apply, Delete and Add do nothing
// unless a key is current.
QTreeWidgetItem* TINISettingForm::SelectedKey() const {
  QTreeWidgetItem* item = INISettingTreeView->currentItem();
  return item && item->parent() ? item : nullptr;
}

// Brings the right-hand side in line with the current item: nothing, a section title, or a key
// with its value. Text typed but not applied is replaced by the value in the file.
void TINISettingForm::TreeViewItemSelected() {
  QTreeWidgetItem* item = INISettingTreeView->currentItem();
  ApplyButton->setEnabled(false);
  INIValueMemo->setVisible(false);
  const bool key = item && item->parent();
  INIValueLabeledEdit->setVisible(key);
  // The popup can open on a section too; both of its entries are then grey.
  INISettingAdd->setEnabled(key);
  INISettingDelete->setEnabled(key);
  if (!item) {
    ItemLabel->setText("Setting");
    return;
  }
  if (!key) {
    ItemLabel->setText(item->text(0));
    return;
  }
  ItemLabel->setText(item->parent()->text(0) + " - " + item->text(0));
  // Read again on each selection, so a value that something else wrote to the file since the tree
  // was built is shown as it is now.
  const TIniFile ini(m_INIFilePath);
  const std::string section = S(item->parent()->text(0)), name = S(item->text(0));
  // A key that has gone from the file shows "N/A". That text is also the one Apply compares with,
  // so the button stays grey until the operator types something else.
  shownValue_ = ini.ValueExists(section, name) ? Q(ini.ReadString(section, name, "")) : "N/A";
  INIValueLabeledEdit->setText(shownValue_);
}

void TINISettingForm::ApplyButtonClick() {
  QTreeWidgetItem* item = SelectedKey();
  if (!item) return;
  const std::string section = S(item->parent()->text(0)), name = S(item->text(0)), value = S(INIValueLabeledEdit->text());
  const bool changed = Change(m_INIFilePath, [&](TIniFile& ini) -> std::optional<std::string> {
    if (!ini.WriteString(section, name, value)) return "The value cannot be written as one line of the file.";
    return std::nullopt;
  });
  if (!changed) return;
  // The value just written becomes the one to compare with; otherwise typing the old value back
  // would leave Apply grey although the file differs.
  shownValue_ = INIValueLabeledEdit->text();
  ApplyButton->setEnabled(false);
  AfterFileChange();
}

void TINISettingForm::INISettingDeleteClick() {
  QTreeWidgetItem* item = SelectedKey();
  if (!item) return;
  const std::string section = S(item->parent()->text(0)), name = S(item->text(0));
  // The file may be the one the counters are kept in: No is the default.
  if (!platform::Dialogs().AskYesNoDefaultNo("Delete",
                                             FormatText("Delete the parameter %s of [%s]?", name.c_str(), section.c_str())))
    return;
  const bool changed = Change(m_INIFilePath, [&](TIniFile& ini) -> std::optional<std::string> {
    ini.DeleteKey(section, name);
    return std::nullopt;
  });
  if (!changed) return;
  // Deleting the item also takes it out of the tree. Qt may make a neighbour current, so the
  // selection is cleared afterwards and the right-hand side emptied; a second Delete then cannot
  // hit a key the operator did not pick.
  delete item;
  INISettingTreeView->setCurrentItem(nullptr);
  TreeViewItemSelected();
  Recolour();
  AfterFileChange();
}

// The new key goes into the section of the selected key, so a section without keys cannot get its
// first one here.
void TINISettingForm::INISettingAddClick() {
  QTreeWidgetItem* item = SelectedKey();
  if (!item) return;
  const std::optional<std::string> name = platform::Dialogs().AskText("Please Input the Parameter", "Parameter", "", false);
  // Cancel gives no name and OK may give an empty one; neither touches the file.
  if (!name || name->empty()) return;
  QTreeWidgetItem* sectionNode = item->parent();
  const std::string section = S(sectionNode->text(0));
  const bool changed = Change(m_INIFilePath, [&](TIniFile& ini) -> std::optional<std::string> {
    // A name the section holds already would lose its value to the empty one.
    if (ini.ValueExists(section, *name))
      return FormatText("The parameter %s exists in [%s] already.", name->c_str(), section.c_str());
    if (!ini.WriteString(section, *name, "")) return FormatText("%s cannot be a parameter name.", name->c_str());
    return std::nullopt;
  });
  if (!changed) return;
  // The new key is put last under its section, and the selection stays on the old key. Its value
  // is empty until it is selected and given one.
  new QTreeWidgetItem(sectionNode, QStringList{Q(*name)});
  Recolour();
  AfterFileChange();
}

void TINISettingForm::INISettingTreeViewMouseDown(Qt::MouseButton button, const QPoint& pos) {
  if (button != Qt::RightButton) return;
  // The event filter swallows the right press, so the tree does not move the selection itself. On
  // blank space itemAt gives null: the selection is cleared and the menu stays closed.
  INISettingTreeView->setCurrentItem(INISettingTreeView->itemAt(pos));
  TreeViewItemSelected();
  if (INISettingTreeView->currentItem()) INISettingTreeViewPopupMenu->popup(QCursor::pos());
}

bool TINISettingForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == INISettingTreeView->viewport() && event->type() == QEvent::MouseButtonPress) {
    auto* press = static_cast<QMouseEvent*>(event);
    if (press->button() == Qt::RightButton) {
      INISettingTreeViewMouseDown(press->button(), press->position().toPoint());
      // Ends the event here, so the tree does not handle the same press a second time.
      return true;
    }
  } else if (watched == INISettingTreeView && event->type() == QEvent::KeyRelease) {
    // Covers moves with the arrow keys, which itemClicked does not report. By the release the
    // current item has already moved.
    TreeViewItemSelected();
  }
  return QDialog::eventFilter(watched, event);
}

void TINISettingForm::showEvent(QShowEvent* event) {
  // The file may have changed while the window was hidden, so the value of a key still selected is
  // read again.
  if (INISettingTreeView->currentItem()) TreeViewItemSelected();
  QDialog::showEvent(event);
}

// Works out all colours anew, because RedSections and RedKeys are given whole lists of names and
// one added or deleted key may affect its neighbours. Entry i of each answer belongs to item i, so
// the tree must not change in between. An empty brush puts the default colour back.
void TINISettingForm::Recolour() {
  std::vector<std::string> sections;
  for (int i = 0; i < INISettingTreeView->topLevelItemCount(); ++i) sections.push_back(S(INISettingTreeView->topLevelItem(i)->text(0)));
  const std::vector<bool> redSections = RedSections(sections);
  const QBrush red(Qt::red);
  for (int i = 0; i < INISettingTreeView->topLevelItemCount(); ++i) {
    QTreeWidgetItem* node = INISettingTreeView->topLevelItem(i);
    node->setForeground(0, redSections[static_cast<size_t>(i)] ? red : QBrush());
    std::vector<std::string> keys;
    for (int k = 0; k < node->childCount(); ++k) keys.push_back(S(node->child(k)->text(0)));
    const std::vector<bool> redKeys = RedKeys(sections[static_cast<size_t>(i)], keys);
    for (int k = 0; k < node->childCount(); ++k) node->child(k)->setForeground(0, redKeys[static_cast<size_t>(k)] ? red : QBrush());
  }
}

// Called after a successful write. ReadINI comes first so that the check and the change sequence
// work with what the file now holds. Without a main window the file stays changed and nothing is
// refreshed.
void TINISettingForm::AfterFileChange() {
  auto* main = ProgramWindow<TMainForm>("MainForm");
  if (!main) return;
  ReadINI(*main, m_INIFilePath);
  WindowCheckBeforeExecute(*main, false);
  FlashInfoChange(*main);
}
