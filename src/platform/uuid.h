// Random (version 4) UUIDs in their canonical text form.
//
// Thread: any thread. Nothing here logs.
#pragma once

#include <string>

namespace platform {

// *out = a new UUID: 36 characters, 8-4-4-4-12 upper-case hexadecimal digits
// joined by hyphens, version 4 and the RFC 4122 variant, from the kernel's
// random source. False, *out untouched, only when no random bytes can be had.
bool newUuidText(std::string* out);

// The text of a UUID made from 16 given bytes, with the version and variant
// bits set as newUuidText sets them.
std::string uuidTextFromBytes(const unsigned char (&bytes)[16]);

}  // namespace platform
