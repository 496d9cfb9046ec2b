#pragma once
// Tools > "Jump to Loader" and "Load GDP" (God Mode): every chosen port's
// controller is sent into its loader, or has the diagnostic image loaded
// and started, in the full engineering frame; the closing rescan takes the
// drives up in their new mode. A failing step is left to the device log.
#include "run/engineering/EngineeringFrame.h"

void JumpToLoaderCommand(EngineeringWindow& window);
void LoadGdpCommand(EngineeringWindow& window);
