#pragma once
// Texts cross between the records (the system's 8-bit code page) and Qt's
// controls here.
#include <QString>
#include <string>

inline QString Q(const std::string& s) { return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size())); }
inline std::string S(const QString& s) { return s.toLocal8Bit().toStdString(); }

// A text made of a drive's bytes (serial numbers, WWNs, firmware versions,
// the states built around them), one character a byte (Latin-1): a byte that
// is no ASCII is never taken for a part of UTF-8.
inline QString ByteText(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}
