#pragma once
// "Save All Disk Result" on the "Port SortResult " page: the walk runs on a
// worker while the window keeps painting; the gauge beside the buttons
// follows it and STOP ends it between pages.
class TMainForm;

// Once, after the page's buttons exist.
void InstallSaveAllCommand(TMainForm& form);
// STOP: ends a Save All that is running (nothing when none is).
void StopSaveAll(TMainForm& form);
