// Files an operator opens from a window: an RDT ECC compare table, a
// Recovery backup folder (Index.bin and the 128 raw page files) written
// back to a drive, and the engineering commands' files: the system bin whose
// code parts "T 1" writes to controller RAM, and the image "Program SPI"
// writes to the SPI flash; and the sorting firmware's SPI image a download
// writes from its firmware and LDPC files. The last byte picks the reader. For the download
// a fake device answers every command with the fuzz bytes (cycled), the
// geometry is small and taken from the input, and the folder's files are cut
// from the input, so sizes below, at and above a page all come up; the
// engineering commands go to a simulated controller on a port of their own.
// Besides memory errors it checks what callers rely on: a compare table is
// always whole, a download that did not find every file is no success,
// every code part "T 1" took lies inside its file and reaches RAM and its
// dump as the file holds it (a refused bin leaves the code map as it was),
// an image the SPI command took is in the SPI flash byte for byte, the
// rest of its last sector erased, and the sorting image's head, checksum
// and LDPC tables are what its files make.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "QVLib/channel/PortInstance.h"
#include "QVLib/ports/PortMerge.h"
#include "QVLib/procedures/LoaderPages.h"
#include "QVLib/procedures/PagePlan.h"
#include "QVLib/procedures/SpiImage.h"
#include "QVLib/ports/PortScan.h"
#include "platform/AtomicFile.h"
#include "platform/DialogService.h"
#include "platform/ProgramFolder.h"
#include "run/engineering/EngineeringCommands.h"
#include "settings/ApParam.h"
#include "settings/FwSet.h"
#include "sim/ModeGate.h"
#include "sim/SimRegistry.h"
#include "tests/run/EngineeringWindowFake.h"
#include "tables/FileChecks.h"
#include "tables/ImageBytes.h"
#include "tables/ImageRecords.h"
#include "fuzz/support/ReplyDevice.h"
#include "fuzz/support/Scratch.h"
#include "results/RDTEccView.h"
#include "run/engineering/RecoveryData.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"

namespace {

using fuzzsupport::Check;

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    fuzzsupport::AttachReplyDevice();
    const auto f = fuzzsupport::ScratchFolder("window-files");
    platform::SetProgramFolder(f);
    return f;
  }();
  return folder;
}

// The engineering commands' port: a simulated controller behind a bridge,
// the one drive of the bench.
constexpr uint8_t kCommandPort = 1;

// The device work on this thread: no worker to start and wait for per input.
struct InlineWindow final : FakeEngineeringWindow {
  void RunDeviceWork(const std::function<void()>& work) override { work(); }
};

