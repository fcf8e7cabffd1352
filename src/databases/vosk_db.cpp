/*
 * Opens the Vosk database, reads install states from it, and supplies the commit and close that
 * the payload and QMR handles use as well. Close goes through commit, and a successful commit
 * refreshes the backup.
 */
#include "databases/vosk_db.h"

#include "databases/db_result.h"
#include "databases/db_values.h"
#include "databases/vosk_schema.h"

int voskOpenSession(DBHandle** out) {
  if (out == nullptr) return kVoskErrInvalidArgument;
  std::string folder;
  if (!dbOrvexFolder({kVoskFolderName}, &folder)) {
    *out = nullptr;
    return kVoskErrNotOpen;
  }
  return dbOpenHandle({folder, kVoskFileName, kVoskSchemaLists, false, false, 0}, kDBKindVosk, out);
}

int voskOpenSessionNoCreate(DBHandle** out) {
  if (!dbOrvexFileExists({kVoskFolderName}, kVoskFileName)) return kVoskErrNotFound;
  return voskOpenSession(out);
}

int voskCommitSession(DBHandle* handle) {
  int result = dbCommitHandle(handle);
  // The backup reads vosk.db through its own connection, so it must follow the commit to include
  // the new rows.
  if (handle != nullptr && result == kVoskOK) voskBackupDatabase();
  return result;
}

int voskCloseSession(DBHandle* handle) {
  if (handle == nullptr) return kVoskErrInvalidArgument;
  // The argument is evaluated before the call, so commit and backup are over when dbFinishHandle
  // receives the handle.
  return dbFinishHandle(handle, voskCommitSession(handle));
}

int voskGetInstallState(DBHandle* handle, const char* collectionID, const char* payloadID,
                        int* state) {
  if (handle == nullptr || collectionID == nullptr || payloadID == nullptr || state == nullptr) {
    return kVoskErrInvalidArgument;
  }
  *state = 0;
  if (!handle->session) return kVoskErrNoSession;
  char* value = nullptr;
  int result = handle->session->queryValue(
      &value,
      "SELECT installState FROM mell_collection_payload WHERE collectionID = '%q' AND "
      "payloadID = '%q'",
      collectionID, payloadID);
  if (result == kVoskOK) *state = dbLeadingInteger(value);
  return result;
}
