#pragma once
// What a serial number or WWN scanned into a port panel's edit leads to:
// wait for more characters, take it, or refuse it; and which port's edit
// takes the focus after a good scan.
#include <cstdint>
#include <functional>
#include <string_view>

enum class ScanVerdict {
  Wait,       // shorter than the length: more characters may come
  Good,       // take it and move on
  BadFormat,  // "SN Format Fail, Please check it!" / "WWN Format Fail, Please check it!"
  TooLong,    // "SN Length is too long , Please check it!" / "WWN Length is too long , Please check it!"
};

// The mask check of a scanned serial number of the full length: the mask's
// length must match; a '#' place takes a decimal digit (`decimal`), else a
// digit or an upper-case A-F; any other place must equal the mask. Logs
// each place's verdict.
bool ScannedSnMatchesMask(std::string_view text, std::string_view mask, bool decimal);
ScanVerdict CheckScannedSn(std::string_view text, size_t snLength, std::string_view mask, bool decimal);
// A scanned WWN of the full length must be hex digits and fit the 17
// characters the WWN fields hold.
ScanVerdict CheckScannedWwn(std::string_view text, size_t wwnLength);

struct FocusRules {
  bool byPortMapping = false;  // EnAutoAlignmentByPortMapping
  bool pinMapping = false;     // EnPinMapping: panels are being moved
  bool autoAlignment = false;  // EnAutoAlignment
  const uint8_t* devicePortNum = nullptr;  // 16 slots, 1-based ports
};
// The port (0-based) whose edit takes the focus after a good scan at
// `port`, or -1 when nothing moves. `shown` says whether a port's panel is
// shown.
int NextScanPort(int port, const FocusRules& rules, const std::function<bool(int)>& shown);
