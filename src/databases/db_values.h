// Reading numbers out of database texts.
#pragma once

// The leading decimal number of text (blanks, then an optional sign, then
// digits, as the stored versions and install states are written); 0 for NULL
// or a text without one. Values beyond int are clamped to INT_MIN / INT_MAX.
int dbLeadingInteger(const char* text);
