#pragma once
// Serial-number counters and small character conversions. A serial text
// ends at its NUL or at its first line feed, whichever comes first; the
// counters change it in place and never change its length.
#include <cstddef>
#include <cstdint>

size_t SerialLength(const char* text);

// Adds one to a hexadecimal serial number, from its last character: a
// visited character is taken in upper case; 'F' becomes '0' and carries,
// '0'-'8' and 'A'-'E' step up, '9' becomes 'A', anything else becomes '0'
// without carry. Characters left of where the walk stops keep their case.
// True when the carry ran past the first character: it wrapped round to
// zeros.
bool IncHexSerial(char* text);

// Adds one to a decimal serial number: '9' becomes '0' and carries, '0'-'8'
// step up, anything else becomes '0' without carry. True when it wrapped.
bool IncDecSerial(char* text);

// The smaller of n and the text's length; reads no further than n bytes.
size_t MinStrLen(const char* text, size_t n);

// '0'-'9' give 0-9, 'A'-'F' and 'a'-'f' give 10-15; any other character
// gives its code minus 48, modulo 256.
uint8_t HexDigitValue(char c);

// The upper-case hexadecimal digit of the low 4 bits.
char HexDigitChar(uint32_t value);
