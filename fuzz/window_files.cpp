// Files an operator opens from a window: an RDT ECC compare table, and a
// Recovery backup folder (Index.bin and the 128 raw page files) written
// back to a drive. The first byte picks the reader. For the download a fake
// device answers every command with the fuzz bytes (cycled), the geometry
// is small and taken from the input, and the folder's files are cut from
// the input, so sizes below, at and above a page all come up. Besides
// memory errors it checks what callers rely on: a compare table is always
// whole, and a download that did not find every file is no success.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include <unistd.h>

#include "QVLib/channel/PortInstance.h"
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
    return fuzzsupport::ScratchFolder("window-files");
  }();
  return folder;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)Folder();
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool())
    CompareTable(in);
  else
    BackupWrittenBack(in);
  return 0;
}
