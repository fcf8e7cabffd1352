// One DependencyData row of the media database as a reply element, the same
// in nax_getPayloadDependency and in nax_getPayloadsInfo's dependencyInfo.
//
// Thread: the host's calling thread only.
#pragma once

#include "frame/reply_document.h"
#include "databases/media_records.h"

// Appends to payloads a payload element holding, in this order, payloadID
// (the row's PayloadIDb), type, product_family, product_name and version; a
// field without a value gives an empty element. False when the element cannot
// be made (nothing is appended); a field that cannot be added makes the
// reply's text() fail.
bool addDependencyRow(ReplyDocument* reply, const DependencyRecord& row, XMLElement* payloads);
