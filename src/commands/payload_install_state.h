// A payload's install state as the machine's payload database records it,
// decided one way for nax_getPayloadStatus and nax_getPayloadsInfo.
//
// Thread: the host's calling thread only.
#pragma once

#include <string>

// *state = the payload's install state: 0 without a payload-database session,
// and 0 after DEBUG "kVoskErrNotFound in getting pdbGetInstallState %d" when
// the database has no row of it; true. False after WARN "Error in getting
// pdbGetInstallState %d" (component "NAXNative") when the lookup fails; the
// caller then answers "<error>Error in getting data from MDB</error>".
bool readPayloadInstallState(const std::string& payloadID, int* state);
