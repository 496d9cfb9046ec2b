/*
 * Carries out the engineering window's drive commands: RAM and SPI image loads, erases, partition
 * removal, the DPD dump and the Nand sweep. A command fills an EngineeringCommand, adds hooks
 * where it needs them, and hands RunEngineeringFrame a callback that gets one port at a time.
 * Drive access in the callback goes through RunPortDeviceWork, and result boxes follow once that
 * work has returned. Hooks and callback share the command's locals by reference, such as the
 * loaded image or the list of outcomes. A callback that returns false ends the command; true goes
 * on to the next port.
 */
#include "run/engineering/EngineeringCommands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "QVLib/channel/DriveMode.h"
#include "QVLib/procedures/Erase.h"
#include "QVLib/procedures/ImageLoad.h"
#include "QVLib/channel/LbaAccess.h"
#include "QVLib/ports/PartitionDetect.h"
#include "QVLib/channel/PortChannel.h"
#include "QVLib/channel/PortInstance.h"
#include "QVLib/ports/PortScan.h"
#include "QVLib/channel/PortWait.h"
#include "QVLib/procedures/SortStatus.h"
#include "QVLib/procedures/SpiImage.h"
#include "QVLib/channel/VendorChannel.h"
#include "QVLib/channel/VendorCmd.h"
#include "QVLib/channel/VendorEncoders.h"
#include "base/Logger.h"
#include "base/ReportText.h"
#include "platform/AtomicFile.h"
#include "platform/DialogService.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "platform/UsbSysfs.h"
#include "platform/DiskRescan.h"
#include "settings/ApIniState.h"
#include "settings/ApParam.h"
#include "settings/Edition.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "tables/FileChecks.h"

// The DPD file last chosen through LoadMpDpdFile: its full path here, its bare name below. Both
// are set together.
std::string sMPDpdPath;
std::string sMPDpdFile;

