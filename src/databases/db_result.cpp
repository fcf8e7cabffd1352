/*
 * Folds SQLite's primary result codes into the layer's smaller set, so callers can branch without
 * knowing SQLite.
 */
#include "databases/db_result.h"

#include <sqlite3.h>

int mapSQLiteResult(int sqliteResult) {
  switch (sqliteResult) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return kVoskOK;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
      return kVoskErrPermission;
    case SQLITE_BUSY:
      return kVoskErrBusy;
    case SQLITE_NOMEM:
      return kVoskErrNoMemory;
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_NOTADB:
      return kVoskErrIO;
    case SQLITE_NOTFOUND:
    case SQLITE_EMPTY:
      return kVoskErrNotFound;
    case SQLITE_CONSTRAINT:
      return kVoskErrConstraint;
    default:
      // SQLITE_ERROR lands here, the code for a missing table; bringSchemaToTarget relies on that
      // to recognise an unversioned file.
      return kVoskErrDatabase;
  }
}
