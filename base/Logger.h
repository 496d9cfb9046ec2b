#pragma once
// The program's one logger. Every layer reports what it does through it:
// a time-stamped line to the debugger output and, when switched on, to
// DebugViewLog.txt in the program folder; the bare text without the stamp;
// the bare text copied into a per-port log file the caller holds open; and
// binary dumps of buffers into files.
//
// Any thread may call any of these at any time. A line is written under one
// lock while the log file stays open, so lines of different threads never
// mix. Nothing is reported to the caller: a file that can't be opened is
// skipped, the debugger output is always sent.
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>

// Switch bytes of the [RDSetting] section, read at every call so a change
// takes effect on the next line. The settings reader sets them; all start 0.
extern std::atomic<uint8_t> DumpDBG;        // append every line to DebugViewLog.txt
extern std::atomic<uint8_t> DumpPftFile;    // MptDbgPrintFile copies into the caller's file
extern std::atomic<uint8_t> DumpDebugFile;  // DumpRawFile writes its files

// Numbers the code-to-memory dump files of the controller-RAM write and the
// diagnostic image write; wraps after 255, START sets it back to 0.
extern std::atomic<uint8_t> bCodeDumpIndex;

// Groups of lines that the DisableMptLog mask mutes. The logger never tests
// them: a call site skips its print when its group's bit is set.
namespace MptLogGroup {
inline constexpr uint16_t Tables = 0x01;        // table and remap dumps, inherit info lines
inline constexpr uint16_t RemapSummary = 0x02;  // remap summary and block-state map
inline constexpr uint16_t Entries = 0x04;       // per-entry table lines, INI write echo
inline constexpr uint16_t Thermal = 0x10;       // per-port thermal line
inline constexpr uint16_t VendorEcho = 0x20;    // "Exec Cmd" echo of vendor commands
inline constexpr uint16_t Flow = 0x40;          // USB walk, procedure flow, UI-sync lines
}  // namespace MptLogGroup

// Longest message kept; the rest of a longer one is cut.
inline constexpr size_t kMaxLogMessage = 1023;

// Whether a line would be written anywhere now (the debugger output or
// DebugViewLog.txt). The print calls test it before they format: a line
// nobody reads costs no formatting. Call sites that build a text only to
// log it test it too.
bool LogLinesWanted();

// "\n[RIR][MMDD-hh:mm:ss] " followed by the message.
void MptDbgPrint(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void MptDbgPrintV(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));

// The message alone, without prefix and stamp.
void MptDbgPrintRaw(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// As MptDbgPrintRaw, and with DumpPftFile also writes the formatted text as
// it stands into `file` (a per-port log the caller opened; null is skipped).
void MptDbgPrintFile(FILE* file, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Appends `len` bytes of `text` to DebugViewLog.txt while DumpDBG is set.
// A file there another user could choose is refused (platform::OpenLogFile):
// nothing is written and standard error says why, once.
void AppendDebugViewLog(const char* text, size_t len);

// With DumpDebugFile set, writes `len` bytes of `buf` to `name`, replacing
// the file. A relative name (backslashes allowed) lands in the program
// folder and never climbs out of it; an absolute name is used as it stands.
void DumpRawFile(const char* name, const void* buf, size_t len);

// DebugViewLog.txt, where lines go while DumpDBG is set; empty while it is
// not.
std::filesystem::path DebugViewLogFile();

// Flushes and closes DebugViewLog.txt; the next line opens it again. For
// shutdown, and for tests that read or remove the file.
void CloseDebugViewLog();
