#pragma once
// The settings copy and the firmware image a production run left in a
// drive's code blocks, read back for the one-click restarts: from a drive
// running the sorting firmware (the code block whose loader page is valid,
// settings copy at page 10, header at page 11, image from the page it
// names) or the system firmware (the settings page its loader-page search
// finds, the header in page 23, the image in pages 53 and on). The port's
// records are those of the calling thread.
#include <cstdint>
#include <string>
#include <vector>

struct DrivePreset {
  enum class Outcome {
    NotFound,  // no code block of this drive carries them
    Found,     // the settings copy and the whole image were read
    Failed,    // a page of them failed or their header does not fit
  };
  Outcome outcome = Outcome::NotFound;
  std::string settingsText;  // the first 16 KB of the settings page (at most a page)
  std::vector<uint8_t> image;
  std::string problem;  // for Failed: a sentence for the operator
};

// The drive runs the sorting firmware with its vendor commands enabled.
// Walks channels, banks and blocks 0-3 of the selected part up to the first
// block with a valid loader page; that block must yield everything.
DrivePreset ReadSortingFirmwarePreset(uint8_t port);
// The drive runs the system firmware with its vendor commands enabled.
// NotFound when its loader page or settings page is not found; each of its
// loader blocks must yield the whole image, the last one's is returned.
DrivePreset ReadSystemFirmwarePreset(uint8_t port);
