// The bodies of the listener's user-interface messages that are built as
// documents of their own: the progress body and the error / exit bodies; and
// the form in which a packet's text goes into any body.
//
// Thread: any thread; each call builds its own documents.
#pragma once

#include <string>

#include "deploy/pipes/packet.h"

// value in fixed notation with six decimals, written out whole whatever its
// size, as "%lf" writes it in the "C" locale whatever locale the host set
// (0.5 gives "0.500000", 1e300 all 301 digits, infinity "inf").
std::string formatProgressValue(double value);

// The packet's text as it goes into a message body: whatever bytes the
// engine sent, a text XML can carry, each byte that is not UTF-8 and each
// character XML cannot carry replaced by U+FFFD (platform::toXmlText), so
// that no message loses its body or its codes to its text. Log lines keep
// the text as it came.
std::string packetBodyText(const Packet& packet);

// *body = <progress><payloadid>text</payloadid><payload_progress>..
// </payload_progress><total_progress>..</total_progress></progress> for a
// progress packet (the text as packetBodyText gives it), as compact markup
// without a declaration (the message it goes into is serialised as a whole).
// False (nothing written) when one of its elements cannot be made.
bool createProgressBody(const Packet& packet, std::string* body);

// *body = rootXml's root holding codeName with codeValue, followed by
// conflicting_process with the packet's text when its statusCode is 19
// (exitConflictingProcessesRunning); both texts with what XML cannot carry
// replaced as packetBodyText does. rootXml is "<error/>" or "<exit/>".
// Logs TRACE for the conflicting processes (the text as it came) and INFO
// "Message created :%s\n". False (nothing written) when the document cannot
// be made or serialised.
bool createCodeMessage(const Packet& packet, std::string* body, const std::string& rootXml,
                       const std::string& codeName, const char* codeValue);
