// Paths of the machine's special folders, named by a domain (kLocalDomain,
// kUserDomain of platform/special_folders.h) and a four-character folder type.
// Local-domain folders lie below the machine root, user-domain ones below the
// effective user's home.
//
// Thread: any thread; no state, no locks. Nothing here logs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/special_folders.h"

using OSType = std::uint32_t;

// *out = the special folder's absolute path, without a trailing "/"; the
// folder (with its parents, mode 0755) is made when it is missing. False,
// *out untouched, for an unknown domain or type, a folder that cannot be
// found or made, or a path that does not fit 1023 bytes.
bool utilGetFolderPath(short domain, OSType folderType, std::string* out);

// *out = the local Application Support folder followed by "/Orvex". The
// Application Support folder is made when missing; "Orvex" itself is neither
// made nor tested.
bool utilGetOrvexCommonPath(std::string* out);

// *out = the local Applications folder (made when missing).
bool utilGetProgramFilesPath(std::string* out);
