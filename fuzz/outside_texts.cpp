// The short texts that come from outside the program: scanned serial
// numbers, WWNs and other barcodes, the serial mask walk, the MES serial
// rule, the stored lock-password hash, the command line, the typed current
// thresholds and the power board's reply. The first byte picks the reader.
// Besides memory errors it checks what callers rely on: a code taken as
// good has the length and characters its field holds, the two WWN checks
// agree, a stored barcode is cut to its field and ends in a NUL, a mask walk
// never outgrows the serial length, and a threshold taken is a positive
// finite number.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "QVLib/ports/PortScan.h"
#include "QVLib/procedures/PowerCheck.h"
#include "forms/main/CommandLine.h"
#include "fuzz/support/Scratch.h"
#include "platform/DebugOutput.h"
#include "run/production/Barcodes.h"
#include "run/engineering/CurrentThreshold.h"
#include "run/production/MesExchange.h"
#include "run/production/PanelArrays.h"
#include "run/production/ScannedCodes.h"
#include "run/production/SerialMask.h"
#include "settings/LockPassword.h"

namespace {

using fuzzsupport::Check;

bool AllHex(std::string_view text) {
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

void ScannedSn(FuzzedDataProvider& in) {
  const size_t length = in.ConsumeIntegralInRange<size_t>(0, 60);
  const bool decimal = in.ConsumeBool();
  const std::string mask = in.ConsumeRandomLengthString(64);
  const std::string text = in.ConsumeRemainingBytesAsString();
  const ScanVerdict verdict = CheckScannedSn(text, length, mask, decimal);
  Check((verdict == ScanVerdict::TooLong) == (text.size() > length));
  Check((verdict == ScanVerdict::Wait) == (text.size() < length));
  if (verdict == ScanVerdict::Good) Check(text.size() == mask.size() && ScannedSnMatchesMask(text, mask, decimal));
}

void ScannedWwn(FuzzedDataProvider& in) {
  const size_t length = in.ConsumeIntegralInRange<size_t>(0, 40);
  const std::string text = in.ConsumeRemainingBytesAsString();
  const ScanVerdict verdict = CheckScannedWwn(text, length);
  if (verdict == ScanVerdict::Good) Check(text.size() == length && WwnTextAccepted(text));
  if (WwnTextAccepted(text)) Check(text.size() < PORT_WWN_SIZE && AllHex(text));
}

// The record's field: NUL-terminated within its width, the text's start.
void CheckStoredField(const char* field, size_t width, std::string_view text) {
  const size_t stored = strnlen(field, width);
  Check(stored < width);
  Check(std::string_view(field, stored) == text.substr(0, stored));
}

void StoredBarcode(FuzzedDataProvider& in) {
  const int port = in.ConsumeIntegralInRange<int>(-1, MAX_PORT_NUM);
  const auto kind = static_cast<BarcodeKind>(in.ConsumeIntegralInRange<int>(1, 4));
  const std::string text = in.ConsumeRemainingBytesAsString();
  const bool whole = StoreBarcode(port, kind, text);
  if (port < 0 || port >= MAX_PORT_NUM) {
    Check(!whole);
    return;
  }
  const PortDevInfo_t& rec = PortDevInfo[port];
  switch (kind) {
    case BarcodeKind::SerialNumber: CheckStoredField(rec.sSN, sizeof rec.sSN, text); break;
    case BarcodeKind::Wwn: CheckStoredField(rec.sWWN, sizeof rec.sWWN, text); break;
    case BarcodeKind::Ppid: CheckStoredField(rec.sPPID, sizeof rec.sPPID, text); break;
    case BarcodeKind::Psid: CheckStoredField(rec.sPSID, sizeof rec.sPSID, text); break;
  }
  if (whole) Check(text.size() <= BarcodeMaxLength(kind));
}

void SerialTexts(FuzzedDataProvider& in) {
  const size_t length = in.ConsumeIntegralInRange<size_t>(0, 64);
  const std::string mask = in.ConsumeRandomLengthString(64);
  const std::string counter = in.ConsumeRandomLengthString(64);
  const std::string stamp = in.ConsumeRandomLengthString(16);
  const std::string sn = in.ConsumeRemainingBytesAsString();
  const std::string serial = ApplySerialMask(mask, counter, stamp, length);
  Check(serial.size() <= length && serial.size() < kSerialMaskBytes);
  if (MesSerialAccepted(sn)) Check(sn.size() == 12 && sn[4] == '2');
  (void)CheckSerialSettings(mask, counter, sn, length, stamp);
}

// A stored hash read from the settings file, and a hash made here read
// back. Few rounds keep an input fast.
void LockPassword(FuzzedDataProvider& in) {
  const std::string password = in.ConsumeRandomLengthString(32);
  std::vector<uint8_t> salt = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(1, 32));
  if (salt.empty()) salt.push_back(0);  // a hash always has a salt
  const std::string stored = in.ConsumeRemainingBytesAsString();
  (void)settings::IsWellFormedLockPasswordHash(stored);
  const std::string made = settings::MakeLockPasswordHash(password, salt, 2);
  Check(settings::IsWellFormedLockPasswordHash(made));
  Check(settings::CheckLockPassword(password, made));
  Check(!settings::CheckLockPassword(password + "x", made));
}

// The arguments are the input split at its NUL bytes.
void CommandLine(FuzzedDataProvider& in) {
  const size_t items = in.ConsumeIntegralInRange<size_t>(0, 80);
  const std::string text = in.ConsumeRemainingBytesAsString();
  std::vector<std::string> arguments = {"peltrix"};
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find('\0', start), text.size());
    arguments.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  const CommandLineWords words = ParseCommandLine(arguments);
  if (words.autoExecuteQuit) Check(words.autoExecute);
  const std::vector<bool> ticks = ApplyInitFuncWords(words, std::vector<bool>(items, true));
  Check(ticks.size() == items);
  for (int n : words.initFunc)
    if (n >= 0 && static_cast<size_t>(n) < items) Check(ticks[static_cast<size_t>(n)]);
}

void TypedThresholds(FuzzedDataProvider& in) {
  const char separator = in.ConsumeBool() ? ',' : '.';
  std::array<std::string, kThresholdCount> texts, names;
  for (size_t i = 0; i < texts.size(); ++i) {
    texts[i] = in.ConsumeRandomLengthString(24);
    names[i] = "Edit" + std::to_string(i);
    if (const auto value = ParseThreshold(texts[i], separator)) Check(std::isfinite(*value));
  }
  const ThresholdReading reading = ReadThresholds(texts, names, separator);
  Check(reading.values.has_value() == reading.error.empty());
  if (reading.values)
    for (float v : *reading.values) Check(std::isfinite(v) && v > 0);
  if (reading.values) (void)BuildThresholdReport(*reading.values);
}

void PowerReply(FuzzedDataProvider& in) {
  const std::vector<uint8_t> reply = in.ConsumeRemainingBytes<uint8_t>();
  (void)PowerValueOfReply(reply.data(), reply.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    platform::SetDebugOutputSink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange<uint8_t>(0, 7)) {
    case 0: ScannedSn(in); break;
    case 1: ScannedWwn(in); break;
    case 2: StoredBarcode(in); break;
    case 3: SerialTexts(in); break;
    case 4: LockPassword(in); break;
    case 5: CommandLine(in); break;
    case 6: TypedThresholds(in); break;
    default: PowerReply(in); break;
  }
  return 0;
}
