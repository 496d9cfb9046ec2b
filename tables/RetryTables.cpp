/*
 * Picks the read-retry table for the selected flash and works out its shift-read counts. The
 * choice depends on retry type, vendor number and the first four characters of the flash name; the
 * table comes from built-in rows or from a file below the BIN folder, or stays at the fill byte
 * when only counts are needed. Callers take a snapshot with FromRecords, pass it to
 * SelectRetryTable, and hand a successful choice to CommitShiftReadCounts. Selection itself writes
 * only the caller's table, so a failed choice leaves the settings as they were.
 */
#include "tables/RetryTables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/Logger.h"
#include "base/ReportText.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "settings/ApIniState.h"
#include "settings/ApParam.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/RDTParam.h"
#include "settings/SettingsRecordLock.h"
#include "tables/RetryTableData.h"

namespace {

constexpr uint8_t kRetryFill = 0xAA;
constexpr size_t kRetryScanEnd = 2047;  // row positions below this are compared with the tag
// Four characters of flash code plus three digits of command type, such as "B16A001".
constexpr size_t kRetryTagChars = 7;
constexpr int kFullRetryBase = 15, kFullRetryCount = 16;
// The counts are stored in one byte each, so 256 would become 0.
constexpr int kMaxShiftReadCount = 255;

platform::Notice RetryError(std::string text) { return {platform::MessageKind::Error, "Error", std::move(text)}; }

bool RetryCodeIs(const std::string& code, std::initializer_list<const char*> codes) {
  return std::any_of(codes.begin(), codes.end(), [&](const char* c) { return code == c; });
}

// The file name's cell-type suffix, first match wins; pMLC clears the SLC count.
std::string RetryFileName(const RetryInputs& in, const std::string& code, uint8_t retryType, bool sizeVariant,
                          int* slc) {
  // Code B16A, command type 1 and retry type 2 give "B16A_001_mem_2".
  const std::string head = FormatText("%s_%03d_mem_%d", code.c_str(), in.opCmdType, retryType);
  // The basic loader passes null: its names take no cell-type suffix and no SLC count is changed.
  if (!slc) return head + ".bin";
  if (in.eTLC) return head + "_eTLC.bin";
  if (in.pureMLC) {
    *slc = 0;
    return head + "_pMLC.bin";
  }
  if (in.iTLC) return head + "_iTLC.bin";
  if (sizeVariant) return head + "_" + FlashSizeOf(in.flashUniName) + ".bin";
  return head + ".bin";
}

// Reads a table file of `rowBytes` rows behind a zero row and counts the rows
// up to the tag row ("%s%03d" of the flash code and command type).
RetryFileRead ReadRetryTableFile(std::span<uint8_t> table, const RetryInputs& in, const std::string& name,
                                 size_t rowBytes) {
  RetryFileRead r;
  const std::string code = FlashBinTypeOf(in.flashUniName);
  // The name begins with the flash code, which is also a folder name below, so this test covers
  // both. The explicit length of 3 is needed for the zero character to be searched for as well.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
    r.notice = RetryError(FormatText("The retry table name \"%s\" is not a file name!\n", name.c_str()));
    return r;
  }
  const std::filesystem::path built =
      in.programFolder / "BIN" / code / FormatText("%03d_%d", in.opCmdType, in.tmcClock) / name;
  const std::optional<std::filesystem::path> found = platform::FindIgnoringCase(built);
  std::error_code ec;
  r.found = found && std::filesystem::is_regular_file(*found, ec);
  // On failure the path that was tried is kept, so that the notice can name it.
  r.path = (r.found ? *found : built).string();
  if (!r.found) {
    r.notice = RetryError(FormatText("The \"%s\" file cann't be found!\n", r.path.c_str()));
    return r;
  }
  // One row longer than the table: the file is read in behind a zero row 0, and the copy at the
  // end takes only the table's size.
  std::vector<uint8_t> work(kRetryTableBytes + rowBytes, 0);
  std::ifstream file(*found, std::ios::binary);
  MptDbgPrint("######### - AP_Param.ExRetrytable is %s\n", r.path.c_str());
  if (!file) {
    MptDbgPrint("Read AP_Param.ExRetrytable fail \n");
    std::fill(table.begin(), table.begin() + kRetryTableBytes, 0);
    r.notice = RetryError(FormatText("The \"%s\" file can't be read!\n", r.path.c_str()));
    return r;
  }
  // The fill starts after row 0, so whatever a short file does not cover keeps the fill byte.
  // Reaching the end of the file early is therefore not an error.
  std::fill(work.begin() + static_cast<std::ptrdiff_t>(rowBytes), work.end(), kRetryFill);
  file.read(reinterpret_cast<char*>(work.data() + rowBytes), static_cast<std::streamsize>(kRetryTableBytes));
  char tag[16];
  std::snprintf(tag, sizeof tag, "%s%03d", code.c_str(), in.opCmdType);
  bool tagged = false;
  // The zero row is counted too: with 7-byte rows and ten rows before the tag, the tag is found at
  // 77 and the count is 11.
  for (size_t at = 0; at < kRetryScanEnd; at += rowBytes) {
    if (std::strncmp(reinterpret_cast<const char*>(work.data() + at), tag, kRetryTagChars) == 0) {
      tagged = true;
      break;
    }
    ++r.rows;
  }
  // The table is filled even if the tag is absent or the rows are too many, so callers must go by
  // ok and not by the contents.
  std::memcpy(table.data(), work.data(), kRetryTableBytes);
  if (!tagged) {
    // 7-byte rows can exceed the limit, as the scan covers 293 positions; 15-byte rows cannot,
    // with 137.
    r.notice = RetryError(FormatText("The \"%s\" file has no \"%s\" row!\n", r.path.c_str(), tag));
  } else if (r.rows > kMaxShiftReadCount) {
    r.notice = RetryError(FormatText("The \"%s\" file has %d rows; at most %d fit!\n", r.path.c_str(), r.rows,
                                     kMaxShiftReadCount));
  } else {
    r.ok = true;
  }
  return r;
}

