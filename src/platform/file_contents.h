// Reading a whole file into memory.
//
// Thread: any thread; nothing here keeps state. Nothing here logs.
#pragma once

#include <string>

namespace platform {

// Reads every byte of the file at path (symbolic links followed) into *bytes.
// False for a path that cannot be opened or read, a folder, or a file too large
// to hold in memory; *error then says why ("<call> <path>: <reason>") and
// *bytes is untouched.
bool readWholeFile(const std::string& path, std::string* bytes, std::string* error);

}  // namespace platform
