/*
 * Builds a one-value result document and returns it as a reply string.
 */
#include "frame/command_replies.h"

char* valueReply(const char* name, const std::string& value) {
  std::string text;
  createResultXML(name, value, &text);
  return duplicateReplyString(text.c_str());
}
