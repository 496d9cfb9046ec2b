/*
 * Works out what each port panel shows, as plain data without touching a widget. RedrawPanels goes
 * through the ports: it books a fresh result, places the panel by one of two layouts, and lets
 * DrawPortState choose caption, colour and edits from the port's status. The drive is asked only
 * through the DriveQueries callbacks, and settings come as a PanelSettings copy. Drawing is not
 * free of side effects: it updates capacity and status in the port record, the barcode tables, the
 * device slots and the pass counters.
 */
#include "run/production/PanelRedraw.h"

#include <cstdio>
#include <cstring>

#include "QVLib/channel/DriveMode.h"
#include "QVLib/channel/LbaAccess.h"
#include "QVLib/ports/PartitionChecks.h"
#include "QVLib/ports/PortMerge.h"
#include "base/Logger.h"
#include "base/ReportText.h"
#include "platform/Clock.h"
#include "run/production/PanelArrays.h"
#include "run/production/TestItems.h"
#include "settings/ApIniState.h"
#include "settings/Edition.h"
#include "settings/RDTParam.h"
#include "tables/RemapProcess.h"

namespace {

// The same index serves the list of enabled items, the per-item status and the failed item of a
// port.
constexpr int kPreformatRow = 9;
constexpr int kPassWaitMs = 50;
constexpr int kMappingPanelHeight = 26;

// The WWN edit of a passed or failed port: "5" + company identifier + the
// stored tail when the tool writes WWNs, the scanned text with barcodes.
std::optional<std::string> WwnEditText(const PortDevInfo_t& rec, const PanelSettings& s) {
  const std::string tail(FieldText(rec.sWWN));
  // Barcodes are checked first, so a scanned WWN is shown as it is even when enWWN is set too.
  // Otherwise an OUI "ABCDEF" and the tail "123456789" give "5ABCDEF123456789".
  if (s.enWWNBarCode) return tail;
  if (s.enWWN) return "5" + s.oui + tail;
  return std::nullopt;
}

void SetResultEdits(PanelDraw& d, const PortDevInfo_t& rec, const PanelSettings& s) {
  d.snEdit = std::string(FieldText(rec.sSN));
  d.wwnEdit = WwnEditText(rec, s);
}

void DrawSlot(PanelDraw& d, TColor colour) {
  d.slot.drawn = true;
  d.slot.colour = colour;
}

// Without the preformat summary the result boxes say that no figures exist.
void DrawNoSummary(PanelDraw& d) {
  // Appends to the caption, so the caller must have set it before.
  d.text += kRdtNotAvailableLine;
  d.hideEdits = true;
  d.slot.memoLine = "[RDT] N/A";
}

// The sorting summary's lines: the result box, or in the earlier edition
// the slot's memo.
void FillSlotResults(PanelDraw& d, const PanelSettings& s) {
  if (s.earlier)
    d.slot.fillMemo = true;
  else
    d.slot.fillResultBox = true;
}

TestItemText FailedItem(int32_t row, const DriveQueries& q) {
  // The row comes from the port record and may be no table index. Such a row, or a missing
  // callback, gives "---" in place of a lookup.
  if (row < 0 || row >= TEST_ITEM_COUNT || !q.testItem) {
    MptDbgPrint("######### - failed item row %d is outside the test-item table\n", row);
    return {"---", ""};
  }
  return q.testItem(row);
}

void DrawPassed(int port, PortDevInfo_t& rec, const PanelSettings& s, const DriveQueries& q, PanelDraw& d) {
  // The wait comes ahead of the first query to the drive below.
  if (q.passWait) q.passWait();
  d.counted = Counted::Passed;
  d.text = "Pass";
  SetResultEdits(d, rec, s);
  // In tool mode 0 the caption is built up piece by piece. With 12 free blocks, 1000 MB and bin 3
  // it reads "Pass(12) (1000 MB)", a tab, then "B3". The other modes take the sorting part further
  // down.
  if (s.toolMode == 0) {
    d.colour = clLime;
    if (s.showFreeBlk) d.text += FormatText("(%d)", q.freeBlocks(port));
    rec.nCapacityMB = q.capacityMB(port);
    d.text += FormatText(" (%d MB)", rec.nCapacityMB);
    if (s.rdtBin && !s.earlier) {
      const uint8_t bin = q.binClass(port);
      d.text += FormatText("\tB%d", bin);
      // The bin's colour replaces the lime of the panel. The slot, drawn below, stays lime for a
      // passed drive.
      d.colour = q.binColour(bin);
    }
    if (s.vnui) {
      DrawSlot(d, clLime);
      if (s.preformatEnabled) {
        d.text += q.summaryLine(port, true);
        FillSlotResults(d, s);
        d.hideEdits = true;
      } else {
        DrawNoSummary(d);
      }
    }
    return;
  }
  // In these two modes without a stop, the sorting firmware goes on by itself after the tool is
  // done, so a plain pass is not enough and the sort state decides.
  const bool firmwareLeftRunning = (s.runSortingMode == 1 || s.runSortingMode == 3) && s.rdtStop == 0;
  if (!firmwareLeftRunning) {
    d.colour = clLime;
    return;
  }
  if (rec.nSortState == 3) {
    d.colour = clYellow;
    d.text = "RDT-Running...";
    // The new status is stored in the record, so the next redraw takes the STATUS_SORTING case and
    // does not come back here.
    rec.nExecuteStatus = STATUS_SORTING;
  } else {
    d.colour = clRed;
    d.text = "RDT Link Mode Fail! Not Running ! ";
    rec.nExecuteStatus = STATUS_SORTED;
  }
}

void DrawFailed(int port, PortDevInfo_t& rec, const PanelSettings& s, const DriveQueries& q, PanelDraw& d) {
  d.counted = Counted::Failed;
  d.colour = clRed;
  SetResultEdits(d, rec, s);
  const TestItemText item = FailedItem(rec.nFailItem, q);
  // Two or more bad positions cannot be named in one field and show as "(- -)". A single one shows
  // its index with two digits, 5 as "(05)". With none, the item's name is shown instead.
  if (rec.nBadChCeCount >= 2)
    d.text = FormatText("Fail (%s)(- -)", item.code.c_str());
  else if (rec.nBadChCeCount == 1)
    d.text = FormatText("Fail (%s)(%2.2d)", item.code.c_str(), rec.nBadChCeIndex);
  else
    d.text = FormatText("(%s) %s Fail", item.code.c_str(), item.name.c_str());
  if (!s.vnui || s.toolMode != 0) return;
  DrawSlot(d, clRed);
  // Summary figures are added only when the preformat was enabled, has failed and is the item that
  // failed the port. A failure in any other item shows that there are no figures.
  const bool preformatFailed =
      s.preformatEnabled && rec.anItemStatus[kPreformatRow] == -1 && rec.nFailItem == kPreformatRow;
  if (preformatFailed) {
    d.text += q.summaryLine(port, false);
    d.hideEdits = true;
    FillSlotResults(d, s);
    d.slot.resultBoxRedAfterFill = true;
  } else {
    DrawNoSummary(d);
  }
}

// An idle drive: its capacity and the mode its controller runs.
void DrawIdle(int port, PortDevInfo_t& rec, const PanelSettings& s, const DriveQueries& q, PanelDraw& d) {
  if (!s.muteStateLog) MptDbgPrint("Check SSD mode :STATUS_NONE\n");
  DrawSlot(d, clYellow);
  const std::string sn(FieldText(rec.sSN));
  d.gaugeZero = true;
  // Without a serial number in the record the capacity is asked from the drive and stored. With
  // one, the stored capacity is shown and no capacity query is made.
  if (sn.empty()) {
    rec.nCapacityMB = q.capacityMB(port);
    d.text = FormatText("%d MB", rec.nCapacityMB);
    // Besides building the text this hides the edits when bins are shown, so it must be called
    // only for the mode that was found.
    auto modeText = [&](const char* mode) {
      if (!s.rdtBin || s.earlier) return std::string("(") + mode + ")";
      d.hideEdits = true;
      return std::string("(") + mode + ") - " + q.socketBinText(port);
    };
    // The first mode that answers wins. Loader is appended to the capacity, while GDP and SORT
    // replace it in the caption.
    if (q.isLoader(port))
      d.text += "(Loader)";
    else if (q.isGdp(port))
      d.text = modeText("GDP");
    else if (q.isRdt(port))
      d.text = modeText("SORT");
  } else {
    d.text = FormatText("%d MB", rec.nCapacityMB);
    if (q.isLoader(port))
      d.text += "(Loader)";
    else if (q.isGdp(port))
      d.text = "(GDP)";
    else if (q.isRdt(port))
      d.text = "(SORT)";
  }
  d.snEdit = sn;
  d.wwnEdit = std::string(FieldText(rec.sWWN));
  // The tables follow the record also when it is empty: an empty text clears the port's entry.
  CopyTextField(tbl_PortSN[port], sn, "tbl_PortSN");
  CopyTextField(tbl_PortWWN[port], FieldText(rec.sWWN), "tbl_PortWWN");
  // Checked last because a partition outranks the mode caption. The case that demands removal is
  // asked first, and the general one only if that says no.
  if (q.mustRemovePartition(port)) {
    d.colour = clSilver;
    d.text = "Find NTFS partition!";
  } else if (q.isPartitioned(port)) {
    d.colour = clSilver;
    d.text = "Disk Initialized!";
  }
}

void DrawFixedFailure(PanelDraw& d, const char* text) {
  d.colour = clRed;
  d.text = text;
  d.counted = Counted::Failed;
}

void DrawSorted(const PortDevInfo_t& rec, PanelDraw& d) {
  switch (rec.nSortStatus) {
    case 4: case 5: case 6: case 8:
      d.colour = clLime;
      d.text = "(RDT-Done-Pass)";
      break;
    case 2: case 7:
      d.colour = clRed;
      d.text = "(RDT-Done-Fail)";
      break;
    // Any other sort status keeps the caption and colour that a new PanelDraw starts with.
    default:
      break;
  }
}


}  // namespace

