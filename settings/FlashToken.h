#pragma once
// The scanner that splits a flash list line into its fields: white space
// separates fields, and a field is a run of ASCII letters and digits.
#include <cstddef>
#include <cstdint>

// Room for the longest field and its terminating zero.
inline constexpr size_t kFlashTokenSize = 80;

// Skips white space (blank, tab, LF, VT, FF, CR), then takes the run of ASCII
// letters and digits that follows. Returns 1 and writes the run with its
// terminating zero into `token` when a run of 1 to 79 characters was found;
// otherwise returns 0 and leaves `token` untouched. `count` receives the
// characters scanned over: the white space plus the run. The character that
// ends the run is not consumed, so a separator other than white space makes
// the next call find nothing. A run of 80 or more characters does not fit the
// token and is refused (0), with `count` covering only the white space.
int GetNextToken(const char* text, char (&token)[kFlashTokenSize], int32_t& count);
