// The commands that start and steer the deployment engine: nax_launchDE,
// nax_PauseDE, nax_ResumeDE and nax_quitDE. MethodHandlers of the command
// table: each takes the message of the call and returns a reply string made by
// duplicateReplyString (null only when out of memory). Log lines use the
// component "NAXNative".
//
// Thread: the host's calling thread only, one command at a time.
#pragma once

class MessageObject;

// Writes the markup of the first child of deployxml, re-serialised as UTF-8,
// atomically to tempFolder + "/deploy.xml", gives the deployment a channel of
// its own and starts its listener (startDEListenThread), and then starts
// appletDIR + "/Setup.app/Contents/MacOS/Setup" with the arguments
// "--deploymentFile=<deploy.xml path>", "--userWOXPath=<parent folder of the
// host application's folder>" and the values of deployArgs > arg, in order,
// without a shell and without waiting for it (it is reaped when it ends).
// Reply "<success/>" once the engine runs; "<error>Error occured in
// nax</error>" for every failure (bad or missing arguments, a document that
// does not parse, an appletDIR that is not an absolute path, a deployment
// still under way, no session folder, a failed write, a channel that cannot
// be opened, no listener, an engine that cannot be started); the appletDIR,
// under-way and session-folder refusals come before anything is written or
// started. A launch that fails leaves nothing running: the listener started
// for an engine that cannot be started is ended, with its channel, before
// the reply, and posts nothing.
char* nax_launchDE(MessageObject* msg);

// Send the engine kID_Pause, kID_Resume or kID_Abort over the deployment
// channel (sendMessageToDE). Always "<success/>": without a deployment under
// way (no open channel), or when the engine does not read, the request is
// lost silently; no later deployment's engine hears it. xmlData is not read.
char* nax_PauseDE(MessageObject* msg);
char* nax_ResumeDE(MessageObject* msg);
char* nax_quitDE(MessageObject* msg);
