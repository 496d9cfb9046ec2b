#include "platform/HostAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

std::string LocalIPv4Address() {
  std::string address = "0.0.0.0";
  char host[64] = {};
  // One byte is held back, so the zeroed buffer stays terminated even if the name is cut.
  if (::gethostname(host, sizeof host - 1) != 0) return address;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &found) != 0) return address;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    char text[INET_ADDRSTRLEN];
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) address = text;  // the last one wins
  }
  ::freeaddrinfo(found);
  return address;
}

}  // namespace platform