class RetryChooser {
 public:
  RetryChooser(std::span<uint8_t> table, const RetryInputs& in)
      : table_(table), in_(in), code_(FlashBinTypeOf(in.flashUniName)) {
    // Starts from the present counts, so a branch that sets none, such as an unlisted vendor
    // number, keeps them.
    choice_.counts = in.counts;
  }

  RetryChoice Choose() {
    // Done before any choice, because branches that only set counts leave the table in this state.
    std::fill(table_.begin(), table_.begin() + kRetryTableBytes, kRetryFill);
    const uint8_t v = in_.flashVendor;
    switch (in_.retryType) {
      case 0:
        if (v <= 6) Counts(0, 0);
        break;
      case 1: Easy(v); break;
      case 2: Full(v); break;
      default:
        if (v <= 5) Counts(0, 0);
        break;
    }
    // Repeats the limit for counts that did not come straight from the file reader, such as
    // built-in rows with the full-retry base added.
    if (choice_.ok && choice_.counts.tlc > kMaxShiftReadCount) {
      choice_.ok = false;
      choice_.notice = RetryError(FormatText("The retry table needs %d shift reads; at most %d fit!\n",
                                             choice_.counts.tlc, kMaxShiftReadCount));
    }
    MptDbgPrint("bTLCShiftReadCnt = %d \n", choice_.counts.tlc);
    MptDbgPrint("bSLCShiftReadCnt = %d \n", choice_.counts.slc);
    return choice_;
  }

 private:
  bool Is(std::initializer_list<const char*> codes) const { return RetryCodeIs(code_, codes); }
  // Takes SLC first, while the counts structure holds TLC first; swapping them would compile
  // without complaint.
  void Counts(int slc, int tlc) { choice_.counts = {tlc, slc}; }

  void Take(const RetryFileRead& r) {
    // Set on failure as well, but CommitShiftReadCounts stores it only for a successful choice.
    choice_.tablePath = r.path;
    if (r.ok) {
      choice_.counts.tlc = r.rows;
      return;
    }
    choice_.ok = false;
    choice_.notice = r.notice;
  }

