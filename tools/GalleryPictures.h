#pragma once
// The gallery's pictures: file names made of captions, and a window drawn
// into a PNG file (without being shown on a screen).
#include <QApplication>
#include <QString>
#include <QWidget>
#include <cstdio>

namespace gallery {

// A file name part of a caption: letters and digits, the rest '-' (none at
// its end).
inline QString Slug(QString text) {
  text = text.trimmed().toLower();
  for (QChar& c : text)
    if (!c.isLetterOrNumber()) c = '-';
  while (text.contains("--")) text.replace("--", "-");
  while (text.endsWith('-')) text.chop(1);
  return text;
}

inline void Save(QWidget& widget, const QString& path) {
  QApplication::processEvents();
  if (!widget.grab().save(path)) std::fprintf(stderr, "could not write %s\n", qPrintable(path));
  else std::printf("%s\n", qPrintable(path));
  std::fflush(stdout);
}

}  // namespace gallery
