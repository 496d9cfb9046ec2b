#pragma once
// The click and change handlers of the Device, Identify and SYS FW setting
// pages, over the binding's view of the window and the live records. The
// fill of the controls (records into controls) runs them as an operator's
// change would; while it runs, a handler never writes back what the fill is
// loading: it stores no control, copies no controls into the records, sets
// or clears no loaded field and no box the fill sets (the PHY reset, the
// interlocking boxes, the SMART enables), and keeps its other effects
// (enabling, derived values, the file checks).
#include <functional>
#include <string_view>
#include <vector>

#include "run/settings/BindingRows.h"

struct OptionHandlerContext {
  BindingView& view;
  BindingRecords records;
  bool uiReady = false;  // the window's start-up fill is over
  bool filling = false;  // the records are being copied into the controls
  // The window's routines a handler runs; an empty one is skipped.
  std::function<void()> updateUI2Struct;
  std::function<void()> updateStruct2UI;
  std::function<void()> restoreDefaultRatio;
  std::function<void()> checkOpalBin;
  std::function<void()> binFileCheck;
  std::function<void()> checkBeforeExecute;
  std::function<void()> setNandClass;
};

// Runs the handler; false when it returned at once (before the window was
// ready).
using OptionHandlerFn = bool (*)(OptionHandlerContext&);

struct OptionHandler {
  std::string_view control;  // the control whose event runs it
  std::string_view name;     // the handler's name
  OptionHandlerFn run;
};

// Every handler of the three pages, with the control that runs it.
const std::vector<OptionHandler>& PageOptionHandlers();
// The handler called `name`, or null.
const OptionHandler* OptionHandlerNamed(std::string_view name);
