#pragma once
// The loader info page (logical page 0): where the boot code finds the
// geometry shifts, each die's loader blocks, the code map of the firmware
// parts, the dummy bin and the page table; and the page plan of the port's
// download that the code writers and checkers follow.
#include <cstdint>
#include <span>

// True in either dummy-bin mode (the dummy-bin switch or the 8 KB-page flag)
// for the drive on `port` (its stepping may have switched them off).
bool DummyBinMode(uint8_t port);

// Builds the info page into `page` (128 KB: filled with 0xFF first) and the
// port's page plan. False (with its log line) when a die with loader blocks
// has no firmware bank or channel, or when the code map or the plan does not
// fit the page or the 128 loader pages.
bool BuildInfoPage(uint8_t port, std::span<uint8_t> page);
// Builds the info page and writes it to logical page 0 of every die.
bool VP_FillInfoPage(uint8_t port, std::span<uint8_t> page);
