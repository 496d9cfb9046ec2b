#pragma once
// The "Port SortResult " page (Scan Sort Result, its gauge, the sixteen
// result groups, "Save All Disk Result"), the Tools menu's "SORT Status"
// and the hidden memo that holds sort_result.ini, with their handlers
// wired. The scan reads the thresholds of the SORT Setting page's "Sorting
// Result Setting" group (forms/settings/SettingsSortPages builds it).
class TMainForm;

// Once, at the end of the window's constructor (after the groups, the
// setting pages and the Tools menu exist).
void InstallSortResults(TMainForm& form);
