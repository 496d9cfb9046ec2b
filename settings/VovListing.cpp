/*
 * Renders the settings record's layout for one edition as text in memory, then writes it out
 * whole.
 */
#include "settings/VovListing.h"

#include "platform/ProgramFolder.h"
#include "settings/ApIniStateFields.h"

namespace settings {

std::string VovListingText(Edition edition) {
  std::string text;
  text.reserve(16 * 1024);
  // The rows are in record order, so their offsets ascend.
  for (const ApIniField& row : kApIniStateFields) {
    // Bytes of a skipped field fall to the listed field before it when a reader measures by the
    // next offset.
    if (!row.listed || !row.In(edition)) continue;
    text += std::to_string(row.OffsetIn(edition));
    text += ' ';
    text += row.name;
    text += "\r\n";
  }
  text += std::to_string(ApIniStateSize(edition));
  text += " END\r\n";
  return text;
}

platform::WriteResult WriteVOVFile() {
  return platform::WriteFileAtomically(platform::ProgramFolder() / "VOV.txt", VovListingText(CurrentEdition()));
}

}  // namespace settings
