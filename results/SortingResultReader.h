#pragma once
// The full sorting-result reader of the RDT detail window: reads every
// die's result pages of one port, fills the read-out the window renders and
// leaves the drive's report tree under Sorting_Log beside the program.
#include <cstdint>

#include "results/RDTReadout.h"

// True only for the drive's whole result. False when no die gave the serial
// number, a report folder could not be made, the part's pages do not fit the
// page buffer, the die map puts a die on a channel the part lacks, a die was
// passed over, a file of the tree was not written, or the read was stopped;
// `out.notWhole` says what is missing.
// `interactive` adds the message boxes of failed page reads and folders.
bool ShowSortingResult(uint8_t port, bool interactive, RdtReadout& out, RdtReadControl& control);

// Installs ShowSortingResult as the window's reader.
void InstallSortingResultReader();
