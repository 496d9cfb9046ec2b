// Files the system or the operator leaves for the program to read: the mount
// table (/proc/self/mounts), a disk's queue limit (max_hw_sectors_kb) and
// the defect list TZ_DEF_LIST.log beside the program. The first byte picks
// the reader. Besides memory errors it checks what callers rely on: each
// volume gets its own letter from C to Z, a queue limit is a whole number
// of KiB, and the defect list stays inside its buffer.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fuzz/support/Scratch.h"
#include "platform/DebugOutput.h"
#include "platform/TransferLimit.h"
#include "platform/UsbSysfs.h"
#include "platform/Volumes.h"
#include "tables/RemapProcess.h"
#include "tables/TableLog.h"

namespace {

using fuzzsupport::Check;

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    platform::SetDebugOutputSink([](std::string_view) {});
    return fuzzsupport::ScratchFolder("system-files");
  }();
  return folder;
}

// A tree of two disks, as the mount table's sources name them ("/dev/sdb/sdb1"):
// the first with two partitions, one whose name ends in more digits than a
// number holds.
platform::DiscoverySource Tree() {
  platform::DiscoverySource source;
  source.sysfsRoot = Folder() / "sys";
  source.probeSystemDisks = false;
  static const bool made = [&source] {
    const auto disk = source.sysfsRoot / "class" / "block" / "sdb";
    for (const std::string& partition : {std::string("sdb1"), "sdb" + std::string(24, '9')})
      fuzzsupport::WriteBytes(disk / partition / "partition", "1\n");
    std::error_code ec;
    std::filesystem::create_directories(source.sysfsRoot / "class" / "block" / "sdc" / "queue", ec);
    return true;
  }();
  (void)made;
  return source;
}

void MountTable(const std::string& text) {
  const platform::DiscoverySource source = Tree();
  for (const platform::MountedPartition& m : platform::MountedPartitionsOf("sdb", text, source))
    Check(!m.source.empty());
  std::set<char> letters;
  for (const platform::LetteredVolume& v : platform::OrderedVolumes(text, source)) {
    Check(v.letter >= 'C' && v.letter <= 'Z');
    Check(letters.insert(v.letter).second);
  }
}

void QueueLimit(const std::string& text) {
  const platform::DiscoverySource source = Tree();
  fuzzsupport::WriteBytes(source.sysfsRoot / "class" / "block" / "sdc" / "queue" / "max_hw_sectors_kb", text);
  if (const auto limit = platform::TransferLimitBytes("/dev/sdc", source.sysfsRoot))
    Check(*limit > 0 && *limit % 1024 == 0);
}

void DefectList(FuzzedDataProvider& in) {
  const size_t bytes = in.ConsumeIntegralInRange<size_t>(8, 4096);  // the run's buffers are never empty
  const uint32_t pageSize = in.ConsumeIntegralInRange<uint32_t>(0, 8192);
  fuzzsupport::WriteBytes(Folder() / "TZ_DEF_LIST.log", in.ConsumeRemainingBytesAsString());
  std::vector<uint8_t> list(bytes, 0xA5);
  const tables::TableLog log(0, nullptr, &tables::DiscardSink());
  // Read into a buffer of exactly its size: a record past its end shows.
  Check(tables::LoadDefListFromFile(Folder(), list, pageSize, log));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)Folder();
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange<uint8_t>(0, 2)) {
    case 0: MountTable(in.ConsumeRemainingBytesAsString()); break;
    case 1: QueueLimit(in.ConsumeRemainingBytesAsString()); break;
    default: DefectList(in); break;
  }
  return 0;
}
