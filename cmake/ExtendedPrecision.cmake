# The settings' arithmetic (capacities, LED times) is done in the 80-bit
# extended format of x86-64 `long double`; another target gives other
# stored values, so the build stops there.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles("
#include <limits>
static_assert(std::numeric_limits<long double>::digits == 64, \"\");
static_assert(std::numeric_limits<long double>::max_exponent == 16384, \"\");
int main() { return 0; }" PELTRIX_HAVE_EXTENDED_LONG_DOUBLE)
if(NOT PELTRIX_HAVE_EXTENDED_LONG_DOUBLE)
  message(FATAL_ERROR "Peltrix targets x86-64: long double must be the 80-bit extended format (64-bit mantissa)")
endif()
