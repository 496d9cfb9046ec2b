#pragma once
// Applies the window-free panel redraw to the main window's named widgets,
// and copies the workers' panel arrays into the panels on a UI timer.
#include <QColor>
#include <QPalette>

#include "run/production/PanelRedraw.h"
#include "results/BinClass.h"

class TMainForm;
class QTimer;
class QPlainTextEdit;
class QTextEdit;
class QWidget;

// A colour of the settings or the drawing as Qt shows it. A system colour
// names the application's colour (clWindow is the application's Base), not
// the palette of a control that may have just been recoloured.
QColor ToQColor(TColor colour);
// The contrast ratio of two colours, 1 (same) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);
// A background colour with black or white text on it, in every state.
void SetReadableBackground(QWidget* w, const QColor& colour, QPalette::ColorRole role = QPalette::Window);

// The whole redraw: reads the panels' places, redraws under the port access
// lock and applies the result.
void UpdateDrawPanel(TMainForm& form, bool bRunning, const DriveQueries& queries);
void UpdateDrawPanel(TMainForm& form, bool bRunning);
// The redraw's work on the records and slots (device numbers, scanned
// codes per device, booked results) without touching the screen: START's
// checks end with it, and the panels change only once the drives start.
void RedrawRecordsOnly(TMainForm& form, bool bRunning);

// The drive queries with the bin classes and summaries of the result layer.
DriveQueries WindowDriveQueries();

RedrawInputs CollectRedrawInputs(TMainForm& form);
void ApplyRedraw(TMainForm& form, const RedrawResult& result, const PanelSettings& s);

// The run's panel refresh: the state text, progress, serial number and WWN
// of every active port from the panel arrays.
void CopyPanelSnapshots(TMainForm& form);
// The 16 per-device boxes on the "Main" page, made with the window: each
// title button disabled until a redraw draws a port into its slot.
void MakeDeviceBoxes(TMainForm& form);
// Empties the 16 device SN and WWN edits (Refresh forgets what they showed).
void EmptyDeviceEdits(TMainForm& form);

// Fills a per-device result box with the port's sorting summary.
void FillResultBox(QTextEdit* box, const ResultBox& content);
// The earlier edition's result lines, written into a device slot's memo.
void FillResultMemo(QPlainTextEdit* memo, const ResultBox& content);
