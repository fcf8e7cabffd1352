// The fixed replies of the command handlers, exact texts.
#pragma once

#include <string>

#include "frame/reply.h"

constexpr const char* kInvalidArgumentsReply = "<error>Invalid Arguements</error>";
constexpr const char* kRecordNotFoundReply = "<error>Record not Found</error>";
constexpr const char* kMdbErrorReply = "<error>Error in getting data from MDB</error>";
constexpr const char* kInternalErrorReply = "<error>Internal Error Occured.</error>";
constexpr const char* kFailedToOpenSessionReply = "<error>Failed to open session</error>";
constexpr const char* kInitializeErrorReply = "<error>Error in initializing NAX</error>";
constexpr const char* kSuccessReply = "<success/>";
// kGenericErrorReply ("<error>Error occured in nax</error>") comes from frame/reply.h.

// The component of every handler's log lines.
constexpr const char* kCommandComponent = "NAXNative";
// What most handlers log, each at its own level, when their naxargs
// argument document does not parse.
constexpr const char* kArgumentsNotParsedLine =
    "could not create the xml from the arguments xml data";

// The reply string of a fixed text (duplicateReplyString); null only when
// out of memory.
inline char* fixedReply(const char* text) { return duplicateReplyString(text); }

// The reply string of the one-value document "<result><name>value</name>
// </result>" (createResultXML): the generic error reply when the document
// cannot be built (createResultXML logs FATAL "Error in generating xml"), for
// instance for a value XML cannot carry (platform::isXmlText). Null only when
// out of memory.
char* valueReply(const char* name, const std::string& value);
