// The install-path commands: the default install folder of the session's
// product, the folder of an installed payload, a payload's RLM configuration
// path as the payload database or the QMR database records it, and a folder
// the user picks in the modal install-folder chooser. MethodHandlers of the
// command table: each takes the message of the call and returns a reply
// string made by duplicateReplyString (null only when out of memory).
//
// Every successful reply holds install_path and is_system_path ("true" when
// the path lies on the volume of ROOT/Applications, and also when its volume
// cannot be found), and all but the default-path one volumename (empty, with
// WARN "Error in GetVolumeNameOfPath", when it cannot be read). A stored path
// that is not text XML can carry cannot go into a reply: ERROR "Error in
// generating xml" and the generic error reply. No command answers "Record not
// Found"; none changes the install session (only NaxApplet::systemVolumePath
// is filled, once).
//
// Thread: the host's calling thread only, one command at a time.
#pragma once

class MessageObject;

// Install mode: the local Applications folder (made when missing). ReInstall
// and UnInstall: the product's stored INSTALLDIR (FATAL without a payload
// session, DEBUG when the lookup fails; the generic error reply). Reply:
// install_path, is_system_path. The message is not read.
char* nax_getDefaultInstallPath(MessageObject* msg);

// payloadid (required, not empty: else "<error>Invalid Arguements</error>"):
// its stored RLMConfigPath in the payload database (the generic error reply
// without a payload session or when the lookup fails).
char* nax_getRLMConfigPathofPayloadFromPDB(MessageObject* msg);

// payloadid (as above): domain_data of the QMR database, domain 1, subdomain
// payloadid, key RLMConfigPath, read through a QMR session of the command's
// own, which is closed on every path. Needs no install session. The generic
// error reply without qmr.db, when it cannot be opened, or without the row.
char* nax_getRLMConfigPathOfPayloadFromQMR(MessageObject* msg);

// payloadid (required; an empty one is looked up too): its stored INSTALLDIR
// (the generic error reply without a payload session or when the lookup
// fails).
char* nax_getInstalledPathOfPayload(MessageObject* msg);

// installpath (required, may be empty: else "<error>Invalid Arguements</
// error>"): runs the chooser from it and answers install_path (the folder
// picked, or installpath after Cancel) and browseErrorCode; only with the
// code "0" also is_system_path and volumename. Logs INFO "nax_getInstallPath
// retValue %s" with the reply. Blocks until the user closes the chooser.
char* nax_getInstallPath(MessageObject* msg);
