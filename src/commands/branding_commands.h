// The commands about one payload's branding and dependencies in the current
// session's media database: nax_getMediaBranding and nax_getPayloadDependency.
// MethodHandlers of the command table: each takes the message of the call and
// returns a reply string made by duplicateReplyString (null only when out of
// memory). Neither changes any state.
//
// Thread: the host's calling thread only, one command at a time.
#pragma once

class MessageObject;

// The branding resource resourceType (required) of payloadid (required; both
// missing or a bad argument document: the generic error reply), as its stored
// base64 text in result > media, or, when NeedAsFile is "yes" in any case,
// decoded into a file of the session's temporary folder, named FileName or a
// new UUID when FileName is absent or empty (an existing file of that name is
// replaced), whose path comes back in result > media_file. A FileName that is
// not one plain name, a text the decoder refuses and a file that cannot be
// written (no temporary folder among them) give the generic error reply.
// "<error>Record not Found</error>" without such a row, "<error>Error in
// getting data from MDB</error>" when the query fails or no media session is
// open.
char* nax_getMediaBranding(MessageObject* msg);

// result > payloads > payload (payloadID, type, product_family, product_name,
// version) per DependencyData row of payloadid, in the order of the media
// database. "<error>Invalid Arguements</error>" without payloadid, the generic
// error reply for a bad argument document, "<error>Record not Found</error>"
// without rows, "<error>Error in getting data from MDB</error>" when the query
// fails or no media session is open.
char* nax_getPayloadDependency(MessageObject* msg);
