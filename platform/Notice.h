#pragma once
// A notice for the operator: what a lower layer found and hands back to the
// window, which shows it through the dialog service. Lower layers build
// notices; they never show a box themselves.
#include <string>
#include <vector>

namespace platform {

enum class MessageKind { Error, Warning, Information, Plain };

struct Notice {
  MessageKind kind = MessageKind::Plain;
  std::string title;  // "Error" for file and start-up errors, else empty
  std::string text;
};

using Notices = std::vector<Notice>;

// A plain box without a title, the commonest notice.
inline Notice PlainNotice(std::string text) { return {MessageKind::Plain, "", std::move(text)}; }

}  // namespace platform
