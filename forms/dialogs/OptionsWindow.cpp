/*
 * Shows the options pages chosen in a tree, loads the background text and colours from the
 * settings file and writes them back on Apply. Selecting a node reads the file anew and records
 * the resulting control state as the baseline; later edits are compared with that baseline to
 * decide whether Apply is enabled. Apply rewrites the file, has the main window reload it and sets
 * a new baseline. Outside the window's own events, CapturePortNumber fills in device numbers from
 * a port scan, and OptionsClick saves the current settings before the window opens.
 */
#include "forms/dialogs/OptionsWindow.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QTreeWidget>

#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/main/MainForm.h"
#include "forms/main/PanelBinding.h"
#include "forms/widgets/ProgramWindows.h"
#include "forms/widgets/SettingsView.h"
#include "forms/settings/SettingsReload.h"
#include "platform/DialogService.h"
#include "platform/Paths.h"
#include "settings/ApIniState.h"
#include "settings/InitDome.h"
#include "settings/LoadPath.h"
#include "settings/ProfileIni.h"
#include "settings/ToolSettings.h"

namespace {

constexpr const char* kRootNode = "Environment Options";
// The same constant labels the tree node and its page. TreeViewItemSelected pairs the two by equal
// text, so they must not be given separate strings.
constexpr const char* kBackgroundPage = "Background Text/Color";
constexpr const char* kDeviceMappingPage = "Device Mapping";
constexpr int kBackgroundTextLimit = 32;
constexpr int kColourRole = Qt::UserRole;

// FromFile and ToFile are a pair: both use the system's 8-bit encoding, so a text that encoding
// can hold comes back from the file as it was typed.
QString FromFile(const std::string& text) { return QString::fromLocal8Bit(text.c_str()); }
std::string ToFile(const QString& text) { return text.toLocal8Bit().toStdString(); }

// The caption property is what ties a page to its tree node. The page is made without a parent;
// the stacked widget takes ownership when it is added.
QWidget* NewPage(const char* name, const char* caption) {
  auto* page = new QWidget;
  page->setObjectName(name);
  page->setProperty("caption", QString(caption));
  return page;
}

// The black frame keeps a white swatch visible on a white list. A one-pixel pen draws a rectangle
// one pixel wider and higher than its size, hence 15 x 11 for a 16 x 12 picture.
QIcon Swatch(TColor colour) {
  QPixmap pixmap(16, 12);
  pixmap.fill(ToQColor(colour));
  QPainter painter(&pixmap);
  painter.setPen(Qt::black);
  painter.drawRect(0, 0, pixmap.width() - 1, pixmap.height() - 1);
  return QIcon(pixmap);
}

void ShowConversionError(const std::string& text) {
  platform::Dialogs().ShowMessage(platform::MessageKind::Error, "Error", text);
}

}  // namespace

TOptionsForm::TOptionsForm(QWidget* parent) : QDialog(parent) {
  setObjectName("OptionsForm");
  setWindowTitle("Options");
  QFont arial("Arial");
  arial.setPixelSize(11);
  setFont(arial);
  setFixedSize(594, 371);

  OptionsTreeView = NamedAt(new QTreeWidget(this), "OptionsTreeView", {8, 8, 240, 355});
  OptionsTreeView->setHeaderHidden(true);
  OptionsTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto* root = new QTreeWidgetItem(OptionsTreeView, QStringList(kRootNode));
  new QTreeWidgetItem(root, QStringList(kBackgroundPage));
  OptionsTreeView->expandAll();
  // With no current node, the first showing loads no page; the operator has to pick one.
  OptionsTreeView->setCurrentItem(nullptr);
  OptionsTreeView->clearSelection();
  // Mouse events go to the tree's viewport and key events to the tree itself, so the filter must
  // be installed on both.
  OptionsTreeView->viewport()->installEventFilter(this);
  OptionsTreeView->installEventFilter(this);

  OptionsLabel = NamedAt(new QLabel("Ebvironment Options", this), "OptionsLabel", {256, 8, 332, 20});
  auto* bevel = NamedAt(new QFrame(this), "Bevel1", {256, 30, 332, 4});
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);

  OptionsPageControl = NamedAt(new QStackedWidget(this), "OptionsPageControl", {256, 40, 332, 276});
  NoPage = NewPage("NoPage", "");
  OptionsPageControl->addWidget(NoPage);
  BuildBackgroundPage();
  BuildDeviceMappingPage();
  OptionsPageControl->setCurrentWidget(NoPage);

  CancelButton = NamedAt(new QPushButton("Cancel", this), "CancelButton", {400, 332, 88, 28});
  ConnectGuarded(CancelButton, &QPushButton::clicked, this, &TOptionsForm::CancelButtonClick);
  ApplyButton = NamedAt(new QPushButton("Apply", this), "ApplyButton", {498, 332, 88, 28});
  ApplyButton->setEnabled(false);
  ApplyButton->setAutoDefault(false);
  CancelButton->setAutoDefault(false);
  ConnectGuarded(ApplyButton, &QPushButton::clicked, this, &TOptionsForm::ApplyButtonClick);

  // Must come after both pages are built, since PageState reads the controls of each.
  PageLoaded();
  CentreOnScreen(*this);
}