  void File(int slc, bool sizeVariant) {
    // Has to precede the load, which receives this count by reference and sets it to 0 for a pMLC
    // name. File(6, false) thus ends with 0 SLC reads on pMLC, unless eTLC is set and matches
    // first.
    choice_.counts.slc = slc;
    Take(LoadRetryTableFromBin(table_, in_.retryType, sizeVariant, in_, choice_.counts.slc));
  }

  // The tests run in order and the last one catches the rest: vendor 4 with B27B matches no table
  // and gets zero counts. Vendor numbers above 6 keep the counts they came with.
  void Easy(uint8_t v) {
    if ((v == 0 && Is({"B16A", "B17A", "B27A", "B27B", "BOKB"})) || (v == 4 && Is({"B16A", "B17A", "B27A", "BOKB"})) ||
        (v == 2 && Is({"BIC2", "BIC3"})) || (v == 3 && Is({"SKV4"})))
      File(0, false);
    else if ((v == 0 || v == 4) && Is({"N28A"})) BuiltIn(N28AEasyRetryTable(), 0, 2);
    else if ((v == 0 || v == 4) && Is({"N18A"})) N18A(false);
    else if (v <= 6) Counts(0, 0);
  }

  // Counts(...) branches give numbers without a table, while File(...) branches take the TLC count
  // from the file's rows. Vendor 1 loads a file for any flash code, and vendor 3 gets 50 and 50
  // for any.
  void Full(uint8_t v) {
    const bool micron = v == 0 || v == 4;
    if ((v == 0 && Is({"B16A", "B27A", "B27B", "BOKB", "L06B"})) || (v == 4 && Is({"B16A", "B27A", "BOKB", "L06B"})))
      Counts(6, 16);
    else if (micron && Is({"B17A"})) File(6, false);
    else if (micron && Is({"N28A"})) Counts(6, 17);
    else if (micron && Is({"N18A"})) {
      choice_.counts.slc = 6;
      N18A(true);
    } else if (v == 1) File(0, false);
    else if (v == 2 && Is({"BIC2", "BIC3"})) File(8, false);
    else if (v == 2 && Is({"BIC4"})) File(0, false);
    else if (v == 3) Counts(50, 50);
    else if (v == 5 && Is({"BIC3"})) File(22, true);
    else if (v == 5 && Is({"BIC4", "15NM", "19NM"})) File(0, false);
    else if (v <= 6) Counts(0, 0);
  }

  void BuiltIn(const BuiltInRetryTable& t, int slc, int tlc) {
    // The bytes after the built-in rows keep the fill. The copy is not bounded here, so a built-in
    // table must fit in the caller's table.
    std::copy(t.bytes.begin(), t.bytes.end(), table_.begin());
    Counts(slc, tlc);
  }

  // Indexes with a built-in table use its rows, index 5 reads a file of 15-byte rows, and other
  // indexes load nothing. For full retry the SLC count was already set to 6 by the caller.
  void N18A(bool full) {
    const uint8_t index = in_.tableIndex;
    if (const BuiltInRetryTable* t = N18ARetryTable(index)) {
      if (!t->complete) {
        choice_.ok = false;
        choice_.notice = RetryError(FormatText("The %s retry table has rows missing; no pattern page is written!\n",
                                               t->name));
        return;
      }
      // A table of 11 rows gives 15 + 11 = 26 TLC reads when full retry includes easy retry,
      // otherwise 16.
      if (full) BuiltIn(*t, 6, in_.fullIncludesEasy ? kFullRetryBase + t->rows : kFullRetryCount);
      else BuiltIn(*t, 0, t->rows);
    } else if (index == 5) {
      if (!full) choice_.counts.slc = 0;
      Take(LoadRetryTableFromBinBasic(table_, in_.retryType, in_));
      // This call's own reader count, never one another drive raised.
      if (choice_.ok && full)
        choice_.counts.tlc = in_.fullIncludesEasy ? choice_.counts.tlc + kFullRetryBase : kFullRetryCount;
    }
  }

  std::span<uint8_t> table_;
  const RetryInputs& in_;
  std::string code_;
  RetryChoice choice_;
};

}  // namespace

