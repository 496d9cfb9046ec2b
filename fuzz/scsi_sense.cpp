// Sense data and kernel uevent messages from outside: the sense decoder
// (as the answer to any command and to an ATA pass-through), its
// description and verdict, and the uevent parser, each against a model
// decoder written here from the layouts: fixed sense (response code 70h/71h,
// key in byte 2, ASC/ASCQ at 12/13, the ATA registers in the INFORMATION
// field at 3 or, from older kernels, at 8), descriptor sense (72h/73h, key
// in byte 1, ASC/ASCQ at 2/3, descriptors from 8 for byte 7's count, the
// ATA status return 09h of 14 bytes with ERROR at 3 and STATUS at 13), and
// a uevent ("action@devpath", then KEY=value fields, NUL between).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/HotPlug.h"
#include "platform/ScsiSense.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Sense {
  bool valid = false, descriptor = false, ata = false;
  unsigned key = 0, asc = 0, ascq = 0, status = 0, error = 0;
};

void ModelDescriptors(const uint8_t* d, size_t n, Sense& s) {
  if (n < 8) return;
  const size_t end = std::min<size_t>(n, 8 + size_t{d[7]});
  size_t at = 8;
  while (end >= at + 2 && end - at >= 2 + size_t{d[at + 1]}) {
    const size_t length = 2 + size_t{d[at + 1]};
    if (d[at] == 0x09 && length >= 14) {
      s.ata = true;
      s.error = d[at + 3];
      s.status = d[at + 13];
    }
    at += length;
  }
}

Sense ModelSense(const uint8_t* d, size_t n, bool passThrough) {
  Sense s;
  if (n < 2) return s;
  const unsigned code = d[0] & 0x7F;
  if (code == 0x72 || code == 0x73) {
    s.valid = s.descriptor = true;
    s.key = d[1] & 0x0F;
    if (n >= 4) s.asc = d[2], s.ascq = d[3];
    ModelDescriptors(d, n, s);
    return s;
  }
  if ((code != 0x70 && code != 0x71) || n < 3) return s;
  s.valid = true;
  s.key = d[2] & 0x0F;
  if (n >= 13) s.asc = d[12];
  if (n >= 14) s.ascq = d[13];
  if (!passThrough && !(s.asc == 0 && s.ascq == 0x1D)) return s;
  if (n >= 7 && (d[3] | d[4] | d[5] | d[6]) != 0) {
    s.ata = true, s.error = d[3], s.status = d[4];
  } else if (passThrough && n >= 12 && (d[8] | d[9] | d[10] | d[11]) != 0) {
    s.ata = true, s.error = d[8], s.status = d[9];
  }
  return s;
}

std::string ModelText(const Sense& s) {
  static const char* const kKeys[16] = {"NO SENSE",        "RECOVERED ERROR", "NOT READY",      "MEDIUM ERROR",
                                        "HARDWARE ERROR",  "ILLEGAL REQUEST", "UNIT ATTENTION", "DATA PROTECT",
                                        "BLANK CHECK",     "VENDOR SPECIFIC", "COPY ABORTED",   "ABORTED COMMAND",
                                        "RESERVED",        "VOLUME OVERFLOW", "MISCOMPARE",     "COMPLETED"};
  if (!s.valid) return "unreadable sense data";
  char text[160];
  std::snprintf(text, sizeof text, "sense key %Xh (%s) ASC %02Xh ASCQ %02Xh", s.key, kKeys[s.key], s.asc, s.ascq);
  std::string out = text;
  if (s.ata) {
    std::snprintf(text, sizeof text, ", ATA status %02Xh error %02Xh", s.status, s.error);
    out += text;
  }
  return out;
}

void CheckSense(const uint8_t* data, size_t size, bool passThrough) {
  const platform::SenseInfo got = platform::DecodeSense(data, size, passThrough);
  const Sense want = ModelSense(data, size, passThrough);
  Check(got.valid == want.valid && got.descriptorFormat == want.descriptor && got.key == want.key &&
        got.asc == want.asc && got.ascq == want.ascq && got.hasAtaStatus == want.ata);
  if (want.ata) Check(got.ataStatus == want.status && got.ataError == want.error);
  Check(platform::DescribeSense(got) == ModelText(want));
  // Still done: RECOVERED ERROR, or NO SENSE with the registers back; never
  // with ERR (01h) or DF (20h) in the status.
  const bool done =
      want.valid && !(want.ata && (want.status & 0x21)) && (want.key == 1 || (want.key == 0 && want.ata));
  Check(platform::CheckConditionStillSucceeded(got) == done);
}

std::optional<std::string_view> ModelField(const std::vector<std::string_view>& fields, std::string_view key) {
  for (std::string_view f : fields)
    if (f.size() > key.size() && f.substr(0, key.size()) == key && f[key.size()] == '=') return f.substr(key.size() + 1);
  return std::nullopt;
}

void CheckUevent(std::string_view message) {
  std::vector<std::string_view> fields;
  for (size_t from = 0; from < message.size();) {
    size_t to = from;
    while (to < message.size() && message[to] != '\0') ++to;
    fields.push_back(message.substr(from, to - from));
    from = to + 1;
  }
  const auto got = platform::ParseKernelUevent(message);
  const bool framed = message.find('\0') != std::string_view::npos && fields[0].find('@') != std::string_view::npos;
  const auto subsystem = ModelField(fields, "SUBSYSTEM"), devtype = ModelField(fields, "DEVTYPE");
  const auto action = ModelField(fields, "ACTION"), devpath = ModelField(fields, "DEVPATH");
  std::string_view name;
  if (devpath) name = devpath->substr(devpath->find_last_of('/') == std::string_view::npos ? 0 : devpath->find_last_of('/') + 1);
  const bool usbDevice = framed && subsystem == "usb" && devtype == "usb_device" && action && devpath && !name.empty();
  Check(got.has_value() == usbDevice);
  if (!usbDevice) return;
  Check(got->device == name);
  const platform::HotPlugKind kind = *action == "add"      ? platform::HotPlugKind::Arrival
                                     : *action == "remove" ? platform::HotPlugKind::Removal
                                                           : platform::HotPlugKind::Other;
  Check(got->kind == kind);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckSense(data, size, false);
  CheckSense(data, size, true);
  CheckUevent(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