void TOptionsForm::BuildBackgroundPage() {
  TabSheet1 = NewPage("TabSheet1", kBackgroundPage);
  OptionsPageControl->addWidget(TabSheet1);
  BackgroundTextLabeledEdit = NamedAt(new TLabeledEdit(TabSheet1), "BackgroundTextLabeledEdit", {100, 8, 224, 22});
  BackgroundTextLabeledEdit->SetLabelText("Background Text");
  LimitTyping(BackgroundTextLabeledEdit, kBackgroundTextLimit);
  // textEdited reports the operator's changes only. The setText calls that load a page don't raise
  // it, so loading doesn't count as an edit.
  ConnectGuarded(BackgroundTextLabeledEdit, &QLineEdit::textEdited, this, &TOptionsForm::LabeledEditKeyPress);
  auto* textLabel = new QLabel("Text Color", TabSheet1);
  textLabel->setGeometry(8, 40, 156, 16);
  auto* panelLabel = new QLabel("Background Color", TabSheet1);
  panelLabel->setGeometry(170, 40, 156, 16);
  BackgroundTextColorColorListBox = NewColourList("BackgroundTextColorColorListBox", 8);
  BackgroundColorListBox = NewColourList("BackgroundColorListBox", 170);
}

// Builds one colour list of the background page. Each row keeps its colour value under
// kColourRole, and both selecting and reading back go by that value, not by the name shown.
// Identifiers of the Special group are left out.
QListWidget* TOptionsForm::NewColourList(const char* name, int left) {
  auto* list = NamedAt(new QListWidget(TabSheet1), name, {left, 58, 154, 210});
  for (const ColourIdent& ident : ColourIdents()) {
    if (ident.group == ColourGroup::Special) continue;
    auto* item = new QListWidgetItem(Swatch(ident.value), QString::fromLatin1(ident.name.data(), ident.name.size()), list);
    item->setData(kColourRole, ident.value);
  }
  // The operator's choice, by mouse or keyboard; a choice made by code is not.
  ConnectGuarded(list, &QListWidget::currentRowChanged, this, [this] {
    if (!selectingInCode_) EnableApplyButton();
  });
  // On a mouse press the current row can change before the item is marked as selected, and
  // SelectedColourText asks for both. The click signal repeats the comparison once the selection
  // has settled.
  ConnectGuarded(list, &QListWidget::itemClicked, this, &TOptionsForm::EnableApplyButton);
  return list;
}

