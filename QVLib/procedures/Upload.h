#pragma once
// Copies of what a download left in the loader blocks, read back into files
// for an engineering check of a written drive: the code pages of every
// firmware file and the table pages.
#include <cstdint>
#include <span>
#include <string>

// Name of the code-page copy of firmware file `file`, loader block `block`
// and channel `ch` taken from `port`: the port is part of the name, so
// ports uploading at once never write the same file.
std::string UploadDumpName(uint8_t port, int file, uint16_t block, int ch);

// Reads every page of each firmware file's upload range (the port's page
// plan) from bank 0 of every channel at each loader block, into one file per
// file, block and channel in the program folder. `buffer` holds 128 KB.
bool VP_DumpUploadPages(uint8_t port, std::span<uint8_t> buffer);
// Reads logical pages 0-53 (as the table stream holds them) of each loader
// block from bank 0 of every channel and dumps them while DumpDebugFile is set.
bool VP_DumpTablePages(uint8_t port, std::span<uint8_t> buffer);

// Loads GDP, lays the code files out from their sizes and dumps the table
// pages and then the code pages. `buffer` holds 128 KB.
bool VP_PROC_UploadProgram(uint8_t port, std::span<uint8_t> buffer);