// Reads the global settings once into a copy, so that all ports of one redraw are drawn by the
// same values.
PanelSettings PanelSettings::FromRecords() {
  PanelSettings s;
  s.toolMode = AP_INIState.bToolMode;
  s.showFreeBlk = AP_INIState.bShowFreeBlkInfo != 0;
  s.rdtBin = AP_RDT_Param.RDT_Bin != 0;
  s.vnui = AP_INIState.bUIVarnok != 0;
  s.preformatEnabled = AP_INIState.enTestItemIndex[kPreformatRow] != 0;
  s.runSortingMode = AP_RDT_Param.RunSortingMode;
  s.rdtStop = AP_RDT_Param.RDTStop;
  s.enWWN = AP_INIState.enWWN != 0;
  s.enWWNBarCode = AP_INIState.EnBarCodeWWN != 0;
  s.enBarCode = AP_INIState.EnBarCode != 0;
  s.oui = std::string(FieldText(AP_INIState.OUI));
  s.portMapping = AP_INIState.EnAutoAlignmentByPortMapping != 0;
  s.alignment = AP_INIState.EnAutoAlignment != 0;
  s.listStyle = AP_INIState.EnListStylePanel != 0;
  s.powerOnSeq = AP_INIState.bEnPowerOnSeq != 0;
  s.selectDevice = AP_INIState.EnSelectDevice != 0;
  s.barCodeInputMode = AP_INIState.BarCodeInputMode;
  // Only bit 0x40 counts: 0x41 mutes the state log, 0x3F does not.
  s.muteStateLog = (AP_INIState.wDisableMptLog & 0x40) != 0;
  s.earlier = settings::CurrentEdition() == settings::Edition::Earlier;
  return s;
}

