// Whether a text from outside (an argument, a database value) is one plain
// name that can be joined to a folder's path without leading out of it.
//
// Thread: any thread; no state. Nothing here logs.
#pragma once

#include <string>

// True for a non-empty name without "/" that is neither "." nor "..".
bool utilIsPlainName(const std::string& name);
