/*
 * Sends SCSI commands to a Linux device node through the SG_IO ioctl. OpenSgIo has ChooseSgIoNode
 * settle the node, opens it and hands the descriptor to an SgIoDevice, which closes it on
 * destruction. Each execute call fills a fresh request header, blocks in the ioctl and copies the
 * outcome into its result: a failed call shows as osError, a completed one as SCSI, host and
 * driver status with the sense bytes.
 */
#include "platform/SgIoPassThrough.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <system_error>

namespace platform {
namespace {

bool AllOf(std::string_view text, int (*pred)(int)) {
  // all_of is true for an empty text, so the first test is what refuses a bare "/dev/sg". The cast
  // matters because the ctype functions are undefined for negative char values.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [pred](char c) { return pred(static_cast<unsigned char>(c)) != 0; });
}

bool IsGenericNode(std::string_view path) {
  return path.substr(0, 7) == "/dev/sg" && AllOf(path.substr(7), isdigit);
}

bool IsDiskNode(std::string_view path) {
  // Only letters may follow: /dev/sdab matches, the partition /dev/sda1 does not.
  return path.substr(0, 7) == "/dev/sd" && AllOf(path.substr(7), islower);
}

class SgIoDevice final : public PassThrough {
 public:
  explicit SgIoDevice(int fd) : fd_(fd) {}
  ~SgIoDevice() override { ::close(fd_); }

  PassThroughResult execute(const ScsiCommand& command, std::stop_token stop) override {
    PassThroughResult result;
    // The token is looked at only here; a stop requested later does not interrupt the ioctl.
    if (stop.stop_requested()) {
      result.osError = EINTR;
      return result;
    }
    uint8_t cdb[16] = {};
    std::memcpy(cdb, command.cdb, std::min(command.cdbLen, 16));
    uint8_t sense[32] = {};
    sg_io_hdr_t hdr{};
    hdr.interface_id = 'S';
    hdr.dxfer_direction = command.dir == Direction::FromDevice ? SG_DXFER_FROM_DEV
                          : command.dir == Direction::ToDevice ? SG_DXFER_TO_DEV
                                                               : SG_DXFER_NONE;
    hdr.cmd_len = static_cast<unsigned char>(command.cdbLen);
    hdr.cmdp = cdb;
    hdr.mx_sb_len = sizeof sense;
    hdr.sbp = sense;
    hdr.dxfer_len = command.dir == Direction::None ? 0 : command.len;
    hdr.dxferp = command.dir == Direction::None ? nullptr : command.data;
    // Linux raises short time-outs on the disk node to its own minimum; the
    // transport checks the elapsed time itself.
    hdr.timeout = command.timeoutSec > UINT_MAX / 1000 ? UINT_MAX : command.timeoutSec * 1000;
    const auto started = std::chrono::steady_clock::now();
    if (::ioctl(fd_, SG_IO, &hdr) < 0) result.osError = errno;
    result.durationMs = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
    // The duration is set either way, but the header's status fields count only when the ioctl
    // itself succeeded.
    if (result.osError != 0) return result;
    result.status = hdr.status;
    result.hostStatus = hdr.host_status;
    result.driverStatus = hdr.driver_status;
    result.resid = hdr.resid;
    // Keeps just the sense bytes reported as written, at most the buffer's 32.
    result.sense.assign(sense, sense + std::min<int>(hdr.sb_len_wr, sizeof sense));
    return result;
  }

 private:
  int fd_;
};

}  // namespace

std::string ChooseSgIoNode(std::string_view path, const std::filesystem::path& sysfsRoot) {
  if (IsGenericNode(path)) return std::string(path);
  if (!IsDiskNode(path)) return {};
  std::error_code ec;
  const auto generic = sysfsRoot / "block" / std::string(path.substr(5)) / "device" / "scsi_generic";
  // With the error code passed, a missing folder gives no entries instead of an exception, and the
  // disk node itself is returned.
  for (const auto& entry : std::filesystem::directory_iterator(generic, ec)) {
    std::string name = entry.path().filename().string();
    std::string node = "/dev/" + name;
    if (IsGenericNode(node)) return node;
  }
  return std::string(path);
}

OpenResult OpenSgIo(std::string_view path, const std::filesystem::path& sysfsRoot) {
  const std::string node = ChooseSgIoNode(path, sysfsRoot);
  if (node.empty()) return {nullptr, EINVAL, "not a SCSI generic or disk node"};
  const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Saved first, as building the text below may change errno.
    const int error = errno;
    return {nullptr, error, node + ": " + std::strerror(error)};
  }
  return {std::make_unique<SgIoDevice>(fd), 0, {}};
}

}  // namespace platform