void TOptionsForm::BuildDeviceMappingPage() {
  TabSheet2 = NewPage("TabSheet2", kDeviceMappingPage);
  OptionsPageControl->addWidget(TabSheet2);
  // Allows up to three digits and also an empty edit.
  const auto* digits = new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), TabSheet2);
  for (int row = 0; row < 4; ++row) {
    auto* port = new QLabel("Port", TabSheet2);
    port->setGeometry(4, 24 + row * 40, 30, 20);
    for (int column = 0; column < 4; ++column) {
      // Row 2, column 1 gives 2 * 4 + 1 = 9: the edit is shown as "Device 10", named
      // Device10LabeledEdit and kept at index 9.
      const int d = row * 4 + column;
      auto* edit = new TLabeledEdit(TabSheet2);
      edit->setObjectName(QString("Device%1LabeledEdit").arg(d + 1));
      edit->setGeometry(36 + column * 74, 24 + row * 40, 40, 20);
      edit->SetLabelText(QString("Device %1").arg(d + 1));
      // Must follow setGeometry, because the caption's place is worked out from the edit's
      // position; for the first row it is 24 - 16 = 8.
      edit->EditLabel()->move(edit->x(), edit->y() - 16);  // the caption above the edit
      edit->setValidator(digits);
      edit->setText("0");
      ConnectGuarded(edit, &QLineEdit::textEdited, this, &TOptionsForm::LabeledEditKeyPress);
      DeviceLabeledEdit[static_cast<size_t>(d)] = edit;
    }
  }
  auto* advanced = NamedAt(new QGroupBox("Advanced", TabSheet2), "AdvancedGroupBox", {4, 180, 324, 90});
  AutoCapturePortNumCheckBox =
      NamedAt(new QCheckBox("Auto capture port number", advanced), "AutoCapturePortNumCheckBox", {8, 18, 310, 20});
  AutoAlignmentCheckBox =
      NamedAt(new QCheckBox("Auto alignment by device mapping", advanced), "AutoAlignmentCheckBox", {8, 40, 310, 20});
  ShowBarcodeInDeviceNumSequencyCheckBox =
      NamedAt(new QCheckBox("Show barcode inputbox in device number sequency", advanced),
              "ShowBarcodeInDeviceNumSequencyCheckBox", {8, 62, 310, 20});
  ConnectGuarded(AutoAlignmentCheckBox, &QCheckBox::clicked, this, &TOptionsForm::EnableApplyButton);
  // Ticking this box unticks and locks the auto capture box, so the two are not on together.
  // Unticking it only unlocks the other and doesn't restore its tick. The comparison comes last,
  // to see both changes.
  ConnectGuarded(ShowBarcodeInDeviceNumSequencyCheckBox, &QCheckBox::clicked, this, [this](bool on) {
    if (on) AutoCapturePortNumCheckBox->setChecked(false);
    AutoCapturePortNumCheckBox->setEnabled(!on);
    EnableApplyButton();
  });
}

// Cancel only closes the window, so unapplied edits are still in the controls at the next showing.
// Loading the selected node again replaces the background page's edits with the file's values.
void TOptionsForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (OptionsTreeView->currentItem() && OptionsTreeView->currentItem()->isSelected()) TreeViewItemSelected();
}

// Acts on the release, when the tree has already moved its current item at the press. The event is
// then passed on, so the tree's own handling is unchanged.
bool TOptionsForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == OptionsTreeView->viewport() && event->type() == QEvent::MouseButtonRelease) {
    OptionsTreeViewClick();
  } else if (watched == OptionsTreeView && event->type() == QEvent::KeyRelease) {
    OptionsTreeViewKeyUp();
  }
  return QDialog::eventFilter(watched, event);
}

void TOptionsForm::OptionsTreeViewClick() { TreeViewItemSelected(); }

void TOptionsForm::OptionsTreeViewKeyUp() { TreeViewItemSelected(); }

void TOptionsForm::LabeledEditKeyPress() { EnableApplyButton(); }

// Compares states and doesn't just note that something changed: a character typed and deleted
// again disables Apply.
void TOptionsForm::EnableApplyButton() { ApplyButton->setEnabled(PageState() != loaded_); }

// Flattens the controls of both pages into one list of strings, in a fixed order, so that a single
// comparison finds any difference. The colours are taken as the text Apply would write, the check
// boxes as "1" or "0".
QStringList TOptionsForm::PageState() const {
  QStringList state{BackgroundTextLabeledEdit->text(),
                    QString::fromStdString(SelectedColourText(BackgroundTextColorColorListBox, loadedTextColour_)),
                    QString::fromStdString(SelectedColourText(BackgroundColorListBox, loadedPanelColour_))};
  for (const TLabeledEdit* edit : DeviceLabeledEdit) state << edit->text();
  for (const QCheckBox* box : {AutoCapturePortNumCheckBox, AutoAlignmentCheckBox, ShowBarcodeInDeviceNumSequencyCheckBox})
    state << (box->isChecked() ? "1" : "0");
  return state;
}

// Takes the present control state as the baseline. Call it after the controls are filled, or
// values just loaded would count as the operator's edits.
void TOptionsForm::PageLoaded() {
  loaded_ = PageState();
  ApplyButton->setEnabled(false);
}

