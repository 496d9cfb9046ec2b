#pragma once
// The click and change handlers of the SORT and RD setting pages, over the
// binding's view of the window and the live records (the map boxes' handler
// is the die map's own, forms/settings/DieMapHandler.h).
#include <vector>

#include "run/settings/OptionHandlers.h"

// Every handler of the two pages with the control that runs it; a handler
// several controls run has a row for each.
const std::vector<OptionHandler>& SortPageOptionHandlers();
