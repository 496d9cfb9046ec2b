#pragma once
// The IDEMA capacity and reserve-ratio planner: from the capacity typed in
// GB, the selected flash part and the PARA block budget it derives the LBA
// count, the reserve ratio, the defect ratio, the firmware's block budget
// (AP_OtSet) and, unless they are set by hand, the sorting thresholds.
//
// Every result goes into the settings records as the calculation reaches
// it; a stop leaves what the steps before it stored. The arithmetic keeps
// the stored program's rounding: extended-precision expressions, values
// rounded to single precision where a float holds them, trunc and ceil as
// stated, 16-bit fields keeping their low bits.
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
  // The read-only capacity edits, once the calculation got as far as them.
  std::optional<std::string> capacity1024, slcCapacity, capacity1000;
};

CapacityPlan CalcIDEMAtoRatio(const CapacityPlanInput& in);

// The platform's string-to-float conversion as the capacity edit needs it:
// blanks around an optional sign, digits with a point, an optional exponent.
// Nothing else (no "inf", no hexadecimal, no comma).
std::optional<long double> ParseCapacityText(const std::string& text);
