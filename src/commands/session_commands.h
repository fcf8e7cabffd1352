// The commands that start and end an install session and answer about it:
// startApplet, endApplet, nax_openPDBSession, nax_closeMDBSession and
// nax_getInstallStatusOfTheMedia. MethodHandlers of the command table: each
// takes the message of the call and returns a reply string made by
// duplicateReplyString (null only when out of memory).
//
// Thread: the host's calling thread only, one command at a time.
#pragma once

class MessageObject;

// Records the mode ("Install", "ReInstall", "UnInstall" in any case; absent
// or any other text: Install), the media path and the media signature, opens
// the sessions (NaxApplet::openSessions), makes the session's temporary
// folder and keeps the command, source and target swapped, as the template of
// asynchronous messages. Reply: result > media_signature with the session's
// product; "<error>Invalid Arguements</error>" for a bad argument document or
// a missing media_path (Install) or media_signature (UnInstall); "<error>
// Failed to open session</error>"; "<error>Error in initializing NAX</error>"
// when no temporary folder can be made. A failure rolls nothing back.
char* startApplet(MessageObject* msg);

// Closes every database session and deletes the latest temporary folder;
// "<success/>" on every path.
char* endApplet(MessageObject* msg);

// Opens the payload-database session when it is not open: "<success/>", or
// the generic error reply when the machine's pdb.db cannot be opened.
char* nax_openPDBSession(MessageObject* msg);

// Closes the media-database session early: result > success "Closed Mdb
// Session Sucessfully", or "Mdb Session is already closed" without one; the
// generic error reply when the close reports a failure (the session is gone
// all the same).
char* nax_closeMDBSession(MessageObject* msg);

// Whether the product media_signature is installed: result > install_status
// ("YES", "NO", "ERROR"), then install_language and install_language_list
// when the payload database has them. Changes no state.
char* nax_getInstallStatusOfTheMedia(MessageObject* msg);
