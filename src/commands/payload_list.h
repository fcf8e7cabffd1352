// The reply of the current product's payloads, result > payloads > payload,
// shared by nax_getPayloads and nax_getPayloadsInfo: the product's list from
// the media database, and per entry its Payloads record (payloadID,
// payload_name, payload_family, payload_version, payload_type) followed by
// whatever the caller adds.
//
// Thread: the host's calling thread only.
#pragma once

#include <string>

#include "frame/reply_document.h"
#include "databases/media_records.h"

// Adds the caller's children to one payload element after the record's five.
// entry is the product list's entry, record its Payloads row (its texts
// valid for the call only). False spoils the
// whole reply: *errorReply then holds the reply string to answer (made with
// duplicateReplyString).
using PayloadChildrenAdder = bool (*)(const std::string& entry, const PayloadRecord& record,
                                      ReplyDocument* reply, XMLElement* payload,
                                      char** errorReply);

// The whole reply string, all or nothing (log lines FATAL, component
// "NAXNative"): "<error>Record not Found</error>" after "No Payloads found %d"
// for a product without payloads; "<error>Error in getting data from
// MDB</error>" after "Error in getting ProductPayloads %d" when the list
// cannot be read, or after "Error in getting Payload  for Payload-ID :%s  %d"
// when one payload's record cannot; the generic error reply after "Error in
// generating xml" when the document cannot be built (a text XML cannot carry
// among them); an adder's own error reply. addChildren may be null.
char* productPayloadsReply(PayloadChildrenAdder addChildren);