// Selects the first row with this value, or none when no row has it. The flag keeps
// currentRowChanged from being taken for the operator's choice while the row is set.
void TOptionsForm::SelectColour(QListWidget* list, TColor colour) {
  selectingInCode_ = true;
  int row = -1;
  for (int i = 0; i < list->count() && row < 0; ++i)
    if (list->item(i)->data(kColourRole).toInt() == colour) row = i;
  list->setCurrentRow(row);
  // No row may stay selected here: SelectedColourText would return that row's colour instead of
  // the loaded text.
  if (row < 0) list->clearSelection();
  selectingInCode_ = false;
}

// Turns a stored colour text into a selection and returns false, after an error box, when the text
// can't be parsed. On false the caller stops, so a bad text colour means the panel colour is not
// loaded either.
bool TOptionsForm::LoadColour(QListWidget* list, const std::string& stored, TColor def, std::string& loaded) {
  loaded = ColourTextOrDefault(stored, def);
  const std::optional<TColor> colour = ParseColourText(loaded);
  if (!colour) {
    ShowConversionError(ColourConversionError(loaded));
    return false;
  }
  SelectColour(list, *colour);
  return true;
}

// Without a selected row the loaded text is returned. A valid colour that the list doesn't offer
// is therefore written back by Apply as it was loaded, unless the operator picks another.
std::string TOptionsForm::SelectedColourText(QListWidget* list, const std::string& loaded) const {
  const QListWidgetItem* item = list->currentItem();
  if (!item || !item->isSelected()) return loaded;
  return ColourToText(item->data(kColourRole).toInt());
}

bool TOptionsForm::ActivePageHasCaption(const QString& caption) const {
  return OptionsPageControl->currentWidget() != NoPage &&
         OptionsPageControl->currentWidget()->property("caption").toString() == caption;
}

// The node's depth decides: the root shows its own text and the empty page, a node directly under
// it shows "parent - node" and the page with the same caption. Either way the state reached
// becomes the new baseline, so edits not applied before the change of node no longer count.
void TOptionsForm::TreeViewItemSelected() {
  QTreeWidgetItem* node = OptionsTreeView->currentItem();
  if (!node || !node->isSelected()) return;
  if (!node->parent()) {
    OptionsLabel->setText(node->text(0));
    ApplyButton->setEnabled(false);
    OptionsPageControl->setCurrentWidget(NoPage);
  } else if (!node->parent()->parent()) {
    OptionsLabel->setText(node->parent()->text(0) + " - " + node->text(0));
    ApplyButton->setEnabled(false);
    // Searched by caption, not by index, so the order in which the pages were added doesn't
    // matter.
    for (int i = 0; i < OptionsPageControl->count(); ++i)
      if (OptionsPageControl->widget(i) != NoPage && OptionsPageControl->widget(i)->property("caption").toString() == node->text(0))
        OptionsPageControl->setCurrentIndex(i);
    // Opened anew at each selection, so the page shows the file as it is now and not values kept
    // from an earlier load.
    const TIniFile ini(IniFilePath);
    if (node->text(0) == kBackgroundPage) {
      BackgroundTextLabeledEdit->setText(FromFile(ini.ReadString("Setting", "BackGroundText", "")));
      // A colour that is no colour ends the step where it stands.
      if (!LoadColour(BackgroundTextColorColorListBox, ini.ReadString("Setting", "BackGroundTextColor", "clWindowText"),
                      clWindowText, loadedTextColour_) ||
          !LoadColour(BackgroundColorListBox, ini.ReadString("Setting", "BackGroundColor", "clWindow"), clWindow,
                      loadedPanelColour_))
        return PageLoaded();
    }
  }
  PageLoaded();
}

