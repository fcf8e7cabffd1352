// The commands about the current install session's product and its payloads:
// licence texts and their languages, the payload list, a payload's stored
// description, its install state, its first dependent of a given type, and
// the media's setup manifest. MethodHandlers of the command table: each takes
// the message of the call and returns a reply string made by
// duplicateReplyString (null only when out of memory). None changes any
// state; all answer from the sessions and fields of the latest startApplet.
//
// Thread: the host's calling thread only, one command at a time.
#pragma once

class MessageObject;

// result > eula: the product's licence text in eula_language (required, not
// empty: else "<error>Invalid Arguements</error>"). No such text, or no media
// session: "<error>Error in getting data from MDB</error>".
char* nax_getEula(MessageObject* msg);

// result > eula_language_list > eula_language per language of the product's
// licence texts (an empty list when there is none); "<error>Error in getting
// data from MDB</error>" when the query fails or no media session is open.
char* nax_getEulaLanguages(MessageObject* msg);

// result > payloads > payload (payloadID, payload_name, payload_family,
// payload_version, payload_type) per payload of the product, in the order of
// the media database. All or nothing: "<error>Record not Found</error>" for a
// product without payloads, "<error>Error in getting data from MDB</error>"
// when the list or any one payload cannot be read.
char* nax_getPayloads(MessageObject* msg);

// The payload's stored "PayloadInfo" description (payloadid) as the content of
// result, re-serialised; "<error>Error in getting data from MDB</error>" when
// there is none; the generic error reply when it is not well-formed markup or
// payloadid is missing or the argument document does not parse.
char* nax_getPayloadData(MessageObject* msg);

// result > payload_status: the payload's install state on the machine
// ("%d"), 0 without a payload session or a record of the payload.
char* nax_getPayloadStatus(MessageObject* msg);

// result > payloadid: the first installed payload that depends on payloadid
// with the dependency type constraint (atoi). "<error>Record not Found</error>"
// when there is none; the generic error reply for a refused type, no payload
// session, a missing argument or an argument document that does not parse.
char* nax_getDependentsWithConstraint(MessageObject* msg);

// The media's setup.xml, re-serialised with its own root; the generic error
// reply when it cannot be loaded, and before any media path is known (an
// empty media path never reads below "/").
char* nax_getSetupManifest(MessageObject* msg);
