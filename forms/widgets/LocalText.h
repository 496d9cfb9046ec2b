#pragma once
// Texts cross between the records (the system's 8-bit code page) and Qt's
// controls here.
#include <QString>
#include <string>

inline QString Q(const std::string& s) { return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size())); }
inline std::string S(const QString& s) { return s.toLocal8Bit().toStdString(); }
