// Result codes of the installer-database layer, and the one mapping from
// SQLite's primary result codes to them. Every database function returns one
// of these; the layer itself never logs.
#pragma once

// 0 is success; 2 and 7 are never produced.
constexpr int kVoskOK = 0;
// The path is not a regular file, a schema step failed (and was rolled back),
// a write statement was prepared on a closed session, a base path cannot be
// built, or the media folder does not exist.
constexpr int kVoskErrNotOpen = 1;
constexpr int kVoskErrNoMemory = 3;
// I/O error, a corrupt file or one that is not a database, a full disk; a
// folder that cannot be created or a path that must be a folder and is not;
// a failed Vosk backup.
constexpr int kVoskErrIO = 4;
// The schema lists hold no list for a requested step.
constexpr int kVoskErrNoSchemaStep = 5;
constexpr int kVoskErrConstraint = 6;
// No row; a database file that a no-create open did not find; a SELECT on a
// session that is not open.
constexpr int kVoskErrNotFound = 8;
// The handle holds no session.
constexpr int kVoskErrNoSession = 9;
// A NULL handle, text or out-pointer; an over-long path; a refused argument.
constexpr int kVoskErrInvalidArgument = 10;
// Permission: read-only file or folder, a file that cannot be opened, a
// folder creation by a user that is not root.
constexpr int kVoskErrPermission = 11;
// Any other SQLite failure (a missing table among them).
constexpr int kVoskErrDatabase = 12;
// The file's schema_compatibility_version is above the version built for.
constexpr int kVoskErrSchemaTooNew = 13;
// The file stayed locked by another connection for the whole busy time-out.
constexpr int kVoskErrBusy = 14;

// The layer code for an SQLite primary result code: OK, ROW and DONE give 0;
// PERM, READONLY, CANTOPEN, AUTH 11; BUSY 14; NOMEM 3; IOERR, CORRUPT, FULL,
// NOTADB 4; NOTFOUND, EMPTY 8; CONSTRAINT 6; every other value 12 (so an
// extended code, above 101, is 12: extended codes stay off on every
// connection).
int mapSQLiteResult(int sqliteResult);
