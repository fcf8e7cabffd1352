#include "platform/x_display_name.h"

namespace platform {
namespace {

// Display and screen numbers above this are no display.
constexpr unsigned long kMaxNumber = 1000000000ul;

// The decimal number that text is, all of it; false for anything else.
bool decimalNumber(const std::string& text, unsigned* out) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  unsigned long value = 0;
  for (char digit : text) {
    value = value * 10 + static_cast<unsigned long>(digit - '0');
    if (value > kMaxNumber) return false;
  }
  *out = static_cast<unsigned>(value);
  return true;
}

bool isTcpProtocol(const std::string& protocol) {
  return protocol == "tcp" || protocol == "inet" || protocol == "inet6";
}

}  // namespace

bool parseXDisplayName(const std::string& text, XDisplayName* out) {
  XDisplayName name;
  // As XCB reads it: the protocol ends at the last "/", the host at the last
  // ":" after it.
  std::string::size_type slash = text.rfind('/');
  const bool hasProtocol = slash != std::string::npos;
  const std::string protocol = hasProtocol ? text.substr(0, slash) : std::string();
  const std::string rest = hasProtocol ? text.substr(slash + 1) : text;
  std::string::size_type colon = rest.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = rest.substr(0, colon);
  std::string numbers = rest.substr(colon + 1);
  std::string::size_type dot = numbers.find('.');
  if (dot != std::string::npos) {
    if (!decimalNumber(numbers.substr(dot + 1), &name.screen)) return false;
    numbers.resize(dot);
  }
  if (!decimalNumber(numbers, &name.display)) return false;

  if (protocol == "unix" || host.empty() || host == "unix") {
    // XCB tries no local socket for another protocol, and TCP without a host
    // only when no protocol was named.
    if (hasProtocol && protocol != "unix") return false;
    name.transport = XDisplayName::Transport::kLocal;
    name.tcpWhenNoLocalSocket = !hasProtocol && host.empty();
  } else {
    if (hasProtocol && !isTcpProtocol(protocol)) return false;
    if (name.display > 65535u - kXTcpBasePort) return false;
    name.transport = XDisplayName::Transport::kTcp;
    name.host = host;
  }
  *out = name;
  return true;
}

}  // namespace platform
