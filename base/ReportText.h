#pragma once
// Report lines built with printf formats (error reports, CheckPower.txt, the
// firmware DPD text dump).
#include <string>

// Appends the formatted text to `text`; a line is cut at 511 characters.
void AppendFormat(std::string& text, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