// The file the operator picks, and the boxes shown.
class PickedFile final : public platform::DialogService {
 public:
  std::string file;
  std::vector<std::string> errors, plain;
  void ShowMessage(platform::MessageKind kind, const std::string&, const std::string& text) override {
    (kind == platform::MessageKind::Error ? errors : plain).push_back(text);
  }
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  std::optional<std::string> AskText(const std::string&, const std::string&, const std::string&, bool) override {
    return "0";
  }
  std::optional<std::string> AskOpenFile(const std::string&, const std::string&, const std::string&) override {
    return file;
  }
  std::optional<std::string> AskSaveFile(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<unsigned> AskColour(const std::string&, unsigned) override { return std::nullopt; }
};

// A fresh controller in `mode` on the command port, and the picked file.
std::shared_ptr<sim::ControllerModes> CommandPort(sim::Mode mode, PickedFile& dialogs, const std::string& bytes) {
  sim::ControllerModesConfig config;
  config.initial = mode;
  auto modes = std::make_shared<sim::ControllerModes>(config);
  DetachPortDevice(kCommandPort);
  sim::RemoveSimDrive("sim:modes");
  sim::AddModeDrive("sim:modes", {}, modes);
  // The fake device keeps its path.
  platform::SetSimulatedDeviceOpener([](std::string_view path) {
    if (path == "sim:replies") return platform::OpenResult{std::make_unique<fuzzsupport::ReplyDevice>(), 0, {}};
    return sim::OpenThroughModeGate(path);
  });
  AttachPortDevice(kCommandPort, "sim:modes");
  AP_Instance[kCommandPort].bUSBCmdPath = 0;
  AP_Instance[kCommandPort].bSATACmdMode = 2;
  modes->SetChannelOpen(true);
  g_TotalPortCount = kCommandPort + 1;
  g_nPortConnectedNum = 1;
  PortDevInfo[0].bActive = 0;
  PortDevInfo[kCommandPort].bActive = 1;
  dialogs.file = (Folder() / "picked.bin").string();
  fuzzsupport::WriteBytes(dialogs.file, bytes);
  platform::SetDialogService(&dialogs);
  return modes;
}

std::string BytesOf(const std::filesystem::path& path) {
  std::string bytes;
  (void)platform::ReadWholeFile(path, bytes);
  return bytes;
}

std::string Part(const std::string& file, uint64_t at, uint64_t length) {
  Check(at + length <= file.size());
  return file.substr(at, length);
}

void CodePartsToRam(FuzzedDataProvider& in) {
  PickedFile dialogs;
  const std::string bytes = in.ConsumeRemainingBytesAsString();
  const auto modes = CommandPort(sim::Mode::System, dialogs, bytes);
  // A code map of an earlier bin, which a refused one leaves.
  SysBinCodeMap = {};
  SysBinCodeMap[0].dwCodePartOffset = 0x1234;
  AP_FwSet.bCodeCount = 7;
  Test1Command(*std::make_unique<InlineWindow>());
  platform::SetDialogService(nullptr);
  if (!dialogs.errors.empty()) {
    Check(SysBinCodeMap[0].dwCodePartOffset == 0x1234 && AP_FwSet.bCodeCount == 7);
    return;
  }
  Check(AP_FwSet.bCodeCount <= SysBinCodeMap.size());
  for (size_t n = 0; n < AP_FwSet.bCodeCount; ++n) {
    const CodePart& part = SysBinCodeMap[n];
    const std::string held = Part(bytes, part.dwBinCodeOffset, part.dwCodePartLenth);
    Check(BytesOf(Folder() / ("CodePart_" + std::to_string(n) + ".raw")) == held);
    // What a later part wrote over is that part's.
    bool overwritten = false;
    for (size_t later = n + 1; later < AP_FwSet.bCodeCount; ++later) {
      const CodePart& other = SysBinCodeMap[later];
      overwritten = overwritten || (uint64_t{other.dwCodePartOffset} < uint64_t{part.dwCodePartOffset} + part.dwCodePartLenth &&
                                    uint64_t{part.dwCodePartOffset} < uint64_t{other.dwCodePartOffset} + other.dwCodePartLenth);
    }
    if (overwritten) continue;
    const std::vector<uint8_t> ram = modes->Ram(part.dwCodePartOffset, part.dwCodePartLenth);
    Check(std::string(ram.begin(), ram.end()) == held);
  }
}

void ImageToSpi(FuzzedDataProvider& in) {
  PickedFile dialogs;
  const std::string bytes = in.ConsumeRemainingBytesAsString();
  const auto modes = CommandPort(sim::Mode::Gdp, dialogs, bytes);
  ProgramSpiCommand(*std::make_unique<InlineWindow>());
  platform::SetDialogService(nullptr);
  if (!dialogs.errors.empty()) {
    Check(modes->SpiErases() == 0);
    return;
  }
  Check(!bytes.empty());
  const std::vector<uint8_t> spi = modes->SpiBytes(0, (bytes.size() + 511) / 512 * 512);
  Check(std::string(spi.begin(), spi.begin() + static_cast<std::ptrdiff_t>(bytes.size())) == bytes);
  Check(std::all_of(spi.begin() + static_cast<std::ptrdiff_t>(bytes.size()), spi.end(), [](uint8_t b) { return b == 0xFF; }));
}

void CompareTable(FuzzedDataProvider& in) {
  const uint32_t n = in.ConsumeIntegral<uint32_t>();
  const auto path = Folder() / "table.raw";
  fuzzsupport::WriteBytes(path, in.ConsumeRemainingBytesAsString());
  const auto bytes = ReadCompareFile(path, n);
  Check(bytes && bytes->size() == kRdtEccScratchBytes);
}

void SmallGeometry(FuzzedDataProvider& in) {
  AP_Flash.bMPChannel = in.ConsumeIntegralInRange<uint8_t>(1, 8);  // above 4 the map cannot name them
  AP_Flash.bMPBank = in.ConsumeIntegralInRange<uint8_t>(1, 4);
  AP_Flash.ucDiePerCE = in.ConsumeIntegralInRange<uint8_t>(1, 4);
  AP_Flash.bPageSectors = in.ConsumeIntegralInRange<uint8_t>(0, 4);
  AP_Flash.wBlocks = AP_Flash.wICBlock = 16;
  AP_Flash.wBlockPages = 256;
  for (size_t role = 0; role < kPageRoles; ++role) AP_Flash.tbl_PageNo[role] = static_cast<uint16_t>(role);
}

// Index.bin and the page files, each cut from the input (a file the input
// no longer reaches is left out). Returns whether all 129 are there. The
// folder stays from one input to the next: files are written over, and
// only those left out are removed.
bool BackupFolder(FuzzedDataProvider& in, const std::filesystem::path& folder) {
  static const std::vector<std::filesystem::path> pages = [&folder] {
    std::vector<std::filesystem::path> paths;
    for (size_t role = 0; role < kPageRoles; ++role)
      paths.push_back(folder / RecoveryPageFileName(static_cast<uint16_t>(role)));
    return paths;
  }();
  fuzzsupport::WriteBytes(folder / kRecoveryIndexFileName, in.ConsumeBytesAsString(kRecoveryMapBytes));
  const size_t pageBytes = size_t{AP_Flash.bPageSectors ? AP_Flash.bPageSectors : 1u} * 512;
  bool all = true;
  std::string page;
  for (size_t role = 0; role < kPageRoles; ++role) {
    if (in.remaining_bytes() == 0) {
      all = false;
      ::unlink(pages[role].c_str());
      continue;
    }
    // Mostly a whole page; sometimes short or long.
    const uint8_t shape = in.ConsumeIntegral<uint8_t>();
    const size_t size = shape < 240 ? pageBytes : shape < 248 ? pageBytes / 2 : pageBytes + shape;
    page = in.ConsumeBytesAsString(8);
    page.resize(size, static_cast<char>(shape));
    fuzzsupport::WriteBytes(pages[role], page);
  }
  return all;
}

void BackupWrittenBack(FuzzedDataProvider& in) {
  SmallGeometry(in);
  AP_Instance[0].bUSBCmdPath = in.ConsumeBool();
  const bool changeFw = in.ConsumeBool();
  const std::string reply = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, 64));
  fuzzsupport::Replies().assign(reply.begin(), reply.end());
  static const auto folder = Folder() / "backup";
  const bool all = BackupFolder(in, folder);
  const RecoveryOutcome outcome = DownloadRecoveryData(0, {folder / kRecoveryIndexFileName, changeFw}, {});
  if (!all) Check(!outcome.ok);
}

