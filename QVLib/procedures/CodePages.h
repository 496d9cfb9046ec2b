#pragma once
// The firmware's own pages in the loader blocks: the code parts of the
// system or sorting firmware (with the per-drive changes their first pages
// receive), the code banks, the dummy bin and the dummy word lines. The
// page positions come from the port's page plan (QVLib/procedures/PagePlan.h).
#include <cstdint>
#include <fstream>
#include <span>

// Bytes of the code page read from the file: the whole page, or for the
// last page of a part what is left of it.
uint32_t CodePageBytes(uint32_t partBytes, bool lastPage);

// Reads `bytes` from `file` into the page (0xAA after them) and applies the
// per-drive changes of a code page: the system firmware's parameter block,
// geometry, timing and identify block; the sorting firmware's die map,
// parameter area and identify block, and its parameter pages. `identified`
// tells whether the identify block was written. In recovery mode the writer
// takes the port's saved blocks; a check (`rebuild`) always builds them.
// False when the file ended early or a parameter block could not be built.
bool BuildCodePage(uint8_t port, std::ifstream& file, uint32_t bytes, uint16_t logical, std::span<uint8_t> page,
                   const char* serial, const char* wwn, bool rebuild, bool* identified);

// The sorting firmware's parameter chunks (chunk 1, and chunk 2 on 8 KB
// pages, counted from the file's start): the chunk takes its place in an
// image, the image's parameter area is filled and the chunk taken back.
bool ChangeSortingParameterChunk(uint8_t port, std::span<uint8_t> chunk, uint32_t index);

// `buffer` is the port's 128 KB result buffer in every writer.
bool VP_WriteCodePage(uint8_t port, std::span<uint8_t> buffer, std::ifstream& file, uint16_t logical, bool lastPage,
                      const char* serial, const char* wwn, int codePart);
bool VP_WriteK1CodePage(uint8_t port, std::span<uint8_t> buffer, std::ifstream& file, uint16_t logical, bool lastPage,
                        int fileIndex);
bool VP_DownloadCodeToFlash(uint8_t port, std::span<uint8_t> buffer, const char* serial, const char* wwn);
bool VP_WriteDummyBinPage(uint8_t port, std::span<uint8_t> buffer);

// The last logical page the dummy word lines reach for the selected part:
// 119 for the BIC2-BIC4 parts of NAND type 2 or 5, else WordLinePage.
uint8_t DummyWordLineEnd();
