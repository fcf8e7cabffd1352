// The Vosk database, Base/vosk/vosk.db: the machine-wide record of installed
// payloads, shared with the other installer programs, and its backup copy
// Base/backup/vosk.db (Base = fsGetOrvexSupportPath). Every function returns a
// layer result code (databases/db_result.h) and logs nothing.
//
// Thread: the host's calling thread only.
#pragma once

#include "databases/db_handle.h"

constexpr const char* kVoskFolderName = "vosk";
constexpr const char* kVoskFileName = "vosk.db";
constexpr const char* kVoskBackupFolderName = "backup";

// Opens Base/vosk/vosk.db, creating it (folders root only) and bringing its
// schema to version 2. 0 with *out the new handle; otherwise *out NULL and the
// open's code (1 when Base cannot be built or the path is not a file, 11 for a
// missing folder and a user that is not root, 13 for a too-new file, 4 for a
// file that is not a database, 14 when locked past the time-out). 10 for a
// NULL out.
int voskOpenSession(DBHandle** out);

// As voskOpenSession, but only when Base/vosk/vosk.db is already a regular
// file: otherwise 8 with *out untouched and nothing created.
int voskOpenSessionNoCreate(DBHandle** out);

// Refreshes Base/backup/vosk.db with a consistent copy of Base/vosk/vosk.db,
// taken with SQLite's online backup under the source's read lock into a new
// file beside the backup, which then replaces it by rename: the backup is
// always either the old one or a whole new one. 8 when vosk.db is missing
// (nothing is done); 4 when the copy fails (the old backup stays); otherwise
// the code of creating Base/backup (0, or 11 for a user that is not root when
// the folder is missing).
int voskBackupDatabase();

// Commits the handle's session; on 0 (also for a handle without a session)
// refreshes the backup, whose result is ignored. 10 for a NULL handle.
int voskCommitSession(DBHandle* handle);

// voskCommitSession, then closes and destroys the session and deletes the
// handle; the close's code is returned (10 for a NULL handle). The caller
// clears its pointer.
int voskCloseSession(DBHandle* handle);

// *state = the installState of payloadID within collectionID (0 when there is
// no row, the cell is NULL or the query fails): 0, 8 when the payload is not in
// that collection, or the query's code. 10 when any argument is NULL.
int voskGetInstallState(DBHandle* handle, const char* collectionID, const char* payloadID,
                        int* state);
