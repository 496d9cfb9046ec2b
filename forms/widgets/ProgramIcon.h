#pragma once
// The program's icon, drawn by the program (a drive with a check mark), for
// the main window and the application.
#include <QIcon>

QIcon ProgramIcon();
