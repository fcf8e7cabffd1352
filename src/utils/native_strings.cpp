/*
 * Plain std::string assignments; the array form tests for null first because assigning null is
 * undefined.
 */
#include "utils/native_strings.h"

bool utilGetNativeStringFromString(const std::string& from, std::string* to) {
  *to = from;
  return true;
}

bool utilGetNativeStringFromArray(const char* from, std::string* to) {
  if (from == nullptr) {
    to->clear();
  } else {
    *to = from;
  }
  return true;
}