RetryInputs RetryInputs::FromRecords() {
  RetryInputs in;
  in.flashVendor = AP_Flash.bFlashVendor;
  // Bounded by the field size, so a name that fills the whole field without a closing zero is
  // still read correctly.
  in.flashUniName.assign(AP_INIState.FlashUniName, strnlen(AP_INIState.FlashUniName, sizeof AP_INIState.FlashUniName));
  in.opCmdType = AP_Flash.bOPCmdType;
  in.tmcClock = AP_FwSet.wNPU;
  in.eTLC = AP_INIState.bIseTLC != 0;
  in.pureMLC = AP_INIState.bEnPureMLC != 0;
  in.iTLC = AP_INIState.bIsiTLC != 0;
  in.programFolder = platform::ProgramFolder();
  // Held until the return, so the retry type, index and counts cannot be mixed with a
  // half-finished CommitShiftReadCounts. The fields above are read before the lock is taken.
  std::lock_guard lock(SettingsRecordLock());
  in.retryType = AP_RDT_Param.Retrytype;
  in.tableIndex = AP_RDT_Param.RetryTableIndex;
  in.fullIncludesEasy = AP_RDT_Param.FRetryindERetry != 0;
  in.counts = {AP_RDT_Param.bTLCShiftReadCnt, AP_RDT_Param.bSLCShiftReadCnt};
  return in;
}

std::string FlashBinTypeOf(const std::string& flashUniName) { return flashUniName.substr(0, 4); }

// "B16A512G" gives "512". The length test is needed because substr throws when the start lies
// beyond the end of the name.
std::string FlashSizeOf(const std::string& flashUniName) {
  return flashUniName.size() > 4 ? flashUniName.substr(4, 3) : std::string();
}

RetryChoice SelectRetryTable(std::span<uint8_t> table, const RetryInputs& in) {
  // The chooser and the file reader fill this many bytes without checking again, so a smaller
  // table is refused before anything is written.
  if (table.size() < kRetryTableBytes) {
    RetryChoice c;
    c.ok = false;
    c.notice = RetryError("The retry table has no room!\n");
    return c;
  }
  return RetryChooser(table, in).Choose();
}

// The count in slc can change even when the load fails, since the name is built before the file is
// looked for. The table must hold kRetryTableBytes; that is not tested here.
RetryFileRead LoadRetryTableFromBin(std::span<uint8_t> table, uint8_t retryType, bool sizeVariant,
                                    const RetryInputs& in, int& slc) {
  const std::string code = FlashBinTypeOf(in.flashUniName);
  MptDbgPrint("FlashVendor = %d  FlashBINType = %s FlashSize = %s  Retrytype = %d\n", in.flashVendor, code.c_str(),
              FlashSizeOf(in.flashUniName).c_str(), retryType);
  return ReadRetryTableFile(table, in, RetryFileName(in, code, retryType, sizeVariant, &slc), 7);
}

RetryFileRead LoadRetryTableFromBinBasic(std::span<uint8_t> table, uint8_t retryType, const RetryInputs& in) {
  const std::string code = FlashBinTypeOf(in.flashUniName);
  MptDbgPrint("FlashVendor = %d  FlashBINType = %s  Retrytype = %d\n", in.flashVendor, code.c_str(), retryType);
  return ReadRetryTableFile(table, in, RetryFileName(in, code, retryType, false, nullptr), kRetryRowBytes);
}

void CommitShiftReadCounts(const RetryChoice& choice) {
  if (!choice.ok) return;
  std::lock_guard lock(SettingsRecordLock());
  // The casts lose nothing for a choice from SelectRetryTable: TLC was limited to 255, and SLC is
  // a small constant or the byte read earlier.
  AP_RDT_Param.bTLCShiftReadCnt = static_cast<uint8_t>(choice.counts.tlc);
  AP_RDT_Param.bSLCShiftReadCnt = static_cast<uint8_t>(choice.counts.slc);
  // Choices without a file leave the path field as it was.
  if (choice.tablePath.empty()) return;
  // The field holds at most 259 characters; a longer path is cut there.
  const size_t n = std::min(choice.tablePath.size(), sizeof AP_Param.ExRetrytable - 1);
  std::memcpy(AP_Param.ExRetrytable, choice.tablePath.data(), n);
  AP_Param.ExRetrytable[n] = '\0';
}
