#pragma once
// The INI editor ("INI Setting"): the tool settings file as a tree of
// sections and their keys; the value of the selected key is changed with
// Apply, keys are added and deleted from the tree's popup menu. Every
// change is written to the file the tree shows, then the main window
// reloads its settings, runs its quiet pre-run check and applies the flash
// part again.
#include <QDialog>
#include <QString>
#include <filesystem>

class QLabel;
class QMenu;
class QAction;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TLabeledEdit;

class TINISettingForm : public QDialog {
  Q_OBJECT
 public:
  // Builds the tree from `toolIni` when the file exists.
  explicit TINISettingForm(const std::filesystem::path& toolIni, QWidget* parent = nullptr);

  QTreeWidget* INISettingTreeView;
  QLabel* ItemLabel;
  TLabeledEdit* INIValueLabeledEdit;
  QPlainTextEdit* INIValueMemo;
  QPushButton* CancelButton;
  QPushButton* ApplyButton;
  QMenu* INISettingTreeViewPopupMenu;
  QAction* INISettingAdd;
  QAction* INISettingDelete;
  std::filesystem::path m_INIFilePath;  // the file the tree was last built from

  // Rebuilds the tree from the file at `path` (a missing file gives an
  // empty tree) and remembers the path.
  void LoadINIToTreeView(const std::filesystem::path& path);
  // Shows the selected node on the right and sets the popup items.
  void TreeViewItemSelected();

  void ApplyButtonClick();
  void INISettingAddClick();
  void INISettingDeleteClick();
  // A press on the tree: the right button selects the node under `pos`
  // (viewport coordinates), shows it and opens the popup menu there.
  void INISettingTreeViewMouseDown(Qt::MouseButton button, const QPoint& pos);

  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QTreeWidgetItem* SelectedKey() const;
  QString shownValue_;  // the selected key's value as the file held it when shown or applied
  void Recolour();
  // The main window's steps after a change of the file.
  void AfterFileChange();
};
