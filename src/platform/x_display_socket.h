// A stream socket to the server of an X display, connected within a deadline,
// in place of XCB's own connect, which can wait without end.
//
// Reached as XCB reaches them: the local socket of the display (its abstract
// name "@/tmp/.X11-unix/X<n>", then the file "/tmp/.X11-unix/X<n>"), and for
// ":<n>" with neither, TCP to localhost; TCP to a host given as "localhost"
// (127.0.0.1, then ::1) or as a numeric IPv4 or IPv6 address, port 6000 + n.
// A host name that would have to be looked up is not reached: a name lookup
// cannot be bounded.
//
// Thread: any thread; nothing here keeps state. Nothing here logs.
#pragma once

#include <chrono>

#include "platform/x_authority.h"
#include "platform/x_display_name.h"

namespace platform {

// A socket (close-on-exec, non-blocking) connected to the server that name
// names, with *address set to how the server's authorisation records name
// the connection (this machine by its host name for a local socket or a
// loopback address, else the address reached). -1 when no server took the
// connection by deadline, or name is not reached here.
int connectToXServer(const XDisplayName& name, std::chrono::steady_clock::time_point deadline,
                     XAuthAddress* address);

}  // namespace platform
