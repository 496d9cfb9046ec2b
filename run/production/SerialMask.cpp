/*
 * Builds serial numbers from a mask, moves the counters between drives, and words the refusals
 * when a counter cannot be used. The mask walk serves both real numbers and the settings preview.
 * Counters are plain character strings that are stepped in place, so their length is part of their
 * meaning. Only SerialReuseList keeps state between calls: Take moves through its list, and
 * Rebuild replaces the list and starts it again.
 */
#include "run/production/SerialMask.h"

#include <algorithm>
#include <cstdio>

#include "base/Logger.h"
#include "base/ReportText.h"
#include "base/Serial.h"

std::string ApplySerialMask(std::string_view mask, std::string_view counter, std::string_view timeStamp,
                            size_t snLength) {
  std::string out;
  size_t nextDigit = 0, nextStamp = 0;
  // The cut to 39 mask characters comes before the walk, and a NUL inside the mask ends it too.
  for (char c : mask.substr(0, kSerialMaskBytes - 1)) {
    if (c == '\0') break;
    if (c == '#') {
      // Mask "AB##%%" with counter "07" and stamp "24" gives "AB0724". With counter "7" the second
      // '#' finds nothing and the text ends as "AB7", without the stamp.
      if (nextDigit >= counter.size() || counter[nextDigit] == '\0') break;
      c = counter[nextDigit++];
    } else if (c == '%') {
      if (nextStamp >= timeStamp.size() || timeStamp[nextStamp] == '\0') break;
      c = timeStamp[nextStamp++];
    }
    out.push_back(c);
  }
  if (out.size() > snLength) out.resize(snLength);
  return out;
}

EndSerialCheck CheckEndSerial(std::string_view counter, std::string_view endSerial) {
  // Byte order matches number order only for strings of equal length: "9" compares above "10".
  const int order = counter.compare(endSerial);
  if (order < 0) return EndSerialCheck::Below;
  return order == 0 ? EndSerialCheck::Equal : EndSerialCheck::Above;
}

std::string EndSerialRefusal(EndSerialCheck check, int port, std::string_view counter) {
  if (check == EndSerialCheck::Below) return {};
  const char* format = check == EndSerialCheck::Above ? "Load SN > End SN,Port(%d)Err(%s)" : "Load SN = End SN,Port(%d)Err(%s)";
  char text[128];
  std::snprintf(text, sizeof text, format, port, std::string(counter).c_str());
  return text;
}

namespace {
// True when the step wrapped round to zeros.
bool Step(std::string& counter, bool decimal) {
  // The step writes through `data()` into the caller's string, so the characters change but the
  // string's size does not.
  return decimal ? IncDecSerial(counter.data()) : IncHexSerial(counter.data());
}
}  // namespace

CounterWraps AdvanceCounters(const CounterRules& rules, std::string& serial, std::string& uid) {
  CounterWraps wraps;
  // Without a download no counter moves, whatever the increment flags say.
  if (!rules.download || !(rules.snAutoInc || rules.uidAutoInc)) return wraps;
  // With bar codes on, the serial counter is not stepped at all, and the UID is stepped only while
  // the WWN is not scanned as well.
  if (!rules.barCode) {
    if (rules.snAutoInc && !rules.snInherit) wraps.serial = Step(serial, rules.snDecimal);
    if (rules.uidAutoInc) wraps.uid = Step(uid, rules.uidDecimal);
  } else if (!rules.wwnBarCode && rules.uidAutoInc) {
    wraps.uid = Step(uid, rules.uidDecimal);
  }
  return wraps;
}

std::string CounterWrapRefusal(std::string_view counterName, int port, std::string_view counter) {
  // The views need not end in a NUL, so each is printed with an explicit length through `%.*s`.
  return FormatText(
      "Port(%d) refused: the counter %.*s went past its last number and wrapped round to %.*s; a number reached by "
      "wrapping is never handed out.\nSet the counter on the Device Setting page.",
      port, static_cast<int>(counterName.size()), counterName.data(), static_cast<int>(counter.size()), counter.data());
}

std::string MadeUpCounterRefusal(std::string_view counterName, std::string_view now,
                                 const std::optional<std::string>& held) {
  const std::string from = held ? "\"" + *held + "\"" : std::string("nothing (the settings file had no such key)");
  return FormatText(
      "START refused: the counter %.*s holds %.*s, made from %s, so no drive was started and no number was used.\n"
      "Set it on the Device Setting page or load a settings file that holds a good one.",
      static_cast<int>(counterName.size()), counterName.data(), static_cast<int>(now.size()), now.data(), from.c_str());
}

bool SerialReuseList::Take(std::string& sn) {
  // Running off the end empties the list, so later calls also return false until Rebuild brings
  // new entries.
  if (index_ >= list_.size()) {
    list_.clear();
    index_ = 0;
    return false;
  }
  sn = list_[index_++];
  return true;
}

void SerialReuseList::Rebuild(const std::vector<std::string>& failedThisRun) {
  std::vector<std::string> next = failedThisRun;
  // Only the part from `index_` on is carried over. With A, B, C held, A already taken and D
  // failed, the new list is D, B, C.
  next.insert(next.end(), list_.begin() + static_cast<std::ptrdiff_t>(std::min(index_, list_.size())), list_.end());
  if (next.size() > kCapacity) {
    // New failures stand in front, so cutting the tail drops the older entries first. They are
    // logged before the resize destroys them.
    for (size_t i = kCapacity; i < next.size(); ++i) MptDbgPrint("######### - SN reuse list full, dropped %s\n", next[i].c_str());
    next.resize(kCapacity);
  }
  list_ = std::move(next);
  index_ = 0;
}

std::vector<std::string> SerialMaskFindings(std::string_view mask, std::string_view serial, std::string_view endSerial,
                                            size_t snLength) {
  std::vector<std::string> findings;
  char text[96];
  // Findings do not stop one another, so one call can report every broken rule.
  if (mask.size() > snLength) {
    std::snprintf(text, sizeof text, "Mask length(%zu) > %zu", mask.size(), snLength);
    findings.push_back(text);
  }
  const auto places = static_cast<size_t>(std::count(mask.begin(), mask.end(), '#'));
  const auto stamps = static_cast<size_t>(std::count(mask.begin(), mask.end(), '%'));
  if (stamps > 7) {
    std::snprintf(text, sizeof text, "Timestamp(%zu) > 7", stamps);
    findings.push_back(text);
  }
  if (serial.size() > places) {
    std::snprintf(text, sizeof text, "SN length(%zu) > %zu", serial.size(), places);
    findings.push_back(text);
  }
  if (endSerial.size() > places) {
    std::snprintf(text, sizeof text, "End SN length(%zu) > %zu", endSerial.size(), places);
    findings.push_back(text);
  }
  return findings;
}

SerialSettingsCheck CheckSerialSettings(std::string_view mask, std::string_view serial, std::string_view endSerial,
                                        size_t snLength, std::string_view timeStamp) {
  SerialSettingsCheck check;
  check.findings = SerialMaskFindings(mask, serial, endSerial, snLength);
  check.maskLength = mask.size();
  check.serialLength = serial.size();
  check.endLength = endSerial.size();
  // `npos` lifts the cut to the serial length, so the preview still shows a number that is too
  // long. The 39-character limit of the mask walk still applies.
  check.target = ApplySerialMask(mask, serial, timeStamp, std::string::npos);
  return check;
}
