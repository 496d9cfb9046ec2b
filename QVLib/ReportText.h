#pragma once
// The report-line helper lives with the logger, where the table layer reaches it too.
#include "QVLib/base/ReportText.h"
