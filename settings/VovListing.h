#pragma once
// VOV.txt: the layout of the settings record as text, rewritten at every
// start. One line per listed field in ascending offset order,
// "<offset> <name>", then "<record size> END"; lines end in CR LF. The error
// report names the fields whose bytes differ between two record images by it,
// taking each field to end where the next line's field begins.
#include <string>

#include "platform/AtomicFile.h"
#include "settings/Edition.h"

namespace settings {

// The listing of that edition's record layout.
std::string VovListingText(Edition edition);

// Writes the running edition's listing to "VOV.txt" in the program folder,
// replacing the previous one. A failure is returned for the caller to log;
// nothing else at start-up depends on the file.
platform::WriteResult WriteVOVFile();

}  // namespace settings
