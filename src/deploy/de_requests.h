// Requests from the applet to the deployment engine: one packet each, with
// the fixed text of its id, over the channel's write end.
#pragma once

#include "deploy/pipes/packet.h"

// The fixed text sent with id, ending in a line feed ("Request to pause to
// Deployment Engine\n" for kID_Pause; "default message to Deployment
// Engine\n" for an id without a text of its own).
const char* deploymentRequestText(PACKET_ID id);

// Sends an all-zero packet with mid id and msgBuffer the id's fixed text.
// True always: a closed channel or an engine that does not read loses the
// packet without a report.
// Thread: any thread (the host's for pause, resume and abort; the listener
// for acknowledgements); writes of two threads never interleave.
bool sendMessageToDE(PACKET_ID id);
