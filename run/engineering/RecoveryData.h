#pragma once
// The Recovery window's device work on one drive whose controller runs the
// GDP image: read the firmware page of its code (loader) blocks, back the
// 128 code-block pages up into a time-stamped folder with the block map as
// Index.bin, and write such a folder back, either as it is or with the
// tool's own system firmware in place of the drive's. Plain functions: the
// window runs them on a worker with the port's records bound and shows the
// box text they return.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/LocalTime.h"

inline constexpr size_t kRecoveryBufferBytes = 0x20000;  // one page of every channel
inline constexpr size_t kRecoveryMapBytes = 32;          // [channel 0..3][bank 0..7]
inline constexpr size_t kRecoveryMapChannels = 4;
inline constexpr size_t kRecoveryMapBanks = 8;
inline constexpr int kRecoveryFileCount = 129;  // Index.bin and the 128 page files
inline constexpr size_t kFirmwarePageRole = 54;
inline constexpr const char* kRecoveryIndexFileName = "Index.bin";

// Where the firmware page keeps the drive's own parts.
inline constexpr size_t kFwPageIdentifyOffset = 96;
inline constexpr size_t kFwPageInfoOffset = 720;
inline constexpr size_t kFwPageInfoBytes = 64;
inline constexpr size_t kFwPageDpdOffset = 944;
inline constexpr size_t kFwPageDpdBytes = 540;
inline constexpr size_t kFwPageMapOffset = kFwPageDpdOffset + 28;

// "MMDD_hhmmss_PortNN" for the 0-based `port` (no year: two backups in the
// same second share a folder).
std::string RecoveryFolderName(const platform::LocalTime& now, int port);
// "Recovery_CB_PageXX.bin": the physical page in upper-case hexadecimal.
std::string RecoveryPageFileName(uint16_t physicalPage);

// What a role of the code blocks holds, which decides how a download writes
// it back (by role, never by the physical page number).
enum class RecoveryRole { InfoPage, LdpcTable, Restored, Firmware, AfterFirmware };
RecoveryRole RecoveryRoleOf(size_t role);

// The ECC mode and count byte of a role: the code rate and 16 for the info
// page and the LDPC tables (roles 0-2), else the data rate and the sectors
// of a page.
struct RecoveryPageMode {
  uint8_t ecc = 0;
  uint8_t count = 0;
};
RecoveryPageMode RecoveryPageModeOf(size_t role, uint32_t pageSectors);

// The code blocks a map byte names: of bits 0-3 the lowest two set, in
// ascending order (the upper bits are not block bits).
std::vector<uint16_t> CodeBlocksOf(uint8_t mapByte);

// Called on the worker with the gauge's new position (0-100).
using RecoveryProgress = std::function<void(int percent)>;

// What the closing box says: the plain "Back Up Done" or "Download Done",
// or a text that names the step that failed.
struct RecoveryOutcome {
  bool ok = false;
  std::string message;
};

// The firmware page read when the window shows: the texts of the five
// edits, and `found` false when no copy could be read.
struct RecoveryDriveInfo {
  bool found = false;
  std::string model, firmware, serial, capacity, fwInfo;
};
// Searches the firmware page (role 54) on every channel and die slot that
// has a die, blocks 0-3, until one copy reads with a good status; a copy
// found also becomes the port's code-block map.
RecoveryDriveInfo ReadRecoveryDriveInfo(uint8_t port);

struct RecoveryBackup {
  RecoveryOutcome outcome;
  std::filesystem::path folder;  // the folder made or reused (empty when none)
};
// Backs up the code blocks of `port` into a new folder under `parent`
// named by `now`: every role from the first code block of the map that
// reads, then Index.bin. Each file is written whole or not at all.
RecoveryBackup BackUpRecoveryData(uint8_t port, const std::filesystem::path& parent, const platform::LocalTime& now,
                                  const RecoveryProgress& progress);

struct RecoveryDownload {
  std::optional<std::filesystem::path> indexFile;  // nothing: the file choice was cancelled
  bool changeFw = false;                           // "Change SYS FW"
};
// Writes a backup folder into the code blocks of `port`: checks that the
// index and the 128 page files are all there and readable, erases the code
// blocks, writes every page (with `changeFw`, the info page, LDPC tables
// and firmware are the tool's own, with the drive's DPD block and IDENTIFY
// image from the backup), and sends the drive to its system firmware. The
// settings' recovery mode is on for its duration. The recovery path of
// every firmware-download frame.
RecoveryOutcome DownloadRecoveryData(uint8_t port, const RecoveryDownload& request, const RecoveryProgress& progress);

// Rewrites the firmware part of the code blocks for one role of the
// download: role 0 the info page, role 1 the LDPC tables (roles 1-2),
// role 54 the system firmware (and the dummy bin pages when enabled);
// other roles do nothing. False names the step in `failedStep`.
bool ChangeFWtoCB(uint8_t port, std::span<uint8_t> buffer, size_t role, std::string* failedStep = nullptr);