DriveQueries DefaultDriveQueries() {
  DriveQueries q;
  q.capacityMB = [](int p) { return static_cast<int32_t>(VP_GetCapacityMB(static_cast<uint8_t>(p))); };
  q.isLoader = [](int p) { return VP_IsLoaderMode(static_cast<uint8_t>(p)) != 0; };
  q.isGdp = [](int p) { return VP_IsGDPMode(static_cast<uint8_t>(p)) != 0; };
  q.isRdt = [](int p) { return VP_IsRDTMode(static_cast<uint8_t>(p)) != 0; };
  q.mustRemovePartition = [](int p) { return MustRemovePartition(static_cast<uint8_t>(p)) != 0; };
  q.isPartitioned = [](int p) { return IsDiskPartitioned(static_cast<uint8_t>(p)) != 0; };
  // Computed in 32 bits with sign: a limit of 60 and 12 defects give 48, and more defects than the
  // limit give a negative count.
  q.freeBlocks = [](int p) { return int32_t{tables::wEarlyBadLimit.load()} - AP_INIState.DefectBBCount[p]; };
  q.binClass = [](int) -> uint8_t { return 11; };
  q.socketBinText = [](int) { return std::string(); };
  q.summaryLine = [](int, bool) { return std::string(); };
  q.testItem = [](int row) {
    const TestItemInfo item = TestItemRow(row);
    return TestItemText{item.szCode, item.szItemName};
  };
  q.binColour = GetPanelValue;
  q.passWait = [] { platform::SleepMs(kPassWaitMs); };
  return q;
}

