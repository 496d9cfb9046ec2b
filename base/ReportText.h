#pragma once
// Text built with printf formats: report lines (error reports,
// CheckPower.txt, the firmware DPD text dump), notices and log texts. The
// one home of printf-to-string in the program.
#include <cstdarg>
#include <string>

// The formatted text, whole.
std::string FormatText(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextV(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));

// Appends the formatted text to `text`; a line is cut at 511 characters.
void AppendFormat(std::string& text, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
