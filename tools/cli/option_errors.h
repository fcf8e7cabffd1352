// The command-line conventions the tools share: getopt_long with its own
// error texts ("option '--library' requires a value"), usage errors on
// standard error with exit status 2, --help on standard output with status 0.
#pragma once

#include <getopt.h>

#include <string>

namespace naxtool {

// Exit status of a usage error.
constexpr int kUsageStatus = 2;

// The text of a getopt_long failure, without the program's name:
//   "option '--NAME' requires a value", "option '--NAME' takes no value",
//   "unknown option '--NAME'" (also an ambiguous abbreviation), "unknown option '-X'".
// result is getopt_long's ':' or '?'.
// REQUIRES: the option string starts with ':', opterr is 0, every long option
// has a val of its own, and getopt_long has just returned result.
std::string optionError(int result, const struct option* options, char* const* argv);

// "one WHAT at most, given N: FIRST and SECOND" for a command line with
// count (2 or more) operands where one is allowed.
std::string tooManyOperands(const char* what, char* const* operands, int count);

// Prints "PROGRAM: TEXT" and a pointer to --help on standard error; returns
// kUsageStatus for the caller to exit with.
int usageError(const char* program, const std::string& text);

}  // namespace naxtool
