// New UUID texts and the install session's temporary folder.
//
// Thread: any thread; no state, no locks.
#pragma once

#include <string>

// *out = a new random UUID text: 36 characters, 8-4-4-4-12 upper-case
// hexadecimal digits joined by hyphens (version 4). True; false, *out
// untouched, only when the system has no random bytes to give. Logs nothing.
bool utilGetUUIDString(std::string* out);

// Creates "/tmp/" followed by a new UUID text (41 characters, no trailing "/")
// with utilCreateDirectory. Success: *out = that path, true. Failure: false,
// *out untouched; a failed creation leaves utilCreateDirectory's log lines.
bool utilCreateTempFolder(std::string* out);
