#pragma once
// The options window: a tree of option pages, the selected page beside it,
// Cancel and Apply. "Background Text/Color" edits the port area's background
// text and its two colours, read from and written to [Setting] of the
// current tool settings file; Apply reloads the settings so the main window
// shows them. The page "Device Mapping" (no tree node opens it) carries the
// device-number edits the rescan's port capture fills.
#include <QDialog>
#include <QStringList>
#include <array>
#include <string>

#include "run/production/VclColour.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class TLabeledEdit;

class TOptionsForm : public QDialog {
  Q_OBJECT
 public:
  explicit TOptionsForm(QWidget* parent = nullptr);

  // Shows the selected node's page and loads its values from the file.
  void TreeViewItemSelected();
  void ApplyButtonClick();
  void CancelButtonClick();
  // Apply is enabled while the page differs from what it showed when it
  // was loaded or applied: a key that changes nothing (Tab) or a text
  // typed back to what it was leaves it grey.
  void EnableApplyButton();
  // The tree's click and key release select its page.
  void OptionsTreeViewClick();
  void OptionsTreeViewKeyUp();
  bool eventFilter(QObject* watched, QEvent* event) override;

 public slots:
  // A key typed into the background text edit or a device edit decides
  // Apply by the change it made. A paste comes here too: it is a change
  // the window must be able to apply.
  void LabeledEditKeyPress();

 public:
  QTreeWidget* OptionsTreeView;
  QLabel* OptionsLabel;
  QStackedWidget* OptionsPageControl;
  QWidget* NoPage;  // shown while no page is active
  QWidget* TabSheet1;
  TLabeledEdit* BackgroundTextLabeledEdit;
  QListWidget* BackgroundTextColorColorListBox;
  QListWidget* BackgroundColorListBox;
  QWidget* TabSheet2;
  std::array<TLabeledEdit*, 16> DeviceLabeledEdit{};
  QCheckBox* AutoCapturePortNumCheckBox;
  QCheckBox* AutoAlignmentCheckBox;
  QCheckBox* ShowBarcodeInDeviceNumSequencyCheckBox;
  QPushButton* CancelButton;
  QPushButton* ApplyButton;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildBackgroundPage();
  void BuildDeviceMappingPage();
  QListWidget* NewColourList(const char* name, int left);
  // False after the conversion's error box: the selection step ends.
  bool LoadColour(QListWidget* list, const std::string& stored, TColor def, std::string& loaded);
  std::string SelectedColourText(QListWidget* list, const std::string& loaded) const;
  void SelectColour(QListWidget* list, TColor colour);
  bool ActivePageHasCaption(const QString& caption) const;
  // What the controls show, in one list; taken as loaded with Apply grey.
  QStringList PageState() const;
  void PageLoaded();

  bool selectingInCode_ = false;
  // The colour texts the last selection read: Apply writes them back for a
  // list without a selection (a stored colour no entry offers).
  std::string loadedTextColour_, loadedPanelColour_;
  QStringList loaded_;
};

// What one device-number edit shows after the capture of the 1-based
// `port`: the port when the edit has the focus; "0" when it held the port
// (no other device keeps it); else unchanged.
std::string CapturedDeviceText(bool hasFocus, const std::string& text, int port);

// The rescan's port-number capture for the active port `port` (0-based):
// with "Auto capture port number" ticked, exactly one drive connected and
// neither serial-number nor WWN barcodes on, every labeled edit placed
// directly on "Device Mapping" follows CapturedDeviceText and "Apply" is
// enabled. Does nothing without the window.
void CapturePortNumber(int port, int32_t connectedDrives);

// Tools > Options: saves the settings record to the current tool settings
// file, then shows the window. A save that failed is shown and the window
// stays closed: its Apply reloads the file and would drop what the save
// could not keep.
void OptionsClick();