// Maps the port's status to one drawing. The record is not const, because the pass, fail and idle
// paths receive it for writing, and a status without a case leaves the draw at its defaults.
PanelDraw DrawPortState(int port, PortDevInfo_t& rec, const PanelSettings& s, bool bRunning, const DriveQueries& q) {
  PanelDraw d;
  switch (rec.nExecuteStatus) {
    case STATUS_PASS: DrawPassed(port, rec, s, q, d); break;
    case STATUS_FAIL: DrawFailed(port, rec, s, q, d); break;
    case STATUS_GPIO_FAIL: DrawFixedFailure(d, "GPIO Fail!"); break;
    case STATUS_SATA_TIMEOUT: DrawFixedFailure(d, "SATA Command TO Fail!"); break;
    case STATUS_SN_FAIL: DrawFixedFailure(d, "SN Fail!"); break;
    case STATUS_WWN_FAIL:
      // In the earlier edition this status sets neither caption nor count.
      if (!s.earlier) DrawFixedFailure(d, "WWN Fail!");
      break;
    case STATUS_STATION_FAULT:  // the drive was not judged: counted neither way
      d.colour = clYellow;
      d.text = "Station Fault!";
      break;
    case STATUS_SORTING: d.text = "RDT-Running..."; break;
    case STATUS_SORTED: DrawSorted(rec, d); break;
    case STATUS_NONE:
      // During a run a port without a status gets only a caption. The idle drawing would query the
      // drive and overwrite the barcode tables.
      if (bRunning)
        d.text = "Init Value";
      else
        DrawIdle(port, rec, s, q, d);
      break;
    default: break;  // running: the refresh timer keeps the caption
  }
  return d;
}

static std::function<void()>& BookingListener() {
  // Kept inside a function so that it exists at first use, whatever the order in which other files
  // are initialised.
  static std::function<void()> listener;
  return listener;
}

bool BookResult(PortDevInfo_t& rec) {
  // Only 1 (passed) and -1 (failed) are results to book; anything else has been booked already or
  // does not exist yet.
  if (rec.nResult != 1 && rec.nResult != -1) return false;
  // The counters stop at their top: a wrapped counter would tell a line
  // that nothing was ever tested.
  if (AP_INIState.totalCount < UINT32_MAX) ++AP_INIState.totalCount;
  if (rec.nResult == 1 && AP_INIState.passCount < UINT32_MAX) ++AP_INIState.passCount;
  // Cleared before the listener runs, so each result is booked once and the listener sees the
  // finished counters.
  rec.nResult = 0;
  if (BookingListener()) BookingListener()();
  return true;
}

void SetBookingListener(std::function<void()> listener) { BookingListener() = std::move(listener); }

// Hands out device numbers from the front to active, checked ports. If only ports 0 and 2 qualify,
// the slots become 1, 3, 0, 0 and so on: ports are stored from 1, and 0 means a free slot.
void RebuildDeviceSlots(int32_t totalPorts, const std::array<bool, MAX_PORT_NUM>& checked,
                        uint8_t (&slots)[DEVICE_SLOT_COUNT]) {
  std::memset(slots, 0, sizeof slots);
  int next = 0;
  for (int p = 0; p < totalPorts && p < MAX_PORT_NUM; ++p) {
    if (!PortDevInfo[p].bActive || !checked[static_cast<size_t>(p)]) continue;
    if (next == DEVICE_SLOT_COUNT) {
      MptDbgPrint("######### - Port(%d) gets no device number: all %d are taken\n", p + 1, DEVICE_SLOT_COUNT);
      // Goes on instead of ending the loop, so that every port left without a number is logged.
      continue;
    }
    slots[next++] = static_cast<uint8_t>(p + 1);
  }
}

