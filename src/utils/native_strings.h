// Copies of texts into strings of the caller's own, so that nothing the caller
// keeps points into storage owned by someone else (a database session, a
// packet).
//
// Thread: any thread. Nothing here logs.
#pragma once

#include <string>

// *to = a copy of from. Always true.
bool utilGetNativeStringFromString(const std::string& from, std::string* to);

// *to = the NUL-terminated text at from; a null pointer gives the empty text.
// Always true.
bool utilGetNativeStringFromArray(const char* from, std::string* to);
