#pragma once
// The machine's own IPv4 address as the host name resolves it.
#include <string>

namespace platform {

// The dotted text of the last IPv4 address the host name resolves to;
// "0.0.0.0" when the lookup gives none.
std::string LocalIPv4Address();

}  // namespace platform
