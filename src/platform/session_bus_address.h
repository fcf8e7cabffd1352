// D-Bus address lists ("transport:key=value,key=value;transport:..."), as a
// client reads them to find the session bus. The bus library tries each entry
// of a list in turn and knows transports that start a program (unixexec:,
// x-machine-unix:) or leave the machine (tcp:); a post from the host's process
// must do neither, so an address is vetted here before it is handed on.
#pragma once

#include <string>

namespace platform {

// True when every entry of address names a unix socket to connect to: the
// transport "unix" with exactly one path= or abstract= key with a value, and
// besides it at most one guid= key. Empty entries (";;", a trailing ";") are
// skipped, as the bus library skips them. False for a list without any entry,
// for any other transport (unixexec:, tcp:, nonce-tcp:, x-machine-unix:, ...)
// in any entry, and for the listening forms (tmpdir=, dir=, runtime=) or any
// other key, which a client has no use for. Keys and the transport are
// compared as written, as the bus library compares them; values may hold %
// escapes, which are left to it.
bool isUnixSocketBusAddress(const std::string& address);

// The address of the bus socket of a user's runtime folder: "unix:path=" +
// runtimeDir + "/bus", the path escaped as D-Bus address values are (every
// byte other than [-0-9A-Za-z_/.\*] as %xx, platform/percent_encoding.h).
std::string runtimeFolderBusAddress(const std::string& runtimeDir);

}  // namespace platform
