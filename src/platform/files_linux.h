// The atomic replacement of one file inside an open folder, which
// writeFileReplacing and OwnFolder share. Internal to src/platform/.
#pragma once

#include <cstddef>
#include <string>

#include "platform/files.h"

namespace platform {

// Replaces the file `name` in the folder open as folderFd by exactly length
// bytes, as writeFileReplacing promises: a new file is made exclusively in the
// same folder (a name already there, a link among them, is never opened),
// given exactly `mode`, flushed unless durability says otherwise, and renamed
// onto name, all relative to folderFd, so nothing is followed out of the
// folder. A link at name is replaced, never followed. folderPath only names
// the folder in *error.
// REQUIRES: folderFd is an open folder (an O_PATH descriptor will do); name
// is one plain name; bytes is not null when length > 0.
bool replaceFileIn(int folderFd, const std::string& folderPath, const std::string& name,
                   const void* bytes, std::size_t length, unsigned mode,
                   FileDurability durability, std::string* error);

// describe()'s texts for a failure: "<call> <path>: <reason>".
void describeFailure(std::string* error, const char* call, const std::string& path,
                     const std::string& reason);

}  // namespace platform
