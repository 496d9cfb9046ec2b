/*
 * Gets the WWN for a scanned serial number by running an external client and reading what it
 * prints. The request is built as an argument vector, RunMesExchange runs it, and its output is
 * reduced to words and then parsed into a WWN, an error message or no answer. StoreMesWwn then
 * puts an accepted WWN into the port's record and table. Positions found in the answer are
 * 1-based, with 0 for absent, and are turned back before they index the text.
 */
#include "run/production/MesExchange.h"

#include <cctype>
#include <cstring>

#include "QVLib/ports/PortScan.h"
#include "base/Logger.h"
#include "run/production/PanelArrays.h"
#include "settings/ProfileIni.h"

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }
// The cast matters: isxdigit is undefined for the negative values a plain char can have.
bool HexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// 1-based position of `what` in `text`, 0 when it is not there.
size_t Pos(std::string_view text, std::string_view what) {
  const size_t at = text.find(what);
  return at == std::string_view::npos ? 0 : at + 1;
}

}  // namespace

bool MesSerialAccepted(std::string_view sn) {
  // The length is tested first, which makes the indexes valid. "7K0021234567" passes: digit,
  // capital, two free characters, then '2'.
  return sn.size() == 12 && Digit(sn[0]) && sn[1] >= 'A' && sn[1] <= 'Z' && sn[4] == '2';
}

std::filesystem::path MesClientPath(const std::filesystem::path& toolIni, const std::filesystem::path& programFolder) {
  const std::string stored = TIniFile(toolIni).ReadString("Setting", "MesClientPath", "");
  return stored.empty() ? programFolder / "Qelbarn.exe" : std::filesystem::path(stored);
}

std::vector<std::string> MesClientArgs(const std::filesystem::path& client, std::string_view sn, std::string_view hostIp) {
  std::string request = "{name=GET_WWN}{value=SN:";
  request.append(sn).append("@IP:").append(hostIp).append("}");
  return {client.string(), request};
}

std::string MesAnswerText(std::string_view output) {
  std::string answer;
  size_t i = 0;
  while (i < output.size()) {
    while (i < output.size() && Blank(output[i])) ++i;
    const size_t start = i;
    while (i < output.size() && !Blank(output[i])) ++i;
    // Only blanks were left, so there is no further word.
    if (i == start) break;
    answer.push_back(' ');
    answer.append(output.substr(start, std::min(i - start, kMesWordLimit)));
    // Words are joined with a blank, so the end mark counts only when both its characters stand
    // together in one word.
    if (answer.find("]}") != std::string::npos) break;
  }
  return answer;
}

MesAnswer ParseMesAnswer(std::string_view output) {
  MesAnswer a;
  a.text = MesAnswerText(output);
  if (a.text.empty()) return a;
  if (const size_t ok = Pos(a.text, "MES_OK"); ok != 0) {
    // Back to a 0-based index, then past the six letters of MES_OK and one separator. In "
    // MES_OK:5000..." `ok` is 2 and the WWN starts at 8.
    const size_t from = ok - 1 + 7;
    a.wwn = from < a.text.size() ? a.text.substr(from, kMesWwnLength) : std::string();
    bool hex = a.wwn.size() == kMesWwnLength;
    for (char c : a.wwn) hex &= HexDigit(c);
    if (hex) {
      a.kind = MesAnswer::Kind::Ok;
      return a;
    }
    a.kind = MesAnswer::Kind::Error;
    a.message = "MES WWN format fail: " + a.wwn;
    return a;
  }
  a.kind = MesAnswer::Kind::Error;
  const size_t err = Pos(a.text, "MES_ERROR");
  const size_t endPos = Pos(a.text, "]}");
  const size_t end = endPos == 0 ? a.text.size() + 1 : endPos;  // no "]}": to the end of the answer
  // For " MES_ERROR:x]}" `err` is 2 and `end` 13, so 11 characters from index 1 give
  // "MES_ERROR:x". An end mark ahead of the error leaves the message empty.
  if (end > err) {
    const size_t start = err == 0 ? 0 : err - 1;
    a.message = a.text.substr(start, end - err);
  }
  return a;
}

MesRun RunMesExchange(const std::vector<std::string>& argv, std::stop_token stop, std::chrono::milliseconds timeout) {
  MesRun r;
  r.run = platform::RunProgramCapture(argv, timeout, stop);
  MptDbgPrint("######### - MES client %s: started %d, exit %d, time-out %d, stopped %d, %zu bytes%s\n",
              argv.empty() ? "" : argv[0].c_str(), r.run.started, r.run.exitStatus, r.run.timedOut, r.run.stopped,
              r.run.output.size(), r.run.outputCut ? " (cut)" : "");
  if (!r.run.refused.empty()) {
    MptDbgPrint("######### - %s\n", r.run.refused.c_str());
    r.answer.kind = MesAnswer::Kind::Error;
    r.answer.message = r.run.refused;
    return r;
  }
  // Output of an unfinished run is not parsed, so half an answer never yields a WWN.
  if (!r.run.started || r.run.timedOut || r.run.stopped) return r;
  r.answer = ParseMesAnswer(r.run.output);
  MptDbgPrint("######### - %s", r.answer.text.c_str());
  return r;
}

void LogMesWwnUnusedOnce(bool ondrelWwn, bool wwnBarCode) {
  static bool told = false;
  if (!ondrelWwn || wwnBarCode || told) return;
  told = true;
  MptDbgPrint("######### - EnOndrelWWN without EnWWNBarCode: the run writes the UID, not the MES WWN\n");
}

bool StoreMesWwn(int port, std::string_view wwn) {
  if (port < 0 || port >= MAX_PORT_NUM) return false;
  std::memset(tbl_PortWWN[port], 0, PORT_WWN_SIZE);
  const bool whole = CopyTextField(PortDevInfo[port].sWWN, wwn, "sWWN");
  // The copy stands before `whole`, so the table is written even when the record's copy was cut.
  return CopyTextField(tbl_PortWWN[port], wwn, "tbl_PortWWN") && whole;
}
