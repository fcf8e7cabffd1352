// Scenarios of the deployment-engine stand-in: the packets it sends, in
// order, and what it waits for between them.
//
// A scenario file holds one step per line; blank lines and lines starting
// with "#" are skipped. TEXT runs to the end of the line; in it \n, \t and
// \\ stand for a line feed, a tab and a backslash.
//   payload TEXT              progress, type 0 (a payload's id), both values 0
//   update PAYLOAD TOTAL TEXT progress, type 6, with both progress values
//   progress TYPE PAYLOAD TOTAL [TEXT]   progress of any type
//   disk TEXT                 progress, type 7 (disk prompt), then waits for
//                             the acknowledgement
//   auth-ok / auth-cancelled  progress, type 8 / 9
//   error STATUS [TEXT]       kID_Error with statusCode STATUS
//   restart                   kID_RestartRequest
//   rollback [TEXT]           kID_Rollback
//   results-start / result TEXT / results-end   operation results
//   finished CODE [STATUS]    kID_DeploymentFinished, text CODE
//   packet ID STATUS TYPE PAYLOAD TOTAL [TEXT]   any packet (bad ids too)
//   fill ID CHAR              packet ID whose 4096 text bytes are all CHAR
//   short BYTES ID [TEXT]     only the first BYTES bytes of the record
//   wait-ack [SECONDS]        waits for an acknowledgement (default 30 s)
//   wait-request ID [SECONDS] waits for a request packet with that id
//   sleep MS                  waits MS milliseconds
//   stop-reading              from here on leaves the library's requests
//                             unread (an engine busy with its end, or hung):
//                             waits and sleeps only let the time pass
//   exit [CODE]               ends at once, without a final packet
//   default                   the default scenario's steps for the payloads
//                             of the deployment document
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

#include "deploy/pipes/packet.h"

namespace engine {

struct Step {
  enum class Kind { kSend, kSendShort, kWaitAck, kWaitRequest, kSleep, kStopReading, kExit };
  Kind kind = Kind::kSend;
  Packet packet;          // kSend, kSendShort
  std::size_t bytes = 0;  // kSendShort
  long number = 0;        // kWaitAck, kWaitRequest: seconds; kSleep: ms; kExit: exit code
  PACKET_ID request = kID_Invalid;  // kWaitRequest
  int line = 0;
};

// The default scenario for these payload ids: for each payload, its id, then
// progress at a half and at the whole; one disk prompt (waiting for the
// acknowledgement) during the first payload; one operation result per
// payload; then kID_DeploymentFinished with exit code 0.
std::vector<Step> defaultScenario(const std::vector<std::string>& payloadIds);

// What the engine does with a deployment document it cannot use: kID_Error
// with statusCode -1 and the reason, then kID_DeploymentFinished with "1".
std::vector<Step> failedDocumentScenario(const std::string& reason);

// Parses a scenario; "default" lines expand to defaultScenario(payloadIds).
// False with *error ("line N: ...") on a malformed line.
bool parseScenario(std::istream& in, const std::vector<std::string>& payloadIds,
                   std::vector<Step>* steps, std::string* error);

// TEXT with its escapes resolved.
std::string unescapeText(const std::string& text);

}  // namespace engine
