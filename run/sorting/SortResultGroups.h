#pragma once
// Scan Sort Result's result groups: which group each judged port takes and
// how the group looks for its verdict (caption, colours, memo lines, the
// state of its "Result" button and of "Save All Disk Result").
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QVLib/channel/PortInstance.h"
#include "run/production/VclColour.h"

inline constexpr int kSortResultGroups = 16;
inline constexpr TColor clGreen = 0x008000;

struct SortGroupLook {
  std::string caption;
  TColor colour = clSilver;           // the shape and the memo
  std::optional<TColor> memoFont;     // nothing: the memo's font keeps its colour
  std::vector<std::string> memoLines;
  bool resultEnabled = false;
  bool enablesSaveAll = false;        // otherwise "Save All Disk Result" stays as it was
};

// The look of a verdict code (its low four bits) for the 0-based `port`
// with its sorting counters; nothing for a code that takes no group (5-15).
std::optional<SortGroupLook> SortGroupLookOf(uint8_t code, int port, const AP_Instance_t& counters);

struct SortPortCode {
  int port;
  uint8_t code;  // AP_RDT_Param.SortScanStatus of the port
};
struct SortGroupFill {
  int group;  // 0-15
  int port;
  SortGroupLook look;
};
// Groups in port order, one per port whose code takes a group, the first 16 only.
std::vector<SortGroupFill> PlanSortGroups(const std::vector<SortPortCode>& ports,
                                          const AP_Instance_t* counters /* indexed by port */);
