#pragma once
// The drive's vendor command channel and the moves of its controller between
// the ROM loader, the program in its RAM and the firmware stored on flash.
#include <atomic>
#include <cstddef>
#include <cstdint>

// Loader jump events (byte 3 of the jump command).
enum LoaderJumpEvent : uint8_t {
  JUMP_STORED_FIRMWARE = 0,
  JUMP_LOADER = 1,
  JUMP_LOADER_SPI_BOOT = 3,
  JUMP_LOADER_NO_WAIT = 10,
};

// Set by the device-information window while it reads a drive's flash
// module: the loader jump then skips its fixed pause.
extern std::atomic<uint8_t> bSkipLoaderWait;

inline constexpr uint32_t LOADER_JUMP_PAUSE_MS = 500;
inline constexpr int LOADER_WAIT_POLLS = 10;
inline constexpr uint32_t LOADER_WAIT_RETRY_MS = 300;
inline constexpr uint32_t PRAM_START_PAUSE_MS = 500;

// SET FEATURES DAh with 'A' (enable) or 'F'. Always true on the USB command
// path, where nothing is sent.
bool EnableVendorCmd(uint8_t port, uint8_t enable);
// 1 done, 0 failed. Events 1 and 3 wait for the loader's IDENTIFY; 0 and
// 10 return after the jump command and its pause.
int VA_JumpToLoader(uint8_t port, uint8_t ucEvent, uint8_t unused = 0);
// Starts the program written into controller RAM and opens its vendor channel.
bool VA_JumpToPRAM(uint8_t port);
// Writes `sectors` of `buffer` to controller RAM at `address` and, when
// raw dumps are on, dumps exactly the bytes written.
bool VA_WriteCodeToMem(uint8_t port, const void* buffer, uint32_t sectors, uint32_t address);
