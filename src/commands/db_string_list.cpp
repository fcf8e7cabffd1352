#include "commands/db_string_list.h"

#include "utils/native_strings.h"

void copyDBStringList(char** list, std::vector<std::string>* out) {
  if (list == nullptr) return;
  for (char** entry = list; *entry != nullptr; ++entry) {
    std::string copy;
    utilGetNativeStringFromArray(*entry, &copy);
    out->push_back(std::move(copy));
  }
}
