// nax_getPayloadsInfo: everything the user interface shows about the current
// product's payloads, in one reply. A MethodHandler of the command table.
//
// Thread: the host's calling thread only, one command at a time.
#pragma once

class MessageObject;

// result > payloads > payload per payload of the product, in the order of the
// media database, each holding payloadID, payload_name, payload_family,
// payload_version, payload_type; install_language and install_language_list
// when the payload database has them; payload_status; ProductIcon,
// ProductIcon16, ProductIcon24 with the paths of new files in the temporary
// folder holding the decoded icons that exist (none without a temporary
// folder); dependencyInfo > payloads with the dependency rows that are
// neither "upgrade" nor "conflict", when the payload has rows;
// upgradedPayloadID, the first installed payload that upgrades it;
// upgradesTo and conflictsWith, its first "upgrade" and "conflict" targets
// installed at state 2. Reads no argument and changes no state; every call
// writes new icon files, which stay until endApplet.
// All or nothing, as nax_getPayloads, and also "<error>Error in getting data
// from MDB</error>" when an install state cannot be read.
char* nax_getPayloadsInfo(MessageObject* msg);
