// The payload database, Base/vosk/pdb.db: the payloads installed on the
// machine, their dependencies, payload data and user actions, shared with the
// other installer programs. Every function returns a layer result code
// (databases/db_result.h) and logs nothing; texts and lists belong to the
// session until pdbCloseSession.
//
// Thread: the host's calling thread only.
#pragma once

#include "databases/db_handle.h"

constexpr const char* kPayloadFileName = "pdb.db";

// Opens Base/vosk/pdb.db, creating it (folders root only) at schema version 1.
// 0 with *out the new handle; otherwise *out NULL and the open's code (1 when
// Base cannot be built, 13 for a too-new file, ...). 10 for a NULL out.
int pdbOpenSession(DBHandle** out);

// As pdbOpenSession, but only when Base/vosk/pdb.db is already a regular file
// (an empty one is given the schema): otherwise 8, *out untouched.
int pdbOpenSessionNoCreate(DBHandle** out);

// Exactly voskCommitSession and voskCloseSession (they refresh the Vosk
// backup, not a copy of pdb.db).
int pdbCommitSession(DBHandle* handle);
int pdbCloseSession(DBHandle* handle);

// *value = payload_data.value of payloadID in domain under key (NULL for a
// NULL cell): 0, or 8 without a row. 10 when handle, payloadID, key or value
// is NULL.
int pdbGetPayloadData(DBHandle* handle, const char* payloadID, int domain, const char* key,
                      char** value);

// *state = payloads.installState of payloadID (0 without a value): 0, or 8
// when the payload has no row. 10 for a NULL argument.
int pdbGetInstallState(DBHandle* handle, const char* payloadID, int* state);

// *list = product_id, actor and time_action of every user_actions row of
// productID, row after row (a NULL actor is a NULL entry): 0, or 8 when the
// product has none. 10 for a NULL argument.
int pdbGetUserActions(DBHandle* handle, const char* productID, char*** list);

// *list = the payloads that depend on payloadIDb with that dependency type: 0,
// or 8 when there is none. 10 for a NULL argument, and for type 2 (Requires)
// or a type outside 0 to 7, without a query.
int pdbGetReverseDependencyList(DBHandle* handle, const char* payloadIDb, int type, char*** list);
