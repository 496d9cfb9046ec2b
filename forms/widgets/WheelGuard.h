#pragma once
// A wheel turned over a page scrolls the page. A combo box, spin box or
// slider that the operator has not given the keyboard focus takes no part
// in it: the wheel neither changes its value nor gives it the focus, and
// goes on to the page's scroll area. A control with the focus still takes
// the wheel. Installed once on the application, before the first window.

// Safe to call again.
void InstallWheelGuard();
