/*
 * Saves the pages of a drive's code blocks as files and writes such a folder back.
 * ReadRecoveryDriveInfo looks for a good firmware page and copies the code-block map on it into
 * LdrBlkStatus. BackUpRecoveryData follows that map to one good copy of each page and saves the
 * map as the index file, so the map must be filled before a backup. DownloadRecoveryData takes the
 * map from the index file, reads all the files once as a check, and only then erases and writes.
 * The functions share AP_Instance[port] and AP_INIState.
 */
#include "run/engineering/RecoveryData.h"

#include <algorithm>
#include <cstring>

#include "QVLib/channel/DriveMode.h"
#include "QVLib/channel/LbaAccess.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/channel/PortWait.h"
#include "QVLib/channel/VendorCmd.h"
#include "QVLib/channel/VendorEncoders.h"
#include "QVLib/procedures/CodePages.h"
#include "QVLib/procedures/Erase.h"
#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/procedures/InfoPage.h"
#include "QVLib/procedures/LoaderPages.h"
#include "base/Logger.h"
#include "base/ReportText.h"
#include "platform/AtomicFile.h"
#include "settings/ApIniState.h"
#include "settings/FlashConfig.h"
#include "settings/FlashPart.h"
#include "platform/TrustedPath.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFileReadWaitMs = 200;
constexpr uint8_t kTableCount = 16;  // count byte and sectors of the info page and LDPC tables

uint32_t PageBytes() { return PageSectors() * static_cast<uint32_t>(SECTOR_SIZE); }

void Progress(const RecoveryProgress& progress, int percent) {
  if (progress) progress(percent);
}

int RolePercent(size_t role) { return static_cast<int>(role * 100 / kPageRoles); }

// A channel's slots lie next to each other in the map. The byte is addressed directly, so callers
// bound both indices first.
uint8_t& MapByte(uint8_t port, size_t ch, size_t bank) {
  return AP_Instance[port].LdrBlkStatus[ch * kRecoveryMapBanks + bank];
}

// Channels and die slots of the part, bounded to what the map can name.
size_t PartChannels() { return std::min<size_t>(AP_Flash.bMPChannel, kRecoveryMapChannels); }
// This count is not cut to the map: GeometryRefusal has to see a part with too many slots, and the
// loops that index the map take the smaller number themselves. Two banks with 4 dies each make 8
// slots.
size_t PartSlots() { return size_t{AP_Flash.bMPBank} * AP_Flash.ucDiePerCE; }

// A page of each of `channels` channels fits the page buffer.
bool PagesFitBuffer(size_t channels) { return channels * PageBytes() <= kRecoveryBufferBytes; }

// The read status of the last page read: true when the page is good. The
// four numbers name the read in the log.
bool PageReadGood(uint8_t port, int ch, int bank, int block, int page) {
  uint8_t status = 0, second = 0;
  // The status means something only if the command itself returned 1, so that is tested first;
  // after that any non-zero status counts as good.
  if (VC_GDP_GetReturn(port, &status, &second) != 1) {
    MptDbgPrint("Read C:%d B:%d BK:%d Page:%d Sts Command Fail\n", ch, bank, block, page);
    return false;
  }
  if (status == 0) {
    MptDbgPrint("Read C:%d B:%d BK:%d Page:%d Status Fail\n", ch, bank, block, page);
    return false;
  }
  MptDbgPrint("Read C:%d B:%d BK:%d Page:%d Success\n", ch, bank, block, page);
  return true;
}

