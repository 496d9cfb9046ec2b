#pragma once
// The factory MES exchange of a scanned serial number: the SN rule, the
// client's argument vector, reading its answer and storing the WWN it
// gives. The client is started with an argument vector (no shell) and its
// standard output is the answer; nothing is written to the working folder.
#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Process.h"

inline constexpr auto kMesTimeout = std::chrono::seconds(30);
inline constexpr size_t kMesWordLimit = 1023;
inline constexpr size_t kMesWwnLength = 16;

// 12 characters: a decimal digit, an upper-case letter A-Z, two of any
// kind, the digit 2, then any seven.
bool MesSerialAccepted(std::string_view sn);

// [Setting] MesClientPath of the tool settings file (read beside the
// record); without it, the client's own name in the program folder.
std::filesystem::path MesClientPath(const std::filesystem::path& toolIni, const std::filesystem::path& programFolder);

std::vector<std::string> MesClientArgs(const std::filesystem::path& client, std::string_view sn, std::string_view hostIp);

// The answer text: the output's white-space separated words (each cut to
// kMesWordLimit characters), each after one blank, up to and including the
// first word with which the text holds "]}", else to the end of the output.
std::string MesAnswerText(std::string_view output);

struct MesAnswer {
  enum class Kind { Ok, Error, NoAnswer } kind = Kind::NoAnswer;
  std::string text;     // the answer text
  std::string wwn;      // Ok: 16 hex digits
  std::string message;  // Error: what the operator is shown
};
// Ok only with "MES_OK", one character and then exactly 16 hex digits;
// an empty answer is NoAnswer; anything else an Error whose message runs
// from "MES_ERROR" (the start without it) to the first "]}".
MesAnswer ParseMesAnswer(std::string_view output);

// Runs the client (kMesTimeout, stoppable) and reads its answer; a client
// that could not start, timed out or was stopped gives NoAnswer, one that
// is refused (platform::ProgramRefusal) an Error saying why.
struct MesRun {
  platform::CapturedRun run;
  MesAnswer answer;
};
MesRun RunMesExchange(const std::vector<std::string>& argv, std::stop_token stop,
                      std::chrono::milliseconds timeout = kMesTimeout);

// START takes the MES WWN only with EnWWNBarCode; without it, says so in
// the log once.
void LogMesWwnUnusedOnce(bool ondrelWwn, bool wwnBarCode);

// The answer's WWN into the port's record and its WWN table entry (the
// entry zeroed over its width first). False for a port out of range.
bool StoreMesWwn(int port, std::string_view wwn);
