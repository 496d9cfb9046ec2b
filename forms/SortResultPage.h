#pragma once
// The "Port SortResult " page (Scan Sort Result, its gauge, the sixteen
// result groups, "Save All Disk Result"), the "Sorting Result Setting"
// group of the SORT Setting page, the Tools menu's "SORT Status" and the
// hidden memo that holds sort_result.ini, with their handlers wired.
class TMainForm;

// Once, at the end of the window's constructor (after the groups, the
// setting pages and the Tools menu exist).
void InstallSortResults(TMainForm& form);
