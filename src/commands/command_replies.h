// The fixed replies of the command handlers, exact texts.
#pragma once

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
