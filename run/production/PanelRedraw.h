#pragma once
// The port panel redraw without widgets: from the live port records, the
// settings and the run flag to what every panel, its edits and the 16
// per-device boxes show. It books finished runs into the yield counters,
// rebuilds the device slots and places the panels. The window applies the
// result (forms/main/PanelBinding); tests call these functions directly.
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "QVLib/ports/PortScan.h"
#include "run/production/VclColour.h"

// The settings the redraw reads, taken from the records once per redraw.
struct PanelSettings {
  uint8_t toolMode = 0;  // 0 RIR, 1 SORT
  bool showFreeBlk = false;
  bool rdtBin = false;
  bool vnui = false;
  bool preformatEnabled = false;
  uint8_t runSortingMode = 0;
  uint8_t rdtStop = 1;
  bool enWWN = true;
  bool enWWNBarCode = false;
  bool enBarCode = false;
  std::string oui = "000000";
  bool portMapping = false;
  bool alignment = true;
  bool listStyle = true;
  bool powerOnSeq = false;
  bool selectDevice = false;
  uint8_t barCodeInputMode = 0;
  bool muteStateLog = false;  // bit 0x40 of DisableMptLog
  // The earlier edition draws no bin classes, no socket text and no WWN
  // failure state, and writes the result lines into the slot's memo.
  bool earlier = false;

  static PanelSettings FromRecords();
};

struct TestItemText {
  std::string code;
  std::string name;
};

// What the redraw asks of drives and of other parts; the defaults ask the
// drives, the bin and summary texts come from the result layer (the window
// puts them in), tests put in their own.
struct DriveQueries {
  std::function<int32_t(int port)> capacityMB;
  std::function<bool(int port)> isLoader, isGdp, isRdt;
  std::function<bool(int port)> mustRemovePartition, isPartitioned;
  std::function<int32_t(int port)> freeBlocks;  // early-bad limit minus the port's DefectBBCount
  std::function<uint8_t(int port)> binClass;
  std::function<std::string(int port)> socketBinText;
  std::function<std::string(int port, bool passed)> summaryLine;
  std::function<TestItemText(int row)> testItem;
  std::function<TColor(uint8_t bin)> binColour;
  std::function<void()> passWait;  // the pause a passed port costs; may be empty
};
DriveQueries DefaultDriveQueries();

// The colour of a bin class on a passed panel: the bin swatch's colour for
// 1..9, the tenth swatch's for 10 and 11 (run/settings/BinColours); a failed die (98)
// draws red, anything else yellow.
TColor GetPanelValue(uint8_t bin);

enum class Counted { None, Passed, Failed };

// What a port draws into the per-device box of its slot.
struct SlotBoxDraw {
  bool drawn = false;
  TColor colour = clYellow;        // memo and result box
  bool fillResultBox = false;      // Updater_VNUIResultInfo(port, slot)
  bool fillMemo = false;           // the result lines into the memo instead
  bool resultBoxRedAfterFill = false;
  std::string memoLine;            // added to the memo when not empty
};

struct PanelDraw {
  TColor colour = clYellow;
  std::string text;  // empty: caption and state text stay as they are
  Counted counted = Counted::None;
  std::optional<std::string> snEdit, wwnEdit;
  bool hideEdits = false;
  bool gaugeZero = false;
  SlotBoxDraw slot;
};

inline constexpr const char* kRdtNotAvailableLine = "     [RDT]TBB:N/A FBB:N/A ECC:N/A PF:N/A EF:N/A HT:N/A'C";

// Colour and text of one active port by its state. Writes the record where
// the drawing moves it on (a passed sorting run to the sorting states, the
// capacity it queried) and, for an idle port, the per-port barcode tables.
PanelDraw DrawPortState(int port, PortDevInfo_t& rec, const PanelSettings& s, bool bRunning, const DriveQueries& q);

// Books a finished run (nResult 1 or -1) into totalCount/passCount once and
// clears it, then tells the booking listener. True when something was booked.
// A counter at 4294967295 stays there: it never wraps.
bool BookResult(PortDevInfo_t& rec);
// Called after every booking, on the thread that booked (the window saves
// the counters there). Nothing by default.
void SetBookingListener(std::function<void()> listener);

// Gives each active, ticked port below `totalPorts` the next free slot,
// in ascending order. Ports beyond the 16th get none (logged).
void RebuildDeviceSlots(int32_t totalPorts, const std::array<bool, MAX_PORT_NUM>& checked, uint8_t (&slots)[DEVICE_SLOT_COUNT]);

// "MP  Pass(%d/%d),Fail(%d/%d) " and its SORT form; nothing when the
// tool-bar caption is to stay (SORT with another sorting mode).
std::optional<std::string> ToolbarSummary(uint8_t toolMode, uint8_t runSortingMode, int passed, int active, int failed);

struct PanelGeometry {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const PanelGeometry&) const = default;
};

// The panels' current places and the window sizes the layouts read.
struct RedrawInputs {
  std::array<PanelGeometry, MAX_PORT_NUM> place{};
  std::array<int, MAX_PORT_NUM> tag{};
  std::array<std::string, MAX_PORT_NUM> seqText{};
  std::array<bool, MAX_PORT_NUM> checked{};
  std::array<bool, MAX_PORT_NUM> seqVisible{};
  int windowWidth = 0;
  int stylePanelWidth = 988;
  int backgroundWidth = 988;
};

struct PortView {
  bool active = false;
  bool notTz = false;  // inactive with a device on the port
  PanelGeometry place;
  int tag = 0;
  std::string seqText;
  bool seqVisible = false, seqEnabled = true;
  PanelDraw draw;  // active ports only
};

struct RedrawResult {
  std::array<PortView, MAX_PORT_NUM> ports{};
  int active = 0, passed = 0, failed = 0;
  bool booked = false;
  bool showSeqButtons = false;
  std::optional<std::string> toolbarCaption;
};

// The whole redraw over ports 0..127; writes the records, DevicePortNum and
// the yield counters as the drawing does.
RedrawResult RedrawPanels(const RedrawInputs& in, const PanelSettings& s, bool bRunning, const DriveQueries& q);

// The lock of the device scan and the panel redraw: only the UI thread
// takes it, and again while it holds it (a scan that found nothing redraws).
std::recursive_mutex& PortAccessLock();
