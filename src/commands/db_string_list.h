// Copies of the texts and string lists that database sessions hand out, so
// that a handler keeps nothing that the session owns.
#pragma once

#include <string>
#include <vector>

// A copy of a session-owned text; a null text (SQL NULL) gives "".
std::string copyDBText(const char* text);

// Appends to *out a copy of every entry of list, from the first up to the
// first null entry (an entry without a value ends the list as the terminator
// does). A null list appends nothing.
void copyDBStringList(char** list, std::vector<std::string>* out);
