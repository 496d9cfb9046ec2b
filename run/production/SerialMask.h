#pragma once
// Serial numbers of a run: the mask that turns the serial counter and the
// time stamp into a drive's serial number, the end-serial check, the counter
// steps between two starts, and the list of serial numbers that failed the
// download and are handed out again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t kSerialMaskBytes = 40;

// Walks the mask: each '#' takes the next character of `counter`, each '%'
// the next one of `timeStamp`, anything else stays. The text ends at the
// first '#' ('%') beyond the counter (time stamp). The result is cut to
// `snLength` characters and to the 39 characters the mask buffer holds.
std::string ApplySerialMask(std::string_view mask, std::string_view counter, std::string_view timeStamp,
                            size_t snLength);

enum class EndSerialCheck { Below, Equal, Above };
// The counter against the end serial number, compared as byte strings.
EndSerialCheck CheckEndSerial(std::string_view counter, std::string_view endSerial);
// "Load SN > End SN,Port(%d)Err(%s)" or "Load SN = End SN,Port(%d)Err(%s)";
// empty below the end serial number.
std::string EndSerialRefusal(EndSerialCheck check, int port, std::string_view counter);

// What moves the counters after a drive started.
struct CounterRules {
  bool download = false;  // [TestItems] EnDownload
  bool snAutoInc = false, snDecimal = false, snInherit = false;
  bool uidAutoInc = false, uidDecimal = false;
  bool barCode = false, wwnBarCode = false;
};

// Which counters a step carried past their first place, round to zeros.
struct CounterWraps {
  bool serial = false, uid = false;
};

// Steps the serial counter and the UID as one started drive leaves them
// for the next. `serial` and `uid` are changed in place, never in length.
CounterWraps AdvanceCounters(const CounterRules& rules, std::string& serial, std::string& uid);

// The box of a port refused because the counter it would number it from
// (`counterName`, "[DeviceSetting] SerialNum") wrapped round to `counter`.
std::string CounterWrapRefusal(std::string_view counterName, int port, std::string_view counter);
// The box of a START refused because a counter it would hand out numbers
// from is not what it was set to: it holds `now`, made from `held`
// (nothing: the settings file had no such key).
std::string MadeUpCounterRefusal(std::string_view counterName, std::string_view now,
                                 const std::optional<std::string>& held);

// Serial numbers of drives that failed the download, handed out again to
// the next drives when [DeviceSetting] SNErrReuse is set. Kept in memory
// for the life of the program.
class SerialReuseList {
 public:
  static constexpr size_t kCapacity = 128;
  // The next serial number not yet handed out, if any.
  bool Take(std::string& sn);
  // This run's failed serial numbers (ascending port), then the old ones
  // not yet handed out. Beyond kCapacity the oldest are dropped (logged).
  void Rebuild(const std::vector<std::string>& failedThisRun);
  size_t Count() const { return list_.size(); }
  size_t Index() const { return index_; }
  const std::vector<std::string>& Entries() const { return list_; }

 private:
  std::vector<std::string> list_;
  size_t index_ = 0;
};

// The serial settings' own rules, every one checked, in order: the mask no
// longer than the serial length, at most 7 time-stamp places, start and end
// serial numbers no longer than the mask's '#' places. One message each.
std::vector<std::string> SerialMaskFindings(std::string_view mask, std::string_view serial, std::string_view endSerial,
                                            size_t snLength);

// The serial settings' check as the window shows it: the rules' messages,
// the lengths for the count labels and the target serial number (the mask
// walked with the start serial number and the time stamp; it ends where
// either runs out). Lengths are full counts.
struct SerialSettingsCheck {
  std::vector<std::string> findings;
  size_t maskLength = 0, serialLength = 0, endLength = 0;
  std::string target;
};
SerialSettingsCheck CheckSerialSettings(std::string_view mask, std::string_view serial, std::string_view endSerial,
                                        size_t snLength, std::string_view timeStamp);