std::optional<std::string> ToolbarSummary(uint8_t toolMode, uint8_t runSortingMode, int passed, int active, int failed) {
  const char* head = nullptr;
  // Production has its caption for any sorting mode; otherwise only sorting mode 0 has one, and
  // the empty optional stands for no caption. Three passed and one failed of four read "MP
  // Pass(3/4),Fail(1/4) ".
  if (toolMode == 0)
    head = "MP";
  else if (runSortingMode == 0)
    head = "SORT";
  if (!head) return std::nullopt;
  return FormatText("%s  Pass(%d/%d),Fail(%d/%d) ", head, passed, active, failed, active);
}

namespace {

void LogDeviceBarcodes() {
  for (int n = 0; n < DEVICE_SLOT_COUNT; ++n)
    MptDbgPrint("%d, %s \n", n, std::string(FieldText(AP_INIState.sDeviceSerialNum[n])).c_str());
  for (int n = 0; n < DEVICE_SLOT_COUNT; ++n)
    MptDbgPrint("%d, %s \n", n, std::string(FieldText(AP_INIState.sDeviceWWN[n])).c_str());
}

// Barcodes entered per device number travel into the port record of the
// port that holds the slot (and, in the port-mapping layout, its tables).
void TakeDeviceBarcodes(int p, int slot, const PanelSettings& s, bool intoTables) {
  PortDevInfo_t& rec = PortDevInfo[p];
  const std::string_view deviceSN = FieldText(AP_INIState.sDeviceSerialNum[slot]);
  const std::string_view deviceWWN = FieldText(AP_INIState.sDeviceWWN[slot]);
  // Each text has its own switch, and a switched-off one leaves the record alone. A switched-on
  // one with no barcode entered clears the field.
  if (s.enBarCode) {
    CopyTextField(rec.sSN, deviceSN, "sSN");
    if (intoTables) CopyTextField(tbl_PortSN[p], deviceSN, "tbl_PortSN");
  }
  if (s.enWWNBarCode) {
    CopyTextField(rec.sWWN, deviceWWN, "sWWN");
    if (intoTables) CopyTextField(tbl_PortWWN[p], deviceWWN, "tbl_PortWWN");
  }
}

void PlaceInMappingRow(PortView& v, int row, int oldHeight, int backgroundWidth, const PanelSettings& s) {
  // The top comes from the height the panel had, while the new height is fixed at 26. Row 3 with
  // an old height of 26 lies at 78.
  v.place = {0, oldHeight * row, backgroundWidth, kMappingPanelHeight};
  v.tag = row;
  v.seqText = std::to_string(row + 1);
  v.seqVisible = true;
  v.seqEnabled = !s.powerOnSeq;
}

void PlaceByPortMapping(int p, PortView& v, const RedrawInputs& in, const PanelSettings& s) {
  MptDbgPrint("####################    Update DrawPanel = EnAutoAlignmentByPortMapping\n");
  const int oldHeight = in.place[static_cast<size_t>(p)].height;
  // The port's own slot is looked for first. The loop does not stop at a match, so of several
  // slots with this port the last one sets the row.
  for (int m = 0; m < DEVICE_SLOT_COUNT; ++m) {
    if (AP_INIState.DevicePortNum[m] != p + 1) continue;
    PlaceInMappingRow(v, m, oldHeight, in.backgroundWidth, s);
    if (s.barCodeInputMode != 2) continue;
    MptDbgPrint("UI ##################### Device %d =  Port %d \n", m, p + 1);
    TakeDeviceBarcodes(p, m, s, true);
    LogDeviceBarcodes();
  }
  // The edit's text decides: one that still shows an earlier number holds a slot.
  if (!v.seqText.empty()) return;
  // A port without a number takes the first free slot and is entered there. RedrawPanels does not
  // rebuild the slots in this layout, so the place is kept for later redraws. If no slot is free,
  // the panel stays where it was.
  for (int m = 0; m < DEVICE_SLOT_COUNT; ++m) {
    if (AP_INIState.DevicePortNum[m] != 0) continue;
    PlaceInMappingRow(v, m, oldHeight, in.backgroundWidth, s);
    AP_INIState.DevicePortNum[m] = static_cast<uint8_t>(p + 1);
    return;
  }
}

void PlaceByAlignment(int p, int k, PortView& v, const RedrawInputs& in, const PanelSettings& s) {
  MptDbgPrint("####################    Update DrawPanel = EnAutoAlignment\n");
  // A window of 1000 and panels of 300 give 3 columns, and panel 4 then lands in column 1 of row
  // 1. An unknown panel width, a window narrower than one panel or the list style gives one
  // column, which also keeps the divisions below from a zero.
  int columns = in.stylePanelWidth > 0 ? in.windowWidth / in.stylePanelWidth : 0;
  if (columns <= 0 || s.listStyle) columns = 1;
  v.place.left = (k % columns) * v.place.width;
  v.place.top = (k / columns) * v.place.height;
  v.tag = k;
  v.seqVisible = false;
  v.seqEnabled = true;
  if (s.barCodeInputMode != 2) return;
  for (int m = 0; m < DEVICE_SLOT_COUNT; ++m) {
    if (AP_INIState.DevicePortNum[m] != p + 1) continue;
    MptDbgPrint("UI ##################### Device %d =  Port %d \n", m, p + 1);
    TakeDeviceBarcodes(p, m, s, false);
  }
}

}  // namespace

