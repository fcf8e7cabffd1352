// The X display a DISPLAY text names, read the way XCB's own xcb_connect
// reads it: "[protocol/][host]:display[.screen]".
//
// Thread: any thread; nothing here keeps state.
#pragma once

#include <string>

namespace platform {

// The X server's TCP port for display 0; display n listens on this plus n.
constexpr unsigned kXTcpBasePort = 6000;

struct XDisplayName {
  // kLocal: the server's local socket, "/tmp/.X11-unix/X<display>" (the
  // abstract name first, then the file). kTcp: TCP to host, port
  // kXTcpBasePort + display.
  enum class Transport { kLocal, kTcp };
  Transport transport = Transport::kLocal;
  // A local name without protocol or host (":0"): when no local socket takes
  // the connection, TCP to localhost is tried, as XCB does.
  bool tcpWhenNoLocalSocket = false;
  std::string host;  // kTcp only, as written ("[::1]" keeps its brackets)
  unsigned display = 0;
  unsigned screen = 0;
};

// True with *out for a name XCB accepts: an empty host, or the host "unix",
// or the protocol "unix", names the local socket; any other host with no
// protocol or "tcp", "inet" or "inet6" names TCP. False, *out untouched, for
// anything else: no ":", a display or screen number that is not decimal
// digits, a TCP port above 65535, or a protocol that does not fit the host.
bool parseXDisplayName(const std::string& text, XDisplayName* out);

}  // namespace platform