namespace {

// Code bytes start here in the bin; the parts follow one another without gaps.
constexpr uint32_t kFirstPartOffset = 4096;
// Bytes per RAM write: 64 KB in command set mode 2, 32 KB in the others.
constexpr uint32_t kChunkSet2 = 0x10000, kChunkOther = 0x8000;
// Fills the RAM buffer behind a part's last byte, since writes go out in whole sectors.
constexpr uint8_t kRamFill = 0x66;
constexpr int kCodeBlocks = 4;
constexpr uint32_t kEraseSettleMs = 1000;
constexpr uint32_t kTestImageStartMs = 5000;
constexpr uint32_t kEraseAllPauseMs = 1000;
constexpr uint32_t kRescanSettleMs = 3000;
constexpr uint32_t kSweepClosingWaitMs = 100;
constexpr uint8_t kDpdReadMode = 3;
constexpr uint32_t kDpdSectors = 8;
constexpr uint32_t kPartitionSectors = 8;

uint32_t GetLE32(const uint8_t* at) {
  // The widening before the shift keeps a top byte of 0x80 or more out of signed arithmetic.
  // Reading by bytes also works at any alignment: 00 10 00 00 gives 0x1000.
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

void ShowPlain(const std::string& text) { platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", text); }

// A file of the program folder, found ignoring case.
std::filesystem::path InProgramFolder(const std::filesystem::path& relative) {
  const auto wanted = platform::ProgramFolder() / relative;
  // When nothing matches, the path as asked for is returned, so that a later error box can name
  // it.
  return platform::FindIgnoringCase(wanted).value_or(wanted);
}

bool FileExists(const std::filesystem::path& path) {
  // With the error code form, a path that can't be examined counts as missing instead of throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// A command's 128 KB work buffer, cleared before each port.
struct PortBuffer {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kCommandBufferSize, 0);
  // Hands out the same storage on each call, so clearing it also wipes what an earlier caller read
  // into it. Take results out before the next call.
  uint8_t* Cleared() {
    std::fill(bytes.begin(), bytes.end(), 0);
    return bytes.data();
  }
};

// A command of frame P that erases what a drive keeps.
EngineeringCommand PortsOnlyErase(const char* prompt) {
  EngineeringCommand command;
  command.prompt = prompt;
  command.frame = FrameKind::PortsOnly;
  command.destructive = true;
  return command;
}

// The outcome is only logged; the caller goes on either way.
void EnableVendorChannelLogged(uint8_t port) {
  MptDbgPrint(VP_EnableVendorCmd(port, 1) ? "######### - VP_EnableVendorCmd PAss\n"
                                          : "######### - VP_EnableVendorCmd Fail\n");
}

// "T 3", "T 4" and "Load TEST bin": the image into RAM and started.
void TestImageCommand(EngineeringWindow& window, const char* prompt, const std::filesystem::path& image,
                      bool fillParams, bool waitForStart) {
  EngineeringCommand command;
  command.prompt = prompt;
  PortBuffer buffer;
  FrameHooks hooks;
  hooks.beforeChoice = [&] {
    // The loaders below are given no path, so the choice is recorded here before the frame asks
    // for a port. It stays recorded even when the file turns out to be missing.
    AP_Param.sTestBin = image;
    if (FileExists(image)) return true;
    platform::ShowError(FormatText("The \"%s\" file cann't be found!\n", image.string().c_str()));
    return false;
  };
  RunEngineeringFrame(
      window, command,
      [&](uint8_t port) {
        RunPortDeviceWork(window, port, [&] {
          EnableVendorChannelLogged(port);
          uint8_t* b = buffer.Cleared();
          // The two loaders take the same buffer and differ in the call made: "T 3" uses
          // VP_LoadTestBin, "T 4" and "Load TEST bin" use VP_LoadRDT.
          if (fillParams) VP_LoadTestBin(port, b, kCommandBufferSize, nullptr, 0);
          else VP_LoadRDT(port, b, kCommandBufferSize, nullptr, 0);
          MptDbgPrint("######### - Port %d, Load TEST to Ram\n", port + 1);
          if (!waitForStart) return;
          // The image gets five seconds to start, after which the vendor channel is enabled once
          // more.
          PortSleepMs(port, kTestImageStartMs);
          EnableVendorChannelLogged(port);
        });
        return true;
      },
      hooks);
}

void DumpCodeParts(const RamCodeImage& image) {
  // Part n goes to CodePart_n.raw, replacing the file of an earlier load. A failed save is logged
  // and the remaining parts are still written.
  for (size_t n = 0; n < image.bytes.size(); ++n) {
    const auto file = platform::ProgramFolder() / FormatText("CodePart_%zu.raw", n);
    if (const auto saved = platform::WriteFileAtomically(file, image.bytes[n]); !saved)
      MptDbgPrint("######### - %s\n", saved.error.c_str());
  }
}

// Reads and checks the chosen bin; on success its map becomes the code map.
std::optional<RamCodeImage> LoadChosenSysBin(const std::string& name) {
  MptDbgPrint("######### - asBinFileName is %s\n", name.c_str());
  std::string text;
  std::string error;
  const platform::ReadStatus read = platform::ReadWholeFile(name, text, &error);
  // A missing file ends the load without a box; other read errors are shown.
  if (read == platform::ReadStatus::Missing) return std::nullopt;
  if (read != platform::ReadStatus::Ok) {
    platform::ShowError(error);
    return std::nullopt;
  }
  // This is a view into text, which must stay alive while it is parsed. The parse copies the part
  // bytes, so the returned image doesn't depend on it.
  const std::span<const uint8_t> file(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  RamCodeParse parse = ParseRamCodeImage(file);
  if (!parse.image) {
    MptDbgPrint("######### - %s\n", parse.error.c_str());
    platform::ShowError(parse.error);
    return std::nullopt;
  }
  const RamCodeImage& image = *parse.image;
  MptDbgPrint("######### - pSysBinHeaderParam->abMark is %s\n", image.mark.c_str());
  MptDbgPrint("######### - pSysBinHeaderParam->bCodeCount is %zu\n", image.parts.size());
  // The map is cleared only after the parse has succeeded, so a refused bin leaves the previous
  // map in place. Clearing it keeps entries of a longer earlier image from staying behind the new
  // ones.
  SysBinCodeMap = {};
  for (size_t n = 0; n < image.parts.size(); ++n) {
    SysBinCodeMap[n] = image.parts[n];
    MptDbgPrint("######### - pSysBinHeaderParam->SysBinCodeMap[%zu].dwOffset is 0x%08X\n", n,
                image.parts[n].dwCodePartOffset);
    MptDbgPrint("######### - pSysBinHeaderParam->SysBinCodeMap[%zu].dwLenth is 0x%08X\n", n,
                image.parts[n].dwCodePartLenth);
  }
  // The cast loses nothing: the count was read from a single header byte.
  AP_FwSet.bCodeCount = static_cast<uint8_t>(image.parts.size());
  DumpCodeParts(image);
  // The move comes last because image refers into parse.
  return std::move(parse.image);
}

}  // namespace

// ---- "T 1" ----

RamCodeParse ParseRamCodeImage(std::span<const uint8_t> file) {
  // The header holds a mark of up to 15 characters, the part count in byte 15, then 8 bytes per
  // part from byte 16: the RAM offset and the length, both little-endian. 144 bytes leave room for
  // 16 such entries. On a refusal image stays empty and error says why.
  RamCodeParse out;
  if (file.size() < kSysBinHeaderSize) {
    out.error = "The bin is shorter than its 144-byte header.";
    return out;
  }
  const uint8_t count = file[15];
  if (count > kMaxCodeParts) {
    out.error = FormatText("The bin names %u code parts; at most %zu fit.", count, kMaxCodeParts);
    return out;
  }
  RamCodeImage image;
  image.mark.assign(reinterpret_cast<const char*>(file.data()), strnlen(reinterpret_cast<const char*>(file.data()), 15));
  // Running position in the bin, kept in 64 bits so that adding a 32-bit length can't wrap. Parts
  // of 0x200 and 0x100 bytes lie at 4096 and 4608, and the bin must hold at least 4864 bytes.
  uint64_t next = kFirstPartOffset;
  for (uint8_t n = 0; n < count; ++n) {
    CodePart part;
    // This is the place in the drive's memory, not in the bin; the place in the bin goes to
    // dwBinCodeOffset.
    part.dwCodePartOffset = GetLE32(file.data() + 16 + 8 * n);
    part.dwCodePartLenth = GetLE32(file.data() + 20 + 8 * n);
    part.dwCodePartSpan = part.dwCodePartLenth;
    part.dwBinCodeOffset = static_cast<uint32_t>(next);
    // WriteCodePartsToRam copies a part into a buffer of exactly this limit, so a longer one must
    // be refused here.
    if (part.dwCodePartLenth > kCodePartLimit) {
      out.error = FormatText("Code part %u is 0x%X bytes long; at most 0x%X fit.", n, part.dwCodePartLenth, kCodePartLimit);
      return out;
    }
    if (next + part.dwCodePartLenth > file.size()) {
      out.error = FormatText("Code part %u lies past the end of the bin.", n);
      return out;
    }
    image.bytes.emplace_back(file.begin() + static_cast<ptrdiff_t>(next),
                             file.begin() + static_cast<ptrdiff_t>(next + part.dwCodePartLenth));
    image.parts.push_back(part);
    next += part.dwCodePartLenth;
  }
  out.image = std::move(image);
  return out;
}

// Cuts a part into writes, the last one rounded up to whole sectors. With 512-byte sectors,
// 0x12345 bytes in mode 2 give offset 0 with 128 sectors and offset 0x10000 with 18. In other
// modes they give offsets 0, 0x8000 and 0x10000 with 64, 64 and 18. A length of zero gives no
// writes.
std::vector<RamWrite> PlanCodePartWrites(uint32_t length, uint8_t sataCmdMode) {
  const uint32_t chunk = sataCmdMode == 2 ? kChunkSet2 : kChunkOther;
  std::vector<RamWrite> writes;
  for (uint32_t written = 0; written < length; written += chunk) {
    const uint32_t bytes = std::min(chunk, length - written);
    writes.push_back({written, static_cast<uint32_t>((bytes + SECTOR_SIZE - 1) / SECTOR_SIZE)});
  }
  return writes;
}

bool WriteCodePartsToRam(uint8_t port, const RamCodeImage& image) {
  // The parts are written from loader mode; a drive already there is not made to jump again.
  if (VP_IsLoaderMode(port) == MODE_NO && !VA_JumpToLoader(port, JUMP_LOADER, 0)) {
    MptDbgPrint("######### - VA_JumpToLoader fail!\n");
    return false;
  }
  std::vector<uint8_t> ram(kCodePartLimit);
  for (size_t n = 0; n < image.parts.size(); ++n) {
    const CodePart& part = image.parts[n];
    // Refilled for each part, so that the tail of its last sector holds the filler and not bytes
    // of the part before. With 512-byte sectors, a part of 0x2345 bytes goes out as 18 sectors,
    // the last 187 bytes being filler.
    std::fill(ram.begin(), ram.end(), kRamFill);
    std::copy(image.bytes[n].begin(), image.bytes[n].end(), ram.begin());
    for (const RamWrite& w : PlanCodePartWrites(part.dwCodePartLenth, ChannelOf(port).CommandSetMode())) {
      if (!VA_WriteCodeToMem(port, ram.data() + w.offset, w.sectors, part.dwCodePartOffset + w.offset)) {
        MptDbgPrint("######### - VA WriteCodeToMem fail!\n");
        break;
      }
    }
  }
  if (!VA_JumpToPRAM(port)) MptDbgPrint("######### - VA_JumpToPRAM fail!\n");
  return true;
}

void Test1Command(EngineeringWindow& window) {
  // The bin is chosen and checked once, before the frame starts, and the same image goes to each
  // port chosen.
  std::optional<RamCodeImage> image;
  if (const auto name = platform::Dialogs().AskOpenFile("Open", platform::ProgramFolder().string(), "BIN file (*.bin)"))
    image = LoadChosenSysBin(*name);
  EngineeringCommand command;
  command.prompt = "Please input port number to load GDP(0 to all):";
  bool ok = true;
  RunEngineeringFrame(window, command, [&](uint8_t port) {
    // With no image, after a cancel or a refused bin, the frame still runs but the port is left
    // alone.
    if (!image) return true;
    RunPortDeviceWork(window, port, [&] { ok = WriteCodePartsToRam(port, *image); });
    return ok;
  });
}

// ---- "T 3", "T 4", "Load TEST bin" ----

void Test3Command(EngineeringWindow& window) {
  MptDbgPrint("######### - Test3SpeedButtonClick\n");
  // Loads the same SORT.bin as "T 4", but through the other loader and without the wait for its
  // start.
  TestImageCommand(window, "Please input port number to load SYS_S(0 to all):", InProgramFolder("SORT/SORT.bin"), true,
                   false);
}

void Test4Command(EngineeringWindow& window) {
  TestImageCommand(window, "Please input port number to load SYS_S(0 to all):", InProgramFolder("SORT/SORT.bin"), false,
                   true);
}

void LoadTestBinCommand(EngineeringWindow& window) {
  TestImageCommand(window, "Please input port number to load SYS_S(0 to all):", InProgramFolder("TEST.bin"), false,
                   true);
}

// ---- "Erase CB" ----

EraseShape CodeBlockEraseShape() {
  // At most four channels are erased, and the dies of a CE count as further banks. Eight channels,
  // four banks and two dies give 4 channels and 8 banks; a die count of 0 is taken as 1.
  return {std::min<int>(AP_Flash.bMPChannel, 4), AP_Flash.bMPBank * std::max<int>(AP_Flash.ucDiePerCE, 1)};
}

std::string EraseCodeBlocksNotice(const EraseShape& shape) {
  return FormatText("Erase Code Blocks of %d Channels %d Banks.", shape.channels, shape.banks);
}

// Erases blocks 0 to 3 on each channel and bank of the shape and returns how many erases failed. A
// failure doesn't stop the loop: a shape of 4 channels and 8 banks makes 128 attempts. The buffer
// is the work space for the GDP load.
int EraseCodeBlocks(uint8_t port, const EraseShape& shape, uint8_t* buffer) {
  VP_EnableVendorCmd(port, 1);
  VP_LoadGDP(port, buffer, nullptr, 0);
  PortSleepMs(port, kEraseSettleMs);
  int failed = 0;
  for (int ch = 0; ch < shape.channels; ++ch)
    for (int bank = 0; bank < shape.banks; ++bank)
      for (uint16_t block = 0; block < kCodeBlocks; ++block)
        if (VC_EraseBlock(port, static_cast<uint8_t>(ch), static_cast<uint8_t>(bank), block, 0, 1) != 1) ++failed;
  if (failed) MptDbgPrint("######### - Port %d, %d code block erases failed\n", port + 1, failed);
  PortSleepMs(port, kEraseSettleMs);
  return failed;
}

void EraseCodeBlocksCommand(EngineeringWindow& window) {
  MptDbgPrint("Erase Code Block Btn Click\n");
  // Taken once, so the erases and the notice of every port use the same shape.
  const EraseShape shape = CodeBlockEraseShape();
  const EngineeringCommand command = PortsOnlyErase("Please input port number to load GDP(0 to all):");
  PortBuffer buffer;
  RunEngineeringFrame(window, command, [&](uint8_t port) {
    int failed = 0;
    RunPortDeviceWork(window, port, [&] { failed = EraseCodeBlocks(port, shape, buffer.Cleared()); });
    std::string notice = EraseCodeBlocksNotice(shape);
    if (failed) notice += FormatText("\nPort %d: %d of the erases failed.", port + 1, failed);
    ShowPlain(notice);
    return true;
  });
}

// ---- "EraseAllData" ----

void EraseAllDataCommand(EngineeringWindow& window) {
  MptDbgPrint("EraseAllData Btn Click\n");
  const EngineeringCommand command = PortsOnlyErase("Please input port number to Erase All Data(0 to all):");
  RunEngineeringFrame(window, command, [&](uint8_t port) {
    int erased = 0;
    RunPortDeviceWork(window, port, [&] {
      // The pause belongs to the device work, so the result box appears only after it.
      VP_EnableVendorCmd(port, 1);
      erased = VP_FW_EraseAllData(port);
      PortSleepMs(port, kEraseAllPauseMs);
    });
    ShowPlain(FormatText(erased ? "Port %d: Erase All Data Done" : "Port %d: Erase All Data Fail", port + 1));
    return true;
  });
}

// ---- "Del Partition" ----

PartitionStep DeletePartitionOf(uint8_t port, bool deleteVolume, uint8_t* buffer) {
  // The checks run from harmless to destructive: a drive in loader or GDP mode is skipped, then
  // one without an NTFS partition or with the check switched off. Only then does deleteVolume
  // decide between asking the operator and overwriting. The buffer must hold kPartitionSectors
  // zeroed sectors.
  if (VP_IsLoaderMode(port) != MODE_NO || VP_IsGDPMode(port) != MODE_NO) return PartitionStep::Skipped;
  if (!VP_FindNTFSPartition(port) || AP_INIState.EnNoCheckPartition) return PartitionStep::Skipped;
  if (!deleteVolume) return PartitionStep::AskOperator;
  if (VA_W_Zero(port, buffer, kPartitionSectors, 0)) return PartitionStep::Wiped;
  MptDbgPrint("######### - VA_W_Zero fail!\n");
  return PartitionStep::WipeFailed;
}

void DelPartitionCommand(EngineeringWindow& window, bool deletePartitionChecked) {
  // The check mark is also stored in the settings, where it outlasts this command. The command
  // itself works from its own copy.
  AP_INIState.EnDeleteVolumeBeforeMP = deletePartitionChecked ? 1 : 0;
  const bool deleteVolume = deletePartitionChecked;
  MptDbgPrint("Del Partition Click\n");
  EngineeringCommand command;
  command.title = "Select device to Del Partition";
  command.prompt = "Please input port number to Del Partition(0 to all):";
  command.frame = FrameKind::PortsRescan;
  command.destructive = true;
  PortBuffer buffer;
  // Holds the ports in the order they were handled, including those whose drive was skipped.
  std::vector<uint8_t> visited;
  FrameHooks hooks;
  hooks.afterLoop = [&] {
    // Without the deletion nothing was written, so both the re-read and the three-second wait are
    // left out.
    if (!deleteVolume) return;
    // The kernel re-reads the partition table of each drive visited, so
    // the cleared table takes effect; nothing is asked of a shell.
    window.RunDeviceWork([&] {
      const auto source = platform::CurrentDiscoverySource();
      for (uint8_t port : visited) {
        // A failed re-read is logged and the next drive still gets its turn.
        const auto reread = platform::RereadPartitionTable(PortDevInfo[port].sDevicePath, source);
        if (!reread.ok)
          MptDbgPrint("######### - Port %d, partition table not re-read (%s, %d)\n", port + 1, reread.step.c_str(),
                      reread.osError);
      }
    });
    window.WaitWithMessages(kRescanSettleMs);
  };
  RunEngineeringFrame(
      window, command,
      [&](uint8_t port) {
        visited.push_back(port);
        PartitionStep step = PartitionStep::Skipped;
        RunPortDeviceWork(window, port, [&] {
          std::vector<uint8_t> sectors(kPartitionSectors * SECTOR_SIZE);
          step = DeletePartitionOf(port, deleteVolume, sectors.data());
        });
        // Shown outside the device work, and only when an NTFS partition was found but deletion
        // wasn't asked for.
        if (step == PartitionStep::AskOperator)
          ShowPlain(FormatText("Please remove the #%d SSD's disk partition (NTFS) before initialize the SSD.", port + 1));
        return true;
      },
      hooks);
}

// ---- "Dump DPD" and "Load" ----

std::string DpdDumpName(uint8_t port) { return FormatText("DPD_Dump_%02d.raw", port + 1); }

// Reads kDpdSectors sectors into the buffer and saves only the kFwDpdSize bytes from kFwDpdOffset.
// It returns false when either the read or the save fails. The buffer must have room for the whole
// read.
bool DumpFwDpd(uint8_t port, uint8_t* buffer) {
  VP_EnableVendorCmd(port, 1);
  if (VC_ReadMem(port, kDpdReadMode, 0, buffer, kDpdSectors) != 1) return false;
  // Named by the 1-based port, so port 0 writes DPD_Dump_01.raw and a later dump of that port
  // replaces it.
  const auto saved = platform::WriteFileAtomically(platform::ProgramFolder() / DpdDumpName(port),
                                                   std::span<const uint8_t>(buffer + kFwDpdOffset, kFwDpdSize));
  if (!saved) MptDbgPrint("######### - %s\n", saved.error.c_str());
  return saved.ok;
}

void DumpDpdCommand(EngineeringWindow& window) {
  EngineeringCommand command;
  command.prompt = "Please input port number to jump to Loader(0 to all):";
  command.frame = FrameKind::FullNoRescan;
  PortBuffer buffer;
  RunEngineeringFrame(window, command, [&](uint8_t port) {
    bool dumped = false;
    RunPortDeviceWork(window, port, [&] { dumped = DumpFwDpd(port, buffer.Cleared()); });
    if (!dumped) ShowPlain("Dump FW DPD fail!!");
    return true;
  });
}

std::string NamePartOfPath(const std::string& path) {
  // Either slash ends the folder part: "dir\a.raw" and "dir/a.raw" both give "a.raw". A path
  // ending in a slash gives an empty name.
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::optional<std::string> LoadMpDpdFile() {
  const auto chosen = platform::Dialogs().AskOpenFile("Open", platform::ProgramFolder().string(), "RAW file (*.raw)");
  // A cancel leaves the earlier choice in both globals. The chosen file is not opened here.
  if (!chosen) return std::nullopt;
  sMPDpdPath = *chosen;
  sMPDpdFile = NamePartOfPath(*chosen);
  return sMPDpdFile;
}

// ---- "Nand Sweep" ----

void NandSweepCommand(EngineeringWindow& window, const ShowSweepResult& showResult) {
  EngineeringCommand command;
  command.prompt = "Please input port number to do Nand Sweep(0 to all):";
  command.closingWaitMs = kSweepClosingWaitMs;
  PortBuffer buffer;
  FrameHooks hooks;
  hooks.beforeChoice = [] {
    // The check works on a copy of port 0's block map, because no port has been chosen yet. Its
    // messages are only shown; the Yes/No answer alone decides whether the sweep goes on.
    uint8_t map[kLoaderBlockMapSize];
    std::memcpy(map, AP_Instance[0].LdrBlkStatus, sizeof map);
    platform::ShowNotices(CheckGDPBin(true, std::span<const uint8_t, kLoaderBlockMapSize>(map)).messages);
    return platform::Dialogs().AskYesNo("Nand Sweep?", "Do you want to Nand Sweep?");
  };
  hooks.waitWhenDeclined = false;  // No: straight to the restore and the rescan
  RunEngineeringFrame(
      window, command,
      [&](uint8_t port) {
        bool swept = false;
        RunPortDeviceWork(window, port, [&] {
          uint8_t* b = buffer.Cleared();
          VP_LoadGDP(port, b, nullptr, 0, true);
          VP_EnableVendorCmd(port, 1);
          // The buffer is cleared again, so nothing from the GDP load can mix with the sweep's
          // reply.
          swept = VP_PROC_NandSweep(port, std::span<uint8_t>(buffer.Cleared(), kCommandBufferSize), 0);
        });
        // A port whose sweep failed shows no result and leaves the timing set alone; the next port
        // is still swept.
        if (!swept) return true;
        // The reply sits in the shared buffer, so it is parsed before the next port clears it.
        const NandSweepResult result = ParseNandSweepResult(buffer.bytes.data());
        LogNandSweepResult(result);
        // Copied before ApplySweepToTimingSet runs, so the evaluation works with the delays as
        // they stood before the sweep is applied.
        std::array<uint32_t, kSweepChannels> words{};
        std::copy_n(AP_FwSet.timing_setting_after_setfeature.dnphy_io_delay, kSweepChannels, words.begin());
        // The editions judge the same sweep against different references: the earlier one against
        // the DQSI and DQSO defaults of the settings, the others against the delay words just
        // copied.
        if (settings::CurrentEdition() == settings::Edition::Earlier)
          showResult(EvaluateNandSweepEarlier(
              result, AP_FwSet.bIfClass,
              {AP_INIState.dwDefaultDQSI, AP_INIState.dwDefaultDQSO, AP_INIState.bDQSIORange}));
        else
          showResult(EvaluateNandSweep(result, AP_FwSet.bIfClass, words));
        // Applied before the question, because the save below is given only the file and not the
        // result. Answering No skips the file but doesn't take the applied values back.
        ApplySweepToTimingSet(result);
        if (platform::Dialogs().AskYesNo("Save Result?", "Do you want to save to TMC.ini?")) {
          // An empty string means the save worked.
          if (const std::string error = SaveSweepToTmcIni(TmcIniForSave()); !error.empty()) platform::ShowError(error);
        }
        MptDbgPrint("######### - Port %d, Nand Sweep\n", port + 1);
        return true;
      },
      hooks);
}

// ---- "T 2", "Program SPI", "Erase SPI" ----

std::string CheckSpiImage(const std::string& name, size_t bytes) {
  // An empty image is refused first. The page count is rounded up, so a single byte beyond
  // kMaxSpiPages full pages is already too much.
  if (bytes == 0) return FormatText("The SPI image %s is empty.", name.c_str());
  if ((bytes + kSpiPageBytes - 1) / kSpiPageBytes > kMaxSpiPages)
    return FormatText("The SPI image %s holds more than %zu pages of %zu bytes.", name.c_str(), kMaxSpiPages, kSpiPageBytes);
  return {};
}

std::string SpiDownloadNotice(const std::vector<SpiPortOutcome>& outcomes) {
  // Handled first because all_of is true for an empty list, which would otherwise read as a pass.
  if (outcomes.empty()) return "Download BIN to SPI: no port was programmed\n";
  const bool allPassed = std::all_of(outcomes.begin(), outcomes.end(), [](const SpiPortOutcome& o) { return o.ok; });
  if (allPassed) return "Download BIN to SPI pass\n";
  std::string text = "Download BIN to SPI fail\n";
  // Ports are listed one by one only when at least one failed. Port 0 passing and port 2 failing
  // give "Port 1: pass" and "Port 3: fail".
  for (const SpiPortOutcome& o : outcomes) text += FormatText("Port %d: %s\n", o.port + 1, o.ok ? "pass" : "fail");
  return text;
}

namespace {

// Reads and checks the image before any drive is touched; nothing when it
// is refused (its box shown).
std::optional<std::vector<uint8_t>> LoadSpiImage(const std::filesystem::path& path) {
  std::string text;
  if (platform::ReadWholeFile(path, text) != platform::ReadStatus::Ok) {
    MptDbgPrint("######### - Can't open spi.bin!\n");
    platform::ShowError("Can't open " + platform::Quoted(path) + "!");
    return std::nullopt;
  }
  if (const std::string error = CheckSpiImage(path.filename().string(), text.size()); !error.empty()) {
    MptDbgPrint("######### - %s\n", error.c_str());
    platform::ShowError(error);
    return std::nullopt;
  }
  return std::vector<uint8_t>(text.begin(), text.end());
}

// "T 2" and "Program SPI": `choose` gives the image file after the window
// is locked (nothing: the command touches no drive).
void SpiDownloadCommand(EngineeringWindow& window, const std::function<std::optional<std::filesystem::path>()>& choose) {
  EngineeringCommand command;
  command.prompt = "Please input port number to write SPI(0 to all):";
  // Filled once before the ports are chosen, then programmed into each of them.
  std::optional<std::vector<uint8_t>> image;
  std::vector<SpiPortOutcome> outcomes;
  FrameHooks hooks;
  hooks.beforeChoice = [&] {
    // A cancelled choice and a refused image both leave image empty, and the false returned here
    // then keeps the command away from the drives.
    if (const auto path = choose()) image = LoadSpiImage(*path);
    return image.has_value();
  };
  hooks.afterRescan = [&] {
    // Without an image the reason is already known to the operator, so no notice follows.
    if (image) ShowPlain(SpiDownloadNotice(outcomes));
  };
  RunEngineeringFrame(
      window, command,
      [&](uint8_t port) {
        // Zero is the code for success; other values count as a failure of this port.
        uint8_t code = 0;
        RunPortDeviceWork(window, port, [&] {
          VP_EnableVendorCmd(port, 1);
          code = ProgramSpiImage(port, *image);
        });
        // Recorded before the return, so the port that ends the command is still in the notice.
        // Ports after it are not listed. Other failure codes let the next port go on.
        outcomes.push_back({port, code == 0});
        // A drive whose SPI flash can't be read or erased ends the command.
        return code != SPI_FAIL_READ && code != SPI_FAIL_ERASE;
      },
      hooks);
}

}  // namespace

void Test2Command(EngineeringWindow& window) {
  // There is no dialog here: a missing spi.bin is reported when LoadSpiImage tries to read it.
  SpiDownloadCommand(window, [] { return std::optional<std::filesystem::path>(InProgramFolder("spi.bin")); });
}

void ProgramSpiCommand(EngineeringWindow& window) {
  SpiDownloadCommand(window, []() -> std::optional<std::filesystem::path> {
    const auto name = platform::Dialogs().AskOpenFile("Open", platform::ProgramFolder().string(), "BIN file (*.bin)");
    // A cancelled dialog gives no path, which ends the command before a port is chosen.
    if (!name) return std::nullopt;
    MptDbgPrint("######### - asBinFileName is %s\n", name->c_str());
    return std::filesystem::path(*name);
  });
}

void EraseSpiCommand(EngineeringWindow& window) {
  MptDbgPrint("EraseSPI1Click\n");
  const EngineeringCommand command = PortsOnlyErase("Please input port number to load GDP(0 to all):");
  RunEngineeringFrame(window, command, [&](uint8_t port) {
    bool gdp = false, erased = false;
    RunPortDeviceWork(window, port, [&] {
      // The erase needs GDP already running and doesn't load it. The return below leaves only the
      // device work, so the box can still be shown.
      gdp = VP_IsGDPMode(port) != MODE_NO;
      if (!gdp) return;
      VP_EnableVendorCmd(port, 1);
      erased = VP_GDP_EraseSPI(port);
      if (!erased) MptDbgPrint("######### - Error - Erase SPI!\n");
    });
    if (!gdp) ShowPlain("Please auto detect transform to GDP mode !!");
    // A drive outside GDP mode gets the box and the command moves on to the next port. In GDP mode
    // a failed erase ends the command.
    return !gdp || erased;
  });
}
