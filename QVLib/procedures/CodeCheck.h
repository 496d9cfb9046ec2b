#pragma once
// Proof of a download: every code page is rebuilt exactly as the writer
// built it and accepted when one copy on the drive matches byte for byte.
#include <cstdint>
#include <fstream>
#include <span>

// System firmware: every page of every code part of the port's page plan.
bool CheckFWCodeFromFlash(uint8_t port, std::span<uint8_t> buffer, const char* serial, const char* wwn);
// Sorting firmware: every page of every firmware file.
bool VP_CheckCodeFromFlash(uint8_t port, std::span<uint8_t> buffer, const char* serial, const char* wwn);
// One page: true when a copy of it on some die and loader block matches.
bool VP_FW_CheckPage(uint8_t port, std::span<uint8_t> buffer, std::ifstream& file, uint16_t logical, bool lastPage,
                     const char* serial, const char* wwn, int codePart);
bool VP_SORT_CheckPage(uint8_t port, std::span<uint8_t> buffer, std::ifstream& file, uint16_t logical, bool lastPage,
                       const char* serial, const char* wwn, int fileIndex);
