// The bodies of the listener's user-interface messages that are built as
// documents of their own: the progress body and the error / exit bodies.
//
// Thread: any thread; each call builds its own documents.
#pragma once

#include <string>

#include "deploy/pipes/packet.h"

// value in fixed notation with six decimals, written out whole whatever its
// size, as "%lf" writes it in the "C" locale whatever locale the host set
// (0.5 gives "0.500000", 1e300 all 301 digits, infinity "inf").
std::string formatProgressValue(double value);

// *body = <progress><payloadid>text</payloadid><payload_progress>..
// </payload_progress><total_progress>..</total_progress></progress> for a
// progress packet, as compact markup without a declaration (the message it
// goes into is serialised as a whole). False (nothing written) when one of
// its elements cannot be made (a text that is not UTF-8).
bool createProgressBody(const Packet& packet, std::string* body);

// *body = rootXml's root holding codeName with codeValue, followed by
// conflicting_process with the packet's text when its statusCode is 19
// (exitConflictingProcessesRunning). rootXml is "<error/>" or "<exit/>".
// Logs TRACE for the conflicting processes and INFO "Message created :%s\n".
// False (nothing written) when the document or one of its elements cannot be
// made (a text that is not UTF-8), or it cannot be serialised.
bool createCodeMessage(const Packet& packet, std::string* body, const std::string& rootXml,
                       const std::string& codeName, const char* codeValue);
