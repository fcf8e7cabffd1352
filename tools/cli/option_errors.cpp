/*
 * Turns a getopt_long failure or a surplus operand into one line of text, which usageError prints
 * before handing back the exit status. optionError reads getopt's globals optind and optopt, so it
 * must run before another getopt_long call changes them.
 */
#include "cli/option_errors.h"

#include <cstdio>

namespace naxtool {
namespace {

const struct option* longOptionWithValue(const struct option* options, int val) {
  for (const struct option* o = options; o->name != nullptr; ++o) {
    // Options with a flag pointer are skipped: getopt_long stores their val through it instead of
    // returning it.
    if (o->flag == nullptr && o->val == val) return o;
  }
  return nullptr;
}

}  // namespace

std::string optionError(int result, const struct option* options, char* const* argv) {
  // getopt_long has moved optind past the argument it refused.
  const char* given = optind > 0 ? argv[optind - 1] : "";
  bool longForm = given[0] == '-' && given[1] == '-';
  // For a long option, nonzero optopt means the name was recognised but its value was missing or
  // unwanted; zero means unknown or ambiguous.
  if (longForm && optopt != 0) {
    const struct option* o = longOptionWithValue(options, optopt);
    std::string name = o != nullptr ? o->name : given + 2;
    return "option '--" + name + "' " + (result == ':' ? "requires a value" : "takes no value");
  }
  // Cuts at '=': --foo=bar is reported as --foo, and without '=' the whole argument stays.
  if (longForm) {
    std::string text(given);
    return "unknown option '" + text.substr(0, text.find('=')) + "'";
  }
  if (result == ':') return std::string("option '-") + static_cast<char>(optopt) + "' requires a value";
  return std::string("unknown option '-") + static_cast<char>(optopt) + "'";
}

std::string tooManyOperands(const char* what, char* const* operands, int count) {
  return std::string("one ") + what + " at most, given " + std::to_string(count) + ": " +
         operands[0] + " and " + operands[1];
}

int usageError(const char* program, const std::string& text) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program, text.c_str(),
               program);
  return kUsageStatus;
}

}  // namespace naxtool
