#pragma once
// Every label shows its text as written. A label left to Qt's automatic
// format reads a text that looks like markup as rich text: a drive's model,
// a section name of a file or another program's answer would be drawn as
// markup, open links, or load an image from any file it names (a device
// that never ends reading holds the window for good). So a label still on
// the automatic format is made plain when it is polished, before its first
// show; tooltips are labels too. A label that wants markup of the
// program's own says so (setTextFormat(Qt::RichText)) and escapes the
// outside parts (QString::toHtmlEscaped). Installed once on the
// application, before the first window.

// Safe to call again.
void InstallPlainTextLabels();
