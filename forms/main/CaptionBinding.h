#pragma once
// The main window's caption, its background text and colours, and the About
// texts, applied to the named widgets.
#include <string>

#include "forms/widgets/Caption.h"

class TMainForm;
class QWidget;

// The main window's caption; built once, at construction.
void ShowCaptionString(QWidget& window, const std::string& customTitle);
// BackGroundLabel1..3 on BackGroundPanel: the text three times, its colour,
// and the panel's colour.
void ShowBackgroundTextColor(TMainForm& form, const BackgroundLook& look);
