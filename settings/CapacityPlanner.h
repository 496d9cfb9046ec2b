#pragma once
// The IDEMA capacity and reserve-ratio planner: from the capacity typed in
// GB, the selected flash part and the PARA block budget it derives the LBA
// count, the reserve ratio, the defect ratio, the firmware's block budget
// (AP_OtSet) and, unless they are set by hand, the sorting thresholds.
//
// The calculation works on copies of the records and stores them all when
// it completes: a stop (its message says why) leaves the records as they
// were, so a later save never writes a rejected capacity or half a budget.
// The arithmetic keeps the stored program's rounding: extended-precision
// expressions, values rounded to single precision where a float holds them,
// trunc and ceil as stated, 16-bit fields keeping their low bits. Zero
// divisors, a capacity below 0 or past 6553.5 GB and a budget larger than a
// die are refused before anything is stored.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct CapacityPlanInput {
  std::string capacityText;      // the capacity edit's text, in GB
  bool dieRemapUnsaved = false;  // an unsaved die remap skips the bound check
  bool runActive = false;        // during a run the bound check stops without a box
  std::function<void()> updateUI2Struct;                          // the controls into the records
  std::function<bool(const std::string& section)> paraSectionExists;  // default: the loaded PARA text
};

enum class CapacityPlanEnd {
  Done,
  Stopped,     // `message` says why; `showMessage` false only for the bound check during a run
  NotANumber,  // the capacity text is no number: the platform's conversion error
};

struct CapacityPlan {
  CapacityPlanEnd end = CapacityPlanEnd::Stopped;
  std::string message;
  bool showMessage = true;
  // The read-only capacity edits, when the calculation completed.
  std::optional<std::string> capacity1024, slcCapacity, capacity1000;
};

CapacityPlan CalcIDEMAtoRatio(const CapacityPlanInput& in);

// Restore: the default capacity of the part and PARA section in the
// selected mode, its LBA count, the default reserve ratio and ratio range,
// and a shortened budget pass whose figures stand when the planner, run
// next by the caller over `capacityText`, stops early. Committed at once at
// its end; a stop leaves the records as they were.
struct RestoreInput {
  std::function<void()> updateUI2Struct;  // the controls into the records
  std::function<void()> readParaIni;      // the PARA section read again (shows its own notices)
};

struct RestorePlan {
  bool done = false;
  std::string message;          // why it stopped
  std::string capacityText;     // "%4.1f" of the default capacity, for the capacity edit
  std::string defectRatioText;  // the pre-pass defect ratio
};

RestorePlan RestoreDefaultRatio(const RestoreInput& in);

// The platform's string-to-float conversion as the capacity edit needs it:
// blanks around an optional sign, digits with a point, an optional exponent.
// Nothing else (no "inf", no hexadecimal, no comma).
std::optional<long double> ParseCapacityText(const std::string& text);