// The buffer must hold at least 16 bytes.
void LogHexLine(std::span<const uint8_t> buffer) {
  const uint8_t* b = buffer.data();
  MptDbgPrint("%08X - %02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X \n", 0, b[0],
              b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

// The text of an IDENTIFY field: its byte pairs swapped, up to its first NUL.
std::string IdentifyText(const uint8_t* identify, size_t offset, size_t length) {
  // The swap works on a copy, so the IDENTIFY data stays as read. A length may be at most 80; the
  // callers use 20, 8 and 40. Stored bytes "BADC" come out as "ABCD", and padding spaces are kept.
  uint8_t text[80] = {};
  std::memcpy(text, identify + offset, length);
  SwapBytePairs(text, length);
  return std::string(reinterpret_cast<const char*>(text), strnlen(reinterpret_cast<const char*>(text), length));
}

enum class FileRead { Read, NotOpened, TooLarge, TooShort, Stopped };

// Reads the whole file into the zeroed buffer and waits as the drive
// expects between files. A file larger than the buffer, or shorter than
// `minimum`, is refused unread. `filled` is how many leading bytes of the
// buffer the read may have changed.
FileRead ReadWholeFile(uint8_t port, const fs::path& file, std::span<uint8_t> buffer, uint64_t minimum,
                       size_t& filled) {
  filled = 0;
  if (file.empty()) return FileRead::NotOpened;
  const platform::BoundedRead read = platform::ReadFileInto(file, buffer, minimum);
  switch (read.status) {
    case platform::BoundedReadStatus::TooLarge: return FileRead::TooLarge;
    case platform::BoundedReadStatus::TooShort: return FileRead::TooShort;
    case platform::BoundedReadStatus::Unreadable:
      // A read that broke off may have left bytes behind; they are reported so that the next Zero
      // clears them.
      filled = std::min<uint64_t>(read.size, buffer.size());
      return FileRead::NotOpened;
    case platform::BoundedReadStatus::Read: break;
  }
  // Set before the wait, so that a read whose wait is stopped still reports its bytes.
  filled = static_cast<size_t>(read.size);
  return PortSleepMs(port, kFileReadWaitMs) ? FileRead::Read : FileRead::Stopped;
}

std::string RefusalText(FileRead read, const fs::path& file, uint64_t minimum) {
  switch (read) {
    case FileRead::TooLarge: return FormatText("%s is larger than 128 KB", file.filename().c_str());
    case FileRead::TooShort:
      return FormatText("%s is shorter than %llu bytes", file.filename().c_str(),
                        static_cast<unsigned long long>(minimum));
    case FileRead::Stopped: return "the port was stopped";
    default: return FormatText("%s could not be read", file.filename().c_str());
  }
}

// ---- the download ----

class Download {
 public:
  // The request and the progress callback are held by reference and must outlive the object;
  // DownloadRecoveryData creates and runs it in one expression.
  Download(uint8_t port, const RecoveryDownload& request, const RecoveryProgress& progress)
      : port_(port), request_(request), progress_(progress), buffer_(kRecoveryBufferBytes, 0) {}

  RecoveryOutcome Run();

 private:
  void ReadIndex();
  void CheckPageFiles();
  std::optional<std::string> GeometryRefusal() const;
  bool WritePasses();
  bool WriteBackupPage(size_t role, uint8_t ecc, uint8_t count);
  bool ReadPageFileForWrite(size_t role);
  void WriteStep(uint16_t page, uint8_t ecc, uint8_t count);
  // The first failure is the one the operator gets; later ones do not replace its text.
  void Fail(std::string text) {
    if (failure_.empty()) failure_ = std::move(text);
  }
  // Each page file's path, built once: both passes read every file.
  const fs::path& PageFile(size_t role) {
    // The paths are fixed at the first call, so ReadIndex must have set rawDir_ by then. Without a
    // chosen index file they all stay empty, and ReadWholeFile refuses an empty path without
    // opening anything.
    if (pageFiles_.empty())
      for (size_t r = 0; r < kPageRoles; ++r)
        pageFiles_.push_back(rawDir_.empty() ? fs::path() : rawDir_ / RecoveryPageFileName(PageNoOf(AP_Flash, r)));
    return pageFiles_[role];
  }
  // The buffer is zeroed before each file. Only its leading bytes that a
  // step may have changed (Touched) are cleared again: a page is a few KB of
  // the 128 KB, and the download reads 257 files.
  void Zero() {
    std::fill_n(buffer_.begin(), touched_, 0);
    touched_ = 0;
  }
  // The furthest reach since the last Zero counts: a 16 KB file spread to 64 KB leaves 64 KB to
  // clear. A step that changes the buffer without reporting it here would leave old bytes in the
  // next page.
  void Touched(size_t bytes) { touched_ = std::max(touched_, std::min(bytes, buffer_.size())); }
  FileRead ReadFile(const fs::path& file, uint64_t minimum) {
    size_t filled = 0;
    const FileRead read = ReadWholeFile(port_, file, buffer_, minimum, filled);
    Touched(filled);
    return read;
  }

  uint8_t port_;
  const RecoveryDownload& request_;
  const RecoveryProgress& progress_;
  std::vector<uint8_t> buffer_;
  size_t touched_ = 0;
  fs::path rawFile_, rawDir_;
  std::vector<fs::path> pageFiles_;
  // Grows by one for the index file and for each page file read; Run starts writing only when it
  // equals kRecoveryFileCount.
  int count_ = 0;
  // The reason for the first refused file, which Run adds to its message when files are missing.
  std::string firstRefusal_;
  std::string failure_;
};

void Download::ReadIndex() {
  if (!request_.indexFile) return;
  rawFile_ = *request_.indexFile;
  rawDir_ = rawFile_.parent_path();
  // With a minimum of 0 a short index file is accepted. The buffer is still zero from
  // construction, so the map bytes it lacks become 0, and WriteStep skips those slots.
  const FileRead read = ReadFile(rawFile_, 0);
  if (read != FileRead::Read) {
    MptDbgPrint("Read File fail \n");
    if (firstRefusal_.empty()) firstRefusal_ = RefusalText(read, rawFile_, 0);
    return;
  }
  // The port's map is replaced only after a successful read; a failed one leaves the earlier map
  // in place.
  std::memcpy(AP_Instance[port_].LdrBlkStatus, buffer_.data(), kRecoveryMapBytes);
  MptDbgPrint("Get Index pass !\n");
  ++count_;
}

void Download::CheckPageFiles() {
  // A trial run that writes nothing to the drive. A missing file does not end the loop, so the
  // count in the final message covers the whole folder; only a stopped port ends it early.
  for (size_t role = 0; role < kPageRoles; ++role) {
    Progress(progress_, RolePercent(role));
    Zero();
    const uint16_t page = PageNoOf(AP_Flash, role);
    const FileRead read = ReadFile(PageFile(role), PageBytes());
    if (read == FileRead::Read) {
      MptDbgPrint("Get Page 0x%02x pass !\n", page);
      ++count_;
    } else {
      MptDbgPrint("Read %d page File fail \n", page);
      // Without a folder every page would be refused, so nothing is recorded then and Run reports
      // the missing index file instead.
      if (firstRefusal_.empty() && !rawDir_.empty()) firstRefusal_ = RefusalText(read, PageFile(role), PageBytes());
      if (read == FileRead::Stopped) return;
    }
    LogHexLine(buffer_);
  }
}

std::optional<std::string> Download::GeometryRefusal() const {
  // The unbounded counts are compared here, because PartChannels would already have cut an
  // oversized part down to the map and hidden it.
  if (AP_Flash.bMPChannel > kRecoveryMapChannels || PartSlots() > kRecoveryMapBanks ||
      size_t{AP_Flash.bMPChannel} * PageBytes() > kRecoveryBufferBytes)
    return FormatText("Download Fail: %d channels of %d die slots with %u-byte pages do not fit the code-block map",
                      AP_Flash.bMPChannel, static_cast<int>(PartSlots()), PageBytes());
  return std::nullopt;
}

// Every page of the folder into every code block the map names. A failed
// write is logged and the loops go on.
void Download::WriteStep(uint16_t page, uint8_t ecc, uint8_t count) {
  for (size_t ch = 0; ch < PartChannels(); ++ch)
    for (size_t slot = 0; slot < std::min(PartSlots(), kRecoveryMapBanks); ++slot) {
      const uint8_t map = MapByte(port_, ch, slot);
      if (map == 0) continue;
      const std::vector<uint16_t> blocks = CodeBlocksOf(map);
      for (size_t i = 0; i < blocks.size(); ++i) {
        const uint16_t block = blocks[i];
        // CodeBlocksOf returns at most two blocks, so the index is 0 or 1.
        AP_Instance[port_].aLoaderBlockNo[i] = block;
        const bool ok = VA_WritePage(port_, static_cast<uint8_t>(ch), static_cast<uint8_t>(slot), block, page, ecc, 1,
                                     buffer_.data(), count, count);
        if (ok) {
          MptDbgPrint("VA WritePage  Pass CH%d,BK%d,BLK%d,Page%d \n", static_cast<int>(ch), static_cast<int>(slot),
                      block, page);
        } else {
          MptDbgPrint("VA_WritePage  Fail CH%d,BK%d,BLK%d,Page%d \n", static_cast<int>(ch), static_cast<int>(slot),
                      block, page);
          // Only noted: the remaining blocks still get their copy of the page.
          Fail(FormatText("Download Fail: page %d write failed on CH%d/BK%d/BLK%d", page, static_cast<int>(ch),
                          static_cast<int>(slot), block));
        }
      }
    }
}

// The page file of `role` again, for writing. One that can no longer be read
// stops the download before its page is written.
bool Download::ReadPageFileForWrite(size_t role) {
  // Clearing first keeps the previous page, or its copies for the other channels, out of the space
  // behind this file's bytes.
  Zero();
  const uint16_t page = PageNoOf(AP_Flash, role);
  const FileRead read = ReadFile(PageFile(role), PageBytes());
  if (read == FileRead::Read) {
    MptDbgPrint("Get Page 0x%02x pass !\n", page);
    return true;
  }
  MptDbgPrint("Read %d page File fail \n", page);
  Fail(FormatText("Download Fail: %s; the download stopped before page %d was written",
                  RefusalText(read, PageFile(role), PageBytes()).c_str(), page));
  return false;
}

bool Download::WriteBackupPage(size_t role, uint8_t ecc, uint8_t count) {
  if (!ReadPageFileForWrite(role)) return false;
  // The file holds a single page, but the buffer carries one page per channel, each at channel *
  // PageBytes(). Four channels with 16 KB pages fill the first 64 KB; GeometryRefusal has already
  // made sure that this fits.
  ReplicatePerChannel(buffer_.data(), PageBytes(), AP_Flash.bMPChannel);
  Touched(size_t{PageBytes()} * AP_Flash.bMPChannel);
  WriteStep(PageNoOf(AP_Flash, role), ecc, count);
  return true;
}

bool Download::WritePasses() {
  const uint32_t sectors = PageSectors();
  if (request_.changeFw) {
    MptDbgPrint("Change FW Bin \n");
    for (size_t role = 0; role < kPageRoles; ++role) {
      Progress(progress_, RolePercent(role));
      const RecoveryRole kind = RecoveryRoleOf(role);
      // Even with a firmware change these pages come from the backup files; the other roles go
      // through ChangeFWtoCB.
      if (kind == RecoveryRole::Restored) {
        if (!WriteBackupPage(role, ECC_DATA_RATE, static_cast<uint8_t>(sectors))) return false;
        continue;
      }
      // The backed-up firmware page is read only for the two parts copied out of it. That must
      // happen before ChangeFWtoCB, which gets the same buffer to work in and may overwrite it.
      if (kind == RecoveryRole::Firmware) {
        if (!ReadPageFileForWrite(role)) return false;
        std::memcpy(AP_INIState.FWDPD[port_], buffer_.data() + kFwPageDpdOffset, kFwPageDpdBytes);
        std::memcpy(AP_INIState.PortIdentifyBuf[port_], buffer_.data() + kFwPageIdentifyOffset, 512);
      }
      std::string step;
      const bool changed = ChangeFWtoCB(port_, buffer_, role, &step);
      // The step has the whole buffer at its disposal and does not say how much it changed, so all
      // of it counts as touched.
      Touched(buffer_.size());
      // A failed step is recorded and the loop goes on, whereas a page file that can't be read
      // ends the pass.
      if (!changed)
        Fail(FormatText("Download Fail: ChangeFWtoCB page %d: %s failed", PageNoOf(AP_Flash, role), step.c_str()));
    }
  } else {
    MptDbgPrint("Load Backup Bin \n");
    for (size_t role = 0; role < kPageRoles; ++role) {
      Progress(progress_, RolePercent(role));
      // Here each role is written from its file, with the same ECC mode and sector count the
      // backup used to read it.
      const RecoveryPageMode mode = RecoveryPageModeOf(role, sectors);
      if (!WriteBackupPage(role, mode.ecc, mode.count)) return false;
    }
  }
  Progress(progress_, 100);
  return true;
}

RecoveryOutcome Download::Run() {
  // Each way out of Run sets this back to 0; a new return has to do the same.
  AP_INIState.bRecoveryMode = request_.changeFw ? 1 : 0;
  Progress(progress_, 0);
  ReadIndex();
  LogHexLine(buffer_);
  if (!PortStopRequested(port_)) CheckPageFiles();
  Progress(progress_, 100);
  MptDbgPrint("PageCount %d pass !\n", count_);
  // The erase lies behind this count and the geometry check, so an incomplete folder or a part
  // that does not fit leaves the code blocks as they are.
  if (count_ == kRecoveryFileCount) {
    if (auto refusal = GeometryRefusal()) {
      MptDbgPrint("%s\n", refusal->c_str());
      Fail(*refusal);
    } else if (!VP_PROC_ClearCodeBlock(port_)) {
      MptDbgPrint("######### - ClearCodeBlock fail\n");
      AP_INIState.bRecoveryMode = 0;
      // The one way out that does not go on to VP_JumpToSystem.
      return {false, "Download Fail: erasing the code blocks failed, nothing was written"};
    } else {
      // The return value is not needed: whatever makes WritePasses give up has already gone
      // through Fail, and the result below is built from failure_.
      WritePasses();
    }
  } else if (request_.indexFile) {
    std::string text = FormatText("Download Fail: %d of the %d files were read, nothing was written", count_,
                                  kRecoveryFileCount);
    if (!firstRefusal_.empty()) text += " (first: " + firstRefusal_ + ")";
    Fail(text);
  } else {
    Fail("Download Fail: no index file was chosen, nothing was written");
  }
  Zero();
  // The jump is tried after refusals and failed writes too, and its own failure is appended to
  // theirs.
  const bool jumped = VP_JumpToSystem(port_, buffer_.data()) == 1;
  Touched(buffer_.size());
  Progress(progress_, 100);
  std::string dir = rawDir_.empty() ? std::string() : (rawDir_ / "").string();
  MptDbgPrint(" m_RawFileName = %s m_RawDirName = %s\n", rawFile_.c_str(), dir.c_str());
  AP_INIState.bRecoveryMode = 0;
  if (!jumped) {
    if (failure_.empty()) failure_ = "Download Fail: the drive did not start its system firmware";
    else failure_ += "; the drive did not start its system firmware";
  }
  if (failure_.empty()) return {true, "Download Done"};
  return {false, failure_};
}

}  // namespace

std::string RecoveryFolderName(const platform::LocalTime& now, int port) {
  // Port index 0 becomes Port01. The name goes down to the second but has no year.
  return FormatText("%02d%02d_%02d%02d%02d_Port%02d", now.month, now.day, now.hour, now.minute, now.second, port + 1);
}

std::string RecoveryPageFileName(uint16_t physicalPage) {
  // Page 26 becomes Recovery_CB_Page1A.bin. The name carries the physical page, not the role, so a
  // download finds the files only if PageNoOf gives the same pages as during the backup.
  return FormatText("Recovery_CB_Page%02X.bin", physicalPage);
}

RecoveryRole RecoveryRoleOf(size_t role) {
  if (role == 0) return RecoveryRole::InfoPage;
  if (role <= 2) return RecoveryRole::LdpcTable;
  // The tests build on each other: roles 0 to 2 are already taken, so this covers role 3 up to the
  // one before the firmware page.
  if (role < kFirmwarePageRole) return RecoveryRole::Restored;
  if (role == kFirmwarePageRole) return RecoveryRole::Firmware;
  return RecoveryRole::AfterFirmware;
}

RecoveryPageMode RecoveryPageModeOf(size_t role, uint32_t pageSectors) {
  // Backup and plain download both take their mode from here, so a page is written back the way it
  // was read. The sector count has to fit into a byte.
  if (role < 3) return {ECC_CODE_RATE, kTableCount};
  return {ECC_DATA_RATE, static_cast<uint8_t>(pageSectors)};
}

std::vector<uint16_t> CodeBlocksOf(uint8_t mapByte) {
  std::vector<uint16_t> blocks;
  // Bits 0-3 stand for blocks 0-3, and the lowest two that are set win: 0x0C gives blocks 2 and 3,
  // while 0x0B gives 0 and 1 and leaves out 3. A byte without any of these bits gives an empty
  // list.
  for (uint16_t b = 0; b < 4 && blocks.size() < 2; ++b)
    if (mapByte >> b & 1) blocks.push_back(b);
  return blocks;
}

RecoveryDriveInfo ReadRecoveryDriveInfo(uint8_t port) {
  // The parts are taken from inside the copy read: a page too small for
  // them, or too large for the buffer, holds no firmware page.
  if (PageBytes() < kFwPageMapOffset + kRecoveryMapBytes || !PagesFitBuffer(PartChannels())) {
    MptDbgPrint("%u-byte pages of %d channels hold no firmware page\n", PageBytes(), AP_Flash.bMPChannel);
    return {};
  }
  std::vector<uint8_t> buffer(kRecoveryBufferBytes, 0);
  const uint16_t page = PageNoOf(AP_Flash, kFirmwarePageRole);
  const uint32_t sectors = PageSectors();
  // The remap table has an entry per channel for each slot, so its size divided by the channel
  // count limits the slots that can be looked up in it.
  const size_t slots = std::min<size_t>(PartSlots(), sizeof AP_INIState.b_die_2_cech_GDP / kRecoveryMapChannels);
  std::optional<size_t> foundOn;
  for (size_t ch = 0; ch < PartChannels(); ++ch)
    for (size_t slot = 0; slot < slots; ++slot) {
      if (AP_INIState.b_die_2_cech_GDP[ch + kRecoveryMapChannels * slot] == 0xFF) continue;
      // Blocks 0 to 3 are simply tried in turn, since the map that would name them is on the very
      // page being looked for. Once a copy is found the remaining rounds read nothing, so the
      // buffer keeps the good page.
      for (uint16_t block = 0; block < 4 && !foundOn; ++block) {
        if (!VA_ReadPage(port, static_cast<uint8_t>(ch), static_cast<uint8_t>(slot), block, page, ECC_DATA_RATE, 1,
                         buffer.data(), buffer.size(), 0, static_cast<uint8_t>(sectors), 0))
          continue;
        if (PageReadGood(port, static_cast<int>(ch), static_cast<int>(slot), block, page)) foundOn = ch;
      }
    }
  RecoveryDriveInfo info;
  // Without a good copy the port's map stays as it was and the caller gets found as false.
  if (!foundOn) return info;
  // Each channel's page has its own place in the buffer: with 16 KB pages, one found on channel 2
  // starts at byte 32768.
  const uint8_t* copy = buffer.data() + *foundOn * PageBytes();
  // This fills the map that BackUpRecoveryData later follows.
  std::memcpy(AP_Instance[port].LdrBlkStatus, copy + kFwPageMapOffset, kRecoveryMapBytes);
  const uint8_t* identify = copy + kFwPageIdentifyOffset;
  info.found = true;
  // Byte offsets 20, 46 and 54 are IDENTIFY words 10, 23 and 27.
  info.serial = IdentifyText(identify, 20, 20);
  info.firmware = IdentifyText(identify, 46, 8);
  info.model = IdentifyText(identify, 54, 40);
  info.capacity = FormatText("%d MB", static_cast<int>(VP_GetCapacityMB(port)));
  const char* text = reinterpret_cast<const char*>(copy + kFwPageInfoOffset);
  // The length is bounded because the text may fill its area without a NUL.
  info.fwInfo.assign(text, strnlen(text, kFwPageInfoBytes));
  return info;
}

RecoveryBackup BackUpRecoveryData(uint8_t port, const fs::path& parent, const platform::LocalTime& now,
                                  const RecoveryProgress& progress) {
  std::vector<uint8_t> buffer(kRecoveryBufferBytes, 0);
  Progress(progress, 0);
  RecoveryBackup result;
  // The backup takes its channel and bank counts from AP_INIState, while the download uses those
  // of AP_Flash. The fit is checked before the folder is made, so a refusal leaves nothing on
  // disk.
  const size_t channels = std::min<size_t>(AP_INIState.MPChannel, kRecoveryMapChannels);
  if (!PagesFitBuffer(channels)) {
    result.outcome.message = FormatText("Back Up Fail: %d channels of %u-byte pages do not fit the page buffer",
                                        static_cast<int>(channels), PageBytes());
    return result;
  }
  const fs::path folder = parent / RecoveryFolderName(now, port);
  MptDbgPrint(" m_RawDirName = %s \n", (folder / "").c_str());
  if (const platform::MadeFolder made = platform::MakeWriteFolder(folder, false); !made.Ok()) {
    MptDbgPrint("######### - %s\n", made.Told("Cannot create ", folder).c_str());
    result.outcome.message = "Cannot create openfile directory 1 .";
    return result;
  }
  // Set once the folder exists and kept when a later step fails, so the caller can still name the
  // folder.
  result.folder = folder;
  const uint32_t sectors = PageSectors();
  const uint32_t pageBytes = PageBytes();
  std::string failure;
  for (size_t role = 0; role < kPageRoles; ++role) {
    Progress(progress, RolePercent(role));
    const uint16_t page = PageNoOf(AP_Flash, role);
    const RecoveryPageMode mode = RecoveryPageModeOf(role, sectors);
    // One good copy is enough for a page. The search starts again at the first channel for each
    // page, so different pages may come from different blocks.
    bool read = false;
    for (size_t ch = 0; ch < channels && !read; ++ch)
      for (size_t bank = 0; bank < std::min<size_t>(AP_INIState.MPBank, kRecoveryMapBanks) && !read; ++bank) {
        if (AP_INIState.bUnbalance && AP_INIState.bBank_Ch_Remap[ch][bank] == 0xFF) continue;
        const uint8_t map = MapByte(port, ch, bank);
        if (map == 0) continue;
        const std::vector<uint16_t> blocks = CodeBlocksOf(map);
        // Both entries are reset first; otherwise a slot with a single block would keep the second
        // block of the slot before it.
        AP_Instance[port].aLoaderBlockNo[0] = AP_Instance[port].aLoaderBlockNo[1] = 0xFFFF;
        std::copy(blocks.begin(), blocks.end(), AP_Instance[port].aLoaderBlockNo);
        for (uint16_t block : blocks) {
          if (!VA_ReadPage(port, static_cast<uint8_t>(ch), static_cast<uint8_t>(bank), block, page, mode.ecc, 1,
                           buffer.data(), buffer.size(), 0, mode.count, 0))
            continue;
          // A read call that succeeded is not enough; the page counts only when its status is good
          // too, else the next block is tried.
          if (!PageReadGood(port, static_cast<int>(ch), static_cast<int>(bank), block, page)) continue;
          const fs::path file = folder / RecoveryPageFileName(page);
          // Only the part of the buffer that belongs to this channel is saved. It is a full page
          // even where the mode reads just 16 sectors, because the download refuses page files
          // shorter than PageBytes().
          const auto written =
              platform::WriteFileAtomically(file, std::span<const uint8_t>(buffer.data() + ch * pageBytes, pageBytes));
          if (!written) {
            MptDbgPrint("%s: %s\n", file.c_str(), written.error.c_str());
            // A failed write is noted but the page counts as read, so the remaining pages are
            // still saved.
            if (failure.empty()) failure = FormatText("Back Up Fail: %s was not written", file.filename().c_str());
          }
          read = true;
          break;
        }
      }
    if (!read) {
      MptDbgPrint("Read Page(%d) Fail \n", page);
      // This replaces an earlier write failure, as it is what ends the backup.
      failure = FormatText("Back Up Fail: page %d could not be read from any code block", page);
      break;
    }
    MptDbgPrint("Read Page(%d) Pass \n", page);
    if (PortStopRequested(port)) {
      failure = "Back Up Fail: the port was stopped";
      break;
    }
  }
  // The index is also written after the loop broke off. If page files are missing from the folder,
  // the download's file count falls short and it writes nothing.
  const fs::path index = folder / kRecoveryIndexFileName;
  const auto written = platform::WriteFileAtomically(
      index, std::span<const uint8_t>(AP_Instance[port].LdrBlkStatus, kRecoveryMapBytes));
  if (!written && failure.empty()) failure = FormatText("Back Up Fail: %s was not written", kRecoveryIndexFileName);
  Progress(progress, 100);
  result.outcome = failure.empty() ? RecoveryOutcome{true, "Back Up Done"} : RecoveryOutcome{false, failure};
  return result;
}

RecoveryOutcome DownloadRecoveryData(uint8_t port, const RecoveryDownload& request, const RecoveryProgress& progress) {
  return Download(port, request, progress).Run();
}

bool ChangeFWtoCB(uint8_t port, std::span<uint8_t> buffer, size_t role, std::string* failedStep) {
  MptDbgPrint("######### - [%d]ChangeFWtoCB   page %d \n", port + 1, PageNoOf(AP_Flash, role));
  // failedStep may be null, and it is set only on failure.
  auto failed = [failedStep](const char* step) {
    if (failedStep) *failedStep = step;
    return false;
  };
  switch (RecoveryRoleOf(role)) {
    case RecoveryRole::InfoPage:
      MptDbgPrint("Write Info Page\n");
      if (!VP_FillInfoPage(port, buffer)) return failed("Write Info Page");
      return true;
    case RecoveryRole::LdpcTable:
      // Both table roles arrive here, but the call is made once, at role 1; role 2 reports success
      // without writing.
      if (role != 1) return true;
      MptDbgPrint("Write LDPC table (VP WriteLDPCPage)\n");
      if (!VP_WriteLDPCPage(port, buffer)) return failed("Write LDPC table");
      return true;
    case RecoveryRole::Firmware:
      MptDbgPrint("Write Codes\n");
      if (!VP_DownloadCodeToFlash(port, buffer, nullptr, nullptr)) return failed("Write Codes");
      // The dummy page is written only after the codes went through, and its failure fails the
      // whole role.
      if (AP_INIState.bEnWriteDummyBin) {
        MptDbgPrint("write dummy bin page\n");
        if (!VP_WriteDummyBinPage(port, buffer)) return failed("write dummy bin page");
      }
      return true;
    // Roles after the firmware page get no step of their own and count as done.
    default: return true;
  }
}
