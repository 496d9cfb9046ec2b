/*
 * Builds the text of a dump report and the names of the files that belong to it. BuildDumpReport
 * is pure formatting: it takes gathered inputs and runs the version texts through DumpProductLine,
 * SysFwVersionDots and Piece. Only InquireBridgeChip talks to a drive, and its chip string is
 * meant for the bridges list of those inputs. DumpFileNamesFor looks at the folder but creates
 * nothing, so the names are free only at the moment of the check.
 */
#include "run/engineering/DumpLogs.h"

#include <cstring>
#include <system_error>

#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/PortWait.h"
#include "QVLib/channel/StdCommands.h"
#include "base/Logger.h"
#include "base/ReportText.h"
#include "run/production/TestFunctionList.h"
#include "run/production/TestItems.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kChipStringOffset = 36, kChipStringLength = 4;

void ReplaceAll(std::string& text, std::string_view find, std::string_view with) {
  // The search resumes behind the inserted text, so a replacement that contains the searched text
  // is not replaced again. The searched text must not be empty, or the loop would not end.
  for (size_t at = text.find(find); at != std::string::npos; at = text.find(find, at + with.size()))
    text.replace(at, find.size(), with);
}

// Characters [from, from + count) counted from 0; empty past the end.
std::string Piece(std::string_view text, size_t from, size_t count) {
  // substr throws when its start lies past the end, hence the test first.
  return from < text.size() ? std::string(text.substr(from, count)) : std::string();
}

std::string TrimmedField(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

DumpFileNames DumpFileNamesFor(const fs::path& folder, const platform::LocalTime& t) {
  const std::string stamp =
      FormatText("%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  auto named = [&](const std::string& repeat) {
    return DumpFileNames{folder / ("DumpImage_" + stamp + repeat + "_DeskTop.bmp"),
                         folder / ("DumpImage_" + stamp + repeat + "_Tool.bmp"),
                         folder / ("DumpLogs_" + stamp + repeat + ".txt")};
  };
  std::error_code ec;
  // A file whose state can't be read counts as not there, so a folder error ends the search
  // instead of throwing.
  auto taken = [&ec](const DumpFileNames& n) {
    return fs::exists(n.desktop, ec) || fs::exists(n.tool, ec) || fs::exists(n.report, ec);
  };
  DumpFileNames names = named("");
  // Appended: GCC 12 at -O3 takes "(" + std::to_string(k) for an overlapping copy.
  for (int k = 1; taken(names); ++k) names = named(std::string(1, '(').append(std::to_string(k)).append(")"));
  return names;
}

std::string DumpProductLine(std::string_view version) {
  std::string line = "QV 441x MP Tool " + std::string(version);
  // The replacements run over the whole line, so a "QV" or "441x" inside the version text changes
  // too.
  ReplaceAll(line, "QV", "TZ");
  ReplaceAll(line, "441x", "RQ47V02/RQ47V01");
  return line;
}

std::string SysFwVersionDots(std::string_view v) {
  // "ABCDEFGHIJKLMNOPQR" becomes "A.BC.DEF.GHI.JKLMN.OP.QR". A short text keeps its six dots:
  // "ABC" gives "A.BC.....".
  return Piece(v, 0, 1) + "." + Piece(v, 1, 2) + "." + Piece(v, 3, 3) + "." + Piece(v, 6, 3) + "." + Piece(v, 9, 5) +
         "." + Piece(v, 14, 2) + "." + Piece(v, 16, 2);
}

std::string InquiryChipString(std::span<const uint8_t> reply) {
  if (reply.size() <= kChipStringOffset) return {};
  // A reply cut short gives what it has: 38 bytes leave two characters.
  const auto chip = reply.subspan(kChipStringOffset, std::min(kChipStringLength, reply.size() - kChipStringOffset));
  std::string text;
  for (uint8_t byte : chip) {
    if (byte == 0) break;
    // A control byte from the bridge would break the report's lines.
    text += byte < 0x20 || byte == 0x7F ? '.' : static_cast<char>(byte);
  }
  return text;
}

std::string BuildDumpReport(const DumpReportInputs& in) {
  std::string out;
  auto line = [&out](std::string_view text) {
    out += text;
    out += "\r\n";
  };
  line("--------- Dump Logs ---------");
  line("Date: " + in.dateText);
  for (const std::string& note : in.imageNotes) line(note);
  line("");
  line("[OS]");
  line(in.osName);
  line("");
  line("[Version]");
  line(DumpProductLine(in.version));
  line("Flash INI: " + in.flashIniVersion);
  // "123456" is shown as "1.23.456".
  line("GDP: " + Piece(in.gdpVersion, 0, 1) + "." + Piece(in.gdpVersion, 1, 2) + "." + Piece(in.gdpVersion, 3, 3));
  line("SYS FW: " + SysFwVersionDots(in.sysFwVersion));
  line("");
  line("[Test Items]");
  const std::span<const TestItemInfo> rows = EditionTestItems();
  for (const auto& [text, checked] : in.testList) {
    if (!checked) continue;
    // The row limit is checked against the edition's table as well, which may be shorter than
    // kTestEnableRows.
    for (size_t r = 0; r < static_cast<size_t>(kTestEnableRows) && r < rows.size(); ++r) {
      const std::string name = TrimmedField(rows[r].szItemName, sizeof rows[r].szItemName);
      if (name == text) line(name);
    }
  }
  line("");
  line("[Check Errors]");
  for (const std::string& error : in.checkErrors) line(error);
  line("");
  line("[Bridge]");
  for (const auto& [port, chip] : in.bridges) line("Port" + std::to_string(port + 1) + " " + chip);
  line("");
  return out;
}

std::optional<std::string> InquireBridgeChip(uint8_t port, std::stop_token stop) {
  if (port >= MAX_PORT_NUM) return std::nullopt;
  SetPortStop(port, stop);
  // The INQUIRY goes to the bridge itself; the port keeps its own carrier.
  const uint8_t carrier = AP_Instance[port].bUSBCmdPath;
  AP_Instance[port].bUSBCmdPath = 1;
  uint8_t reply[INQUIRY_REPLY_LENGTH] = {};
  const int result = VC_STD_Inquiry(port, reply);
  AP_Instance[port].bUSBCmdPath = carrier;
  SetPortStop(port, {});
  if (result != 1) {
    MptDbgPrint("######### - VC_STD_Inquiry fail\n");
    return std::nullopt;
  }
  // A drive that answers without a chip string gives an empty string, which differs from the
  // nullopt of a failed command.
  std::string chip = InquiryChipString(reply);
  MptDbgPrint("######### - [%d]chipString is %s\n", port, chip.c_str());
  return chip;
}
