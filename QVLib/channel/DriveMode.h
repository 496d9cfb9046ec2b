#pragma once
// Which code a drive runs (its loader, the GDP image, the sorting firmware
// or its system firmware), told by its IDENTIFY model (or, on the USB
// command path, by INQUIRY), and the jumps to the two stored firmwares.
#include <cstdint>
#include <string>

enum class DriveMode { Loader, Gdp, Rdt, System };

inline constexpr const char* LOADER_MODEL = "Generi Loader SATA Device";
inline constexpr const char* A3_LOADER_MODEL = "Security_Loader_SATA_Device";
inline constexpr const char* GDP_MODEL = "Corvenal GDP";
inline constexpr const char* RDT_MODEL = "Corvenal RDT";
inline constexpr const char* USB_LOADER_INQUIRY = "Generic FCR USB Loader ";

// Answers of the mode tests.
inline constexpr uint8_t MODE_NO = 0;
inline constexpr uint8_t MODE_YES = 1;
inline constexpr uint8_t MODE_NO_IDENTIFY = 2;

// The 40-character model text of an IDENTIFY sector, in reading order.
std::string IdentifyModelText(const uint8_t* identify);
// True when every character of the model is printable ASCII (an empty model
// too): noise in place of an IDENTIFY reply is not.
bool IsModelText(const std::string& model);
// The mode a model text names (System for any other text).
DriveMode ModeOfModel(const std::string& model);
// True for the loader and the A3 loader texts.
bool IsLoaderModel(const std::string& model);

// 1 yes, 0 no, 2 IDENTIFY failed. On the USB command path: the loader test
// asks INQUIRY, GDP and RDT answer 0 and the system test 1.
uint8_t VP_IsLoaderMode(uint8_t port);
uint8_t VP_IsGDPMode(uint8_t port);
uint8_t VP_IsRDTMode(uint8_t port);
uint8_t VP_IsSystemMode(uint8_t port);

inline constexpr int FIRMWARE_BOOT_POLLS = 11;
inline constexpr uint32_t FIRMWARE_BOOT_RETRY_MS = 1000;

// 1 when the drive runs the sorting firmware (already or after the jump), 0 not.
int VP_JumpToSorting(uint8_t port, uint8_t unused = 0);
// 1 when the drive runs the system firmware with its vendor channel open
// (`identify`, 512 bytes, then holds its IDENTIFY data when it was read), 0 not.
int VP_JumpToSystem(uint8_t port, uint8_t* identify);

bool VP_EnableVendorCmd(uint8_t port, uint8_t enable);
int VP_JumpToLoader(uint8_t port, uint8_t ucEvent, uint8_t unused = 0);
