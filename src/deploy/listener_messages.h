// The deployment listener's handling of one received packet: its log line,
// the user-interface message ("naxui_...") it turns into, the acknowledgement
// of a disk prompt, the gathering of operation results, and whether the
// listener goes on.
//
// Messages are not posted here but left in a HostOutbox, which the listener
// posts once it has let go of the applet (deploy/listener_thread.h), so that
// the host's callback never runs while the listener holds its lock on the
// applet.
//
// Thread: the listener thread.
// REQUIRES: the applet and the logger exist and are not destroyed meanwhile
// (the listener holds its use lock around these calls).
#pragma once

#include <vector>

#include "deploy/pipes/packet.h"
#include "frame/message_object.h"

// What one listener keeps from packet to packet.
struct DEListenerState {
  // Invalid (empty) receives so far. Counted per listener, from 0 at its
  // start: a count for the whole process would end every later deployment
  // at its first empty receive.
  int invalidPacketCount = 0;
};

// Messages made for the host, in the order they are to be posted.
struct HostOutbox {
  std::vector<MessageObject> messages;
};

// Handles one received packet: logs it, leaves its message (if any) in
// *outbox, and returns false when the listener is to end (kID_DeploymentFinished,
// a fourth invalid packet of this listener, a cancelled authorization).
bool handleDEMessage(Packet& packet, DEListenerState* state, HostOutbox* outbox);

// A kID_Progress packet by its progressType; false only for
// KID_PROGRESS_AUTHORIZATION_CANCELLED. A disk prompt is acknowledged to the
// engine before its message is left in *outbox.
bool sendProgressUpdate(Packet& packet, HostOutbox* outbox);

// naxui_errorMessage: <error><error_code>statusCode</error_code>
// [<conflicting_process>text</conflicting_process>]</error>. False (ERROR
// line, nothing left) when the body cannot be built.
bool sendErrorMessage(const Packet& packet, HostOutbox* outbox);

// naxui_exitMessage: <exit><exit_code>exitCode</exit_code>
// [<conflicting_process>text</conflicting_process>]</exit>. False (ERROR
// line, nothing left) when the body cannot be built.
bool sendExitMessage(const Packet& packet, const char* exitCode, HostOutbox* outbox);

// naxui_operationalResults: "<result>" + the applet's operationResults +
// "</result>", joined as text. True.
bool sendOperationalResults(HostOutbox* outbox);

// naxui_authenticationStatus: <result><authentication_status>status
// </authentication_status></result>. True.
bool sendAuthenticationStatus(int status, HostOutbox* outbox);

// naxui_restartRequested with the body "<success/>". True.
bool sendRestartRequested(HostOutbox* outbox);
