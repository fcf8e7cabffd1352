// Comparing short ASCII words (modes, yes/no answers) without regard to case,
// as strcasecmp does in the "C" locale, whatever locale the host runs in.
//
// Thread: any thread; no state. Nothing here logs.
#pragma once

#include <string>

// True when text equals word with ASCII letters compared without case.
// REQUIRES: word is not null.
bool utilEqualsIgnoringCase(const std::string& text, const char* word);
