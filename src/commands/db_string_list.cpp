/*
 * Copies session-owned text into strings the caller owns, singly or entry by entry from a
 * null-terminated list.
 */
#include "commands/db_string_list.h"

#include "utils/native_strings.h"

std::string copyDBText(const char* text) {
  std::string copy;
  utilGetNativeStringFromArray(text, &copy);
  return copy;
}

void copyDBStringList(char** list, std::vector<std::string>* out) {
  if (list == nullptr) return;
  for (char** entry = list; *entry != nullptr; ++entry) out->push_back(copyDBText(*entry));
}