// The sorting firmware's SPI image as a download writes it, from the
// firmware file and the two LDPC files: a download that succeeded leaves
// the head naming the file's size, the firmware's words adding up to zero
// with the checksum after them, and each LDPC table (the first 4 KB of its
// file, zeros after a shorter one) at its offset.
void SortingImageToSpi(FuzzedDataProvider& in) {
  PickedFile dialogs;
  const std::string ldpc[2] = {in.ConsumeRandomLengthString(5000), in.ConsumeRandomLengthString(5000)};
  const std::string firmware = in.ConsumeRemainingBytesAsString();
  const auto modes = CommandPort(sim::Mode::Gdp, dialogs, firmware);
  platform::SetDialogService(nullptr);
  AP_Flash.bPageSectors = 16;
  AP_Param.sFwBin = dialogs.file;
  SetSingleCodeFile(AP_Param.sFwBin);
  const std::filesystem::path ldpcFiles[2] = {Folder() / "ldpc1.bin", Folder() / "ldpc2.bin"};
  for (int k = 0; k < 2; ++k) fuzzsupport::WriteBytes(ldpcFiles[k], ldpc[k]);
  SetFieldText(AP_INIState.GDPLDPCFile1, ldpcFiles[0].string());
  SetFieldText(AP_INIState.GDPLDPCFile2, ldpcFiles[1].string());
  static std::vector<uint8_t> buffer(kLoaderPageBuffer);
  std::fill(buffer.begin(), buffer.end(), 0);
  const bool ok = VP_DownloadCodeToSPI(kCommandPort, buffer, "SN0001", "5000000000000001");
  const uint32_t offsets[2] = {kSpiLdpc1Offset, kSpiLdpc2Offset};
  std::string tables[2];
  for (int k = 0; k < 2; ++k) {
    tables[k] = ldpc[k].substr(0, 4096);
    tables[k].resize(4096, '\0');
  }
  // The pattern page after the tables needs files this folder lacks: a
  // download that wrote the second table went past the firmware.
  const auto spiText = [&modes](uint32_t offset, size_t length) {
    const std::vector<uint8_t> bytes = modes->SpiBytes(offset, length);
    return std::string(bytes.begin(), bytes.end());
  };
  const bool pastFirmware = ok || (tables[1] != std::string(4096, '\xFF') && spiText(offsets[1], 4096) == tables[1]);
  if (!pastFirmware) return;
  Check(firmware.size() <= kMaxSpiFirmwareBytes);
  const auto size = static_cast<uint32_t>(firmware.size());
  const auto head = BuildSpiImageHead(size);
  Check(spiText(0, head.size()) == std::string(head.begin(), head.end()));
  const std::vector<uint8_t> image = modes->SpiBytes(kSpiHeadBytes, size + 4);
  const uint32_t sum = AddSpiWords(0, std::span(image).first(size / 4 * 4));
  Check(sum + image_bytes::GetU32(image, size) == 0);
  for (int k = 0; k < 2; ++k) Check(spiText(offsets[k], 4096) == tables[k]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)Folder();
  FuzzedDataProvider in(data, size);
  const uint8_t pick = in.ConsumeIntegral<uint8_t>();
  if (pick & 1)
    CompareTable(in);
  else if ((pick & 6) == 2)
    CodePartsToRam(in);
  else if ((pick & 6) == 4)
    ImageToSpi(in);
  else if ((pick & 6) == 6)
    SortingImageToSpi(in);
  else
    BackupWrittenBack(in);
  return 0;
}
