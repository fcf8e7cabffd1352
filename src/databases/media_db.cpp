#include "databases/media_db.h"

#include "databases/db_file_system.h"
#include "databases/db_result.h"
#include "databases/payload_schema.h"
#include "databases/vosk_db.h"

namespace {

// Media sessions are read-only; the payload lists are passed only because
// every session names a schema, and are never applied. The database on the
// media is never written by anyone while it is open, so it is opened as
// immutable: nothing its author left beside it is opened, and a database that
// would need it (a journal or WAL file that holds anything, a header that
// says WAL) is refused as unreadable. The installed
// copy is shared with other installer programs and keeps SQLite's locks.
DBSessionParams mediaParams(const std::string& folder, bool onTheMedia) {
  return {folder, kMediaFileName, kPayloadSchemaLists, false, true, 2, onTheMedia};
}

// The pointer is borrowed and may be NULL, so callers test handle->session first.
DBSession* sessionOf(DBHandle* handle) { return handle->session.get(); }

}  // namespace

int mdbOpenSession(DBHandle** out) {
  if (out == nullptr) return kVoskErrInvalidArgument;
  std::string folder;
  if (!dbOrvexFolder({kVoskFolderName}, &folder)) {
    *out = nullptr;
    return kVoskErrNotOpen;
  }
  int result = dbOpenHandle(mediaParams(folder, false), kDBKindPayload, out);
  if (result != kVoskOK) return result;
  return fsFixPermissions(folder, kMediaFileName, false);
}

int mdbOpenSessionNoCreate(DBHandle** out) {
  if (!dbOrvexFileExists({kVoskFolderName}, kMediaFileName)) return kVoskErrNotFound;
  return mdbOpenSession(out);
}

int mdbOpenSessionWithMediaDBFolderPath(DBHandle** out, const char* folder) {
  if (out == nullptr || folder == nullptr) return kVoskErrInvalidArgument;
  if (!fsPathExists(folder)) {
    *out = nullptr;
    return kVoskErrNotOpen;
  }
  return dbOpenHandle(mediaParams(folder, true), kDBKindPayload, out);
}

int mdbCommitSession(DBHandle* handle) { return dbCommitHandle(handle); }

int mdbCloseSession(DBHandle* handle) {
  if (handle == nullptr) return kVoskErrInvalidArgument;
  // The commit runs while the argument is evaluated, so it is done before dbFinishHandle closes
  // the session.
  return dbFinishHandle(handle, mdbCommitSession(handle));
}

int mdbGetPayloadData(DBHandle* handle, const char* payloadID, int domain, const char* key,
                      char** value) {
  if (handle == nullptr || payloadID == nullptr || key == nullptr || value == nullptr) {
    return kVoskErrInvalidArgument;
  }
  if (!handle->session) return kVoskErrNoSession;
  // For payload P1, domain 2 and key a'b the condition ends up as PayloadID = 'P1' AND domain = 2
  // AND key = 'a''b'.
  return sessionOf(handle)->queryValue(
      value, "SELECT value FROM PayloadData WHERE PayloadID = '%q' AND domain = %d AND key = '%q'",
      payloadID, domain, key);
}

int mdbGetBrandingData(DBHandle* handle, const char* productID, const char* resourceType,
                       char** data) {
  if (handle == nullptr || productID == nullptr || resourceType == nullptr || data == nullptr) {
    return kVoskErrInvalidArgument;
  }
  if (!handle->session) return kVoskErrNoSession;
  // Only the first row is read, and without an ORDER BY SQLite decides which that is when several
  // match.
  return sessionOf(handle)->queryValue(
      data, "SELECT resource_data FROM Branding WHERE ProductID = '%q' AND resource_type= '%q' ",
      productID, resourceType);
}

int mdbGetEulaData(DBHandle* handle, const char* productID, const char* langCode, char** eula) {
  if (handle == nullptr || productID == nullptr || langCode == nullptr || eula == nullptr) {
    return kVoskErrInvalidArgument;
  }
  if (!handle->session) return kVoskErrNoSession;
  // The values follow the order in the SQL, language before product, not the parameter order.
  // Swapping them would still compile but would search the wrong columns.
  return sessionOf(handle)->queryValue(
      eula, "SELECT eula FROM EULA_Files WHERE langCode = '%q' AND productID = '%q'", langCode,
      productID);
}

int mdbGetProductPayloads(DBHandle* handle, const char* productID, char*** list) {
  if (handle == nullptr || productID == nullptr || list == nullptr) {
    return kVoskErrInvalidArgument;
  }
  if (!handle->session) return kVoskErrNoSession;
  // There is no DISTINCT here, so a payload listed twice for the product appears twice.
  return sessionOf(handle)->queryList(
      list, "SELECT PayloadID FROM SuitePayloads WHERE ProductID = '%q'", productID);
}

int mdbGetProductIDList(DBHandle* handle, char*** list) {
  if (handle == nullptr || list == nullptr) return kVoskErrInvalidArgument;
  if (!handle->session) return kVoskErrNoSession;
  return sessionOf(handle)->queryList(list, "SELECT DISTINCT ProductID FROM Suites");
}

int mdbGetEulaLanguageList(DBHandle* handle, const char* productID, char*** list) {
  if (handle == nullptr || productID == nullptr || list == nullptr) {
    return kVoskErrInvalidArgument;
  }
  if (!handle->session) return kVoskErrNoSession;
  return sessionOf(handle)->queryList(
      list, "SELECT DISTINCT langCode FROM EULA_Files WHERE productID='%q'", productID);
}

int mdbGetDependencyPayloadListOfType(DBHandle* handle, const char* payloadID, const char* type,
                                      char*** list) {
  if (handle == nullptr || payloadID == nullptr || type == nullptr || list == nullptr) {
    return kVoskErrInvalidArgument;
  }
  if (!handle->session) return kVoskErrNoSession;
  // The payloadID argument selects the rows, while the list returned comes from the other column,
  // PayloadIDb. The type is passed first, as the SQL names it first.
  return sessionOf(handle)->queryList(
      list,
      "SELECT DISTINCT PayloadIDb FROM DependencyData WHERE type == '%q' and PayloadID = '%q' ",
      type, payloadID);
}
