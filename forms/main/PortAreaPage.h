#pragma once
// The port area (StyleScrollBox) lives on the settings page "Flash Setting"
// (TabSheet2), below the page's own rows. The rows sit in a panel of their
// own ("FlashSettingRows"), so that whatever disables the page (the settings
// lock, a run, an engineering command) disables the rows and leaves the port
// area to its own rule: the scanned SN and WWN edits and the barcode input
// stay usable on a locked station.
class QTabWidget;
class TMainForm;

// Moves the page's controls into its rows panel, puts the port area below it
// with the rest of the page's height, and lets the page control take the
// window's height under the top row. A later call moves the controls made on
// the page since into the panel as well.
void PlacePortAreaOnFlashPage(TMainForm& form);

// Enables or disables page `index`: on the page that carries the port area
// only its rows panel.
void SetSettingsPageEnabled(QTabWidget* pages, int index, bool enabled);
// The same with the page's tab; the tab of the port area's page stays
// enabled, so the ports can always be brought into view.
void SetSettingsTabEnabled(QTabWidget* pages, int index, bool enabled);
