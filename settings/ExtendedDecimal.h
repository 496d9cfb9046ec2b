#pragma once
// Decimal texts in the 80-bit extended format of x86-64 `long double`
// (64-bit mantissa), the precision the stored settings' arithmetic was done
// in: a capacity typed in GB, a LED time typed in seconds. The build stops
// on a target whose `long double` is another format (cmake/ExtendedPrecision.cmake).
#include <limits>
#include <optional>
#include <string_view>

static_assert(std::numeric_limits<long double>::digits == 64 && std::numeric_limits<long double>::max_exponent == 16384,
              "the settings' arithmetic needs the 80-bit extended long double");

// Blanks around an optional sign, digits with an optional point, an
// optional exponent; the value rounded to nearest. Nothing else: no "inf",
// no "nan", no hexadecimal, no comma; a value beyond the format is refused.
std::optional<long double> ParseExtendedDecimal(std::string_view text);
