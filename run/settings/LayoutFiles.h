#pragma once
// The main window's two small files: the panel places and window box in
// Style.cs, and the yield counters in ORVSSD.log. Both are INI texts written
// through TIniFile (other sections kept, atomic replace); a write that fails
// is returned, never called success.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/AtomicFile.h"
#include "platform/Notice.h"
#include "settings/ProfileIni.h"

struct PanelPlace {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const PanelPlace&) const = default;
};

// "Left l Top t Width w Height h": four pairs of a word and a decimal
// integer (the words are not checked). Nothing for "NULL" or malformed text.
std::optional<PanelPlace> ParsePanelPlace(const std::string& text);
std::string FormatPanelPlace(const PanelPlace& place);

inline constexpr int kStylePanels = 128;

// Both files hold a few lines (Style.cs some 7 KB, ORVSSD.log under 100
// bytes). One larger than this was not written by the program and is not
// read, so a huge file can neither hold the window nor fill the memory.
inline constexpr uint64_t kLayoutFileLimit = 1024 * 1024;

// Style.cs as the window reads it at start: a missing file reads as empty.
// One that cannot be read (larger than the limit, a folder, a named pipe)
// reads as empty too and is named in the returned warning (the panels keep
// their default places), and SaveStyleFile never writes over it while the
// program runs.
TIniFile ReadStyleFile(const std::filesystem::path& styleFile, std::optional<platform::Notice>& unread);

// Erases [Style] and writes PortPanel0..127 in port order, then [Main]
// Left/Top/Width/Height of the window's frame.
platform::WriteResult SaveStyleFile(const std::filesystem::path& styleFile, const PanelPlace (&panels)[kStylePanels],
                                    const PanelPlace& window);

// [TestRecord] TotalTestCount / NumberOfPass into and out of the settings
// record. A missing file reads as 0 / 0 and is made by the first write.
// Each write adds the runs booked since this program last read or wrote
// the file to what the file holds then, under its lock (ORVSSD.log.lock), so
// copies that share the folder lose none of each other's; the record then
// holds the file's counts. A write that fails keeps the runs for the next.
// A counter of a file that is there but lacks it or holds no number from 0
// to 4294967295 (text, negative, too large) reads as 0 and is named in the
// returned warning; a write that changes such a file keeps its bytes beside
// it first ("ORVSSD.log.<date>-<time>.orig") or does not write. A file that cannot be read (a folder, a named pipe, no permission,
// larger than the limit) gives 0 / 0 and a warning, and is not written over
// while the program runs. The counters are unsigned: a stored counter is a
// decimal number from 0 to 4294967295.
std::optional<platform::Notice> ReadYieldCounters(const std::filesystem::path& orvssdLog);
platform::WriteResult WriteYieldCounters(const std::filesystem::path& orvssdLog);
// Sets the counts to 0 / 0, in the record and in the file.
platform::WriteResult ResetYieldCounters(const std::filesystem::path& orvssdLog);
