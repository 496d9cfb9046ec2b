#pragma once
// Reads the command line's words into the test-item list and the automatic
// start (the creation handler's last step).
#include <QStringList>

#include "forms/main/CommandLine.h"

class TMainForm;

// Logs the command line, ticks FunCheckListBox entries, arms the automatic
// start (gQVGlobal.bAutoExecute / bAutoExecuteQuit and AutoTestTimer).
CommandLineWords PaserCmdLine(TMainForm& form, const QStringList& arguments);
