// The MIT-MAGIC-COOKIE-1 authorisation an X server expects from this user, as
// the user's X authority file records it, found the way XCB's own connect
// finds it (libXau's best match for an address and display number).
//
// The authority file is XAUTHORITY when that is set, else .Xauthority in HOME.
// Its records: a 16-bit family, then the address, the display number, the
// authorisation's name and its data, each a 16-bit length and that many
// bytes; numbers are big-endian.
//
// Thread: any thread; nothing here keeps state. Nothing here logs.
#pragma once

#include <string>

namespace platform {

// Address families of the records.
constexpr unsigned kXFamilyInternet = 0;     // an IPv4 address, 4 bytes
constexpr unsigned kXFamilyInternet6 = 6;    // an IPv6 address, 16 bytes
constexpr unsigned kXFamilyLocal = 256;      // this machine, by its host name
constexpr unsigned kXFamilyWild = 65535;     // every address

// Where a server was reached, as a record names it.
struct XAuthAddress {
  unsigned family = kXFamilyLocal;
  std::string address;
};

// The name and data a connection sends the server.
struct XAuthCookie {
  std::string name;
  std::string data;
};

constexpr const char kXMagicCookieName[] = "MIT-MAGIC-COOKIE-1";

// The path of the user's authority file; false when neither XAUTHORITY nor
// HOME is set.
bool xAuthorityPath(std::string* path);

// The first MIT-MAGIC-COOKIE-1 record of records (an authority file's bytes)
// for address and display number (its decimal text): a record matches when
// its family is wild or its family and address are those given, and its
// number is empty or the one given. Reading stops at a record cut short.
// False, *cookie untouched, when none matches.
bool findXAuthCookieIn(const std::string& records, const XAuthAddress& address,
                       const std::string& number, XAuthCookie* cookie);

// findXAuthCookieIn on the user's authority file, read through the bounded
// file reader (a FIFO, a device or a file too large is no authority file).
// False when there is no such file, no record matches, or address is this
// machine without a host name (an empty kXFamilyLocal address).
bool findXAuthCookie(const XAuthAddress& address, unsigned display, XAuthCookie* cookie);

}  // namespace platform