// Redraws all ports in one pass and returns the views with their totals. The caller applies the
// result; the given positions, tags and texts are the starting point for whatever a layout does
// not change.
RedrawResult RedrawPanels(const RedrawInputs& in, const PanelSettings& s, bool bRunning, const DriveQueries& q) {
  MptDbgPrint("####################    Update DrawPanel\n");
  RedrawResult r;
  // Has to come before the loop, since the alignment layout looks up device barcodes through these
  // slots.
  if (!s.portMapping) RebuildDeviceSlots(g_TotalPortCount, in.checked, AP_INIState.DevicePortNum);
  r.showSeqButtons = s.portMapping;
  int placed = 0;
  for (int p = 0; p < MAX_PORT_NUM; ++p) {
    PortView& v = r.ports[static_cast<size_t>(p)];
    PortDevInfo_t& rec = PortDevInfo[p];
    v.place = in.place[static_cast<size_t>(p)];
    v.tag = in.tag[static_cast<size_t>(p)];
    v.seqText = in.seqText[static_cast<size_t>(p)];
    v.seqVisible = in.seqVisible[static_cast<size_t>(p)];
    if (!rec.bActive) {
      v.notTz = rec.bPresent != 0;
      continue;
    }
    v.active = true;
    ++r.active;
    // The `|=` calls BookResult for each active port, even when an earlier one has already set the
    // flag.
    r.booked |= BookResult(rec);
    if (s.portMapping)
      PlaceByPortMapping(p, v, in, s);
    else if (s.alignment)
      PlaceByAlignment(p, placed, v, in, s);
    // Counts active ports only, so inactive ones leave no gap in the alignment grid.
    ++placed;
    if (!s.muteStateLog)
      MptDbgPrint("Check STATUS_RUNNING???????      pPortDevInfo->nExecuteStatus =\t%d, Port(%d)\n", rec.nExecuteStatus,
                  p + 1);
    // Drawn after placing, because placing may copy device barcodes into the record that the edits
    // show.
    v.draw = DrawPortState(p, rec, s, bRunning, q);
    if (v.draw.counted == Counted::Passed) ++r.passed;
    if (v.draw.counted == Counted::Failed) ++r.failed;
  }
  // The totals are complete only after the loop.
  r.toolbarCaption = ToolbarSummary(s.toolMode, s.runSortingMode, r.passed, r.active, r.failed);
  return r;
}

// One lock for the scan and the redraw: the port tables' own.
std::recursive_mutex& PortAccessLock() { return PortTableLock(); }
