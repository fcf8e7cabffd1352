/*
 * Checks one path component: "a/b" and ".." fail, "..a" passes.
 */
#include "utils/file_names.h"

bool utilIsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}
