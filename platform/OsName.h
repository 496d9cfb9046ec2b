#pragma once
// The operating system's name for reports: PRETTY_NAME of os-release.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The PRETTY_NAME value of an os-release text (quotes and backslash escapes
// taken off); empty when the text has none.
std::string PrettyNameOf(std::string_view osRelease);

// PRETTY_NAME of /etc/os-release, else of /usr/lib/os-release; empty when
// neither reads.
std::string OsPrettyName();

}  // namespace platform
