// Reply strings and the common one-value reply.
#pragma once

#include <string>

// Fixed replies of the frame.
constexpr const char* kMethodNotFoundReply = "<error>Error method not found.</error>";
constexpr const char* kGenericErrorReply = "<error>Error occured in nax</error>";

// A malloc copy of text with its terminating NUL; null when malloc fails.
// The caller (in the end the host, through freeMemory) frees it.
char* duplicateReplyString(const char* text);

// *out = "<result><name>value</name></result>" as a pretty-printed document,
// value escaped as XML text; on a failure to build it, the generic error reply.
// True always.
bool createResultXML(const char* name, const std::string& value, std::string* out);