// Writes the background page's three keys if that page is showing, then reloads the settings in
// the main window. On another page nothing is written, but the reload still takes place. An error
// returns early, which leaves the baseline alone and the edits in place for another try.
void TOptionsForm::ApplyButtonClick() {
  // Only a file that was read may be written back: the three keys alone
  // would replace every other setting with its default at the reload.
  const std::string unreadable = "The settings file " + platform::Quoted(IniFilePath) + " can't be read; nothing was written.";
  if (TIniFile(IniFilePath).LoadStatus() != platform::ReadStatus::Ok) {
    platform::ShowError(unreadable);
    return;
  }
  if (ActivePageHasCaption(kBackgroundPage)) {
    const std::string text = ToFile(BackgroundTextLabeledEdit->text());
    const std::string textColour = SelectedColourText(BackgroundTextColorColorListBox, loadedTextColour_);
    const std::string panelColour = SelectedColourText(BackgroundColorListBox, loadedPanelColour_);
    // Through the settings file's counters' door, on its text as it is then.
    const SettingsResult saved = RewriteSettingsFile(
        IniFilePath.string(), [&](const std::filesystem::path& file, std::string& refusal) -> std::optional<std::string> {
          // Read again inside the rewrite, because the file may have changed or become unreadable
          // since the check above.
          TIniFile now(file);
          if (now.LoadStatus() != platform::ReadStatus::Ok) {
            refusal = unreadable;
            return std::nullopt;
          }
          // The keys are set on this copy and handed over as one text at the end. If one is
          // refused, no text is returned, so the file doesn't end up with a new text beside old
          // colours.
          if (!now.WriteString("Setting", "BackGroundText", text) ||
              !now.WriteString("Setting", "BackGroundTextColor", textColour) ||
              !now.WriteString("Setting", "BackGroundColor", panelColour)) {
            refusal = "The background text can't be written: it must be one line.";
            return std::nullopt;
          }
          return now.Text();
        });
    if (!saved) {
      platform::ShowError(saved.message);
      return;
    }
  }
  if (auto* main = ProgramWindow<TMainForm>("MainForm")) {
    // Reload first, then redraw: the panel has to be drawn from the values just read.
    ReadINI(*main, IniFilePath);
    UpdateDrawPanel(*main, main->bRunning != 0);
  }
  PageLoaded();
}

void TOptionsForm::CancelButtonClick() { close(); }

// Gives an edit's new text when port (0-based) is captured. For port 2 the number is "3": the
// focused edit becomes "3", another edit holding "3" becomes "0", and one holding "5" keeps it.
// The number thus stands in one edit only.
std::string CapturedDeviceText(bool hasFocus, const std::string& text, int port) {
  const std::string number = std::to_string(port + 1);
  if (hasFocus) return number;
  if (text == number) return "0";
  return text;
}

// Needs exactly one connected drive, as with several there would be no single port to capture.
// Does nothing while either barcode setting is on.
void CapturePortNumber(int port, int32_t connectedDrives) {
  // The plain conditions first: the scan asks once per port, and the
  // window is found among all the program's windows.
  if (connectedDrives != 1 || AP_INIState.EnBarCode || AP_INIState.EnBarCodeWWN) return;
  auto* options = ProgramWindow<TOptionsForm>("OptionsForm");
  if (!options || !options->AutoCapturePortNumCheckBox->isChecked()) return;
  // The labeled edits placed directly on the page, whichever they are.
  for (auto* edit : options->TabSheet2->findChildren<TLabeledEdit*>(Qt::FindDirectChildrenOnly)) {
    // The focused edit is the one that receives the number; if the focus is elsewhere, the port's
    // number is only cleared from the edits that hold it.
    const bool focused = QApplication::focusWidget() == edit;
    edit->setText(QString::fromStdString(CapturedDeviceText(focused, edit->text().toStdString(), port)));
    // Set directly, without the comparison EnableApplyButton makes, so Apply is enabled even when
    // the texts came out the same.
    options->ApplyButton->setEnabled(true);
  }
}

void OptionsClick() {
  auto* options = ProgramWindow<TOptionsForm>("OptionsForm");
  if (!options) return;
  // What the setting pages show is stored before the window reads the file;
  // a failed save is told once, and the window opens on the file as it is.
  auto* main = ProgramWindow<TMainForm>("MainForm");
  // During a run, or while g_InitDome is not set, the controls are not copied into the settings.
  // The save below takes place in either case.
  if (main && g_InitDome.load() && !main->bRunning) main->UpdateUI2Struct();
  if (const SettingsResult saved = SaveINIToFile(IniFilePath.string()); !saved) platform::ShowError(saved.message);
  // Comes after the save, because showing the window may read the file at once for a node still
  // selected from last time.
  options->exec();
}
