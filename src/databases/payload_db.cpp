/*
 * Opens and closes sessions on pdb.db and answers lookups in it. A caller opens a handle, passes
 * it to the lookups and closes it last. The lookups check their arguments, then the handle's
 * session, and only then hand a query to that session. Commit and close are the shared Vosk ones.
 */
#include "databases/payload_db.h"

#include "databases/db_result.h"
#include "databases/db_values.h"
#include "databases/payload_schema.h"
#include "databases/vosk_db.h"

namespace {

// Dependency types that a reverse lookup may ask for: 0 to 7 without 2
// (Requires).
bool isReverseDependencyType(int type) { return type >= 0 && type <= 7 && type != 2; }

}  // namespace

int pdbOpenSession(DBHandle** out) {
  if (out == nullptr) return kVoskErrInvalidArgument;
  std::string folder;
  if (!dbOrvexFolder({kVoskFolderName}, &folder)) {
    *out = nullptr;
    return kVoskErrNotOpen;
  }
  return dbOpenHandle({folder, kPayloadFileName, kPayloadSchemaLists, false, false, 1},
                      kDBKindPayload, out);
}

int pdbOpenSessionNoCreate(DBHandle** out) {
  // This test runs before out is looked at, so a missing file gives 8 even for a NULL out.
  if (!dbOrvexFileExists({kVoskFolderName}, kPayloadFileName)) return kVoskErrNotFound;
  return pdbOpenSession(out);
}

int pdbCommitSession(DBHandle* handle) { return voskCommitSession(handle); }

// Closing commits first, so it keeps pending writes and is no way to discard them.
int pdbCloseSession(DBHandle* handle) { return voskCloseSession(handle); }

int pdbGetPayloadData(DBHandle* handle, const char* payloadID, int domain, const char* key,
                      char** value) {
  if (handle == nullptr || payloadID == nullptr || key == nullptr || value == nullptr) {
    return kVoskErrInvalidArgument;
  }
  if (!handle->session) return kVoskErrNoSession;
  // '%q' doubles a single quote inside the text: the key it's is sent as 'it''s' and stays one
  // literal.
  return handle->session->queryValue(
      value, "SELECT value FROM payload_data WHERE payloadID = '%q' AND domain = %d AND key = '%q'",
      payloadID, domain, key);
}

int pdbGetInstallState(DBHandle* handle, const char* payloadID, int* state) {
  if (handle == nullptr || payloadID == nullptr || state == nullptr) {
    return kVoskErrInvalidArgument;
  }
  *state = 0;
  if (!handle->session) return kVoskErrNoSession;
  char* value = nullptr;
  int result = handle->session->queryValue(
      &value, "SELECT installState FROM payloads WHERE payloadID = '%q'", payloadID);
  // A stored 0 and a missing row both leave *state at 0; the return code, 0 or 8, tells them
  // apart.
  if (result == kVoskOK) *state = dbLeadingInteger(value);
  return result;
}

int pdbGetUserActions(DBHandle* handle, const char* productID, char*** list) {
  if (handle == nullptr || productID == nullptr || list == nullptr) {
    return kVoskErrInvalidArgument;
  }
  if (!handle->session) return kVoskErrNoSession;
  // The star makes the entries follow the table's column order. Two actions give six entries, and
  // the second action starts at index 3.
  return handle->session->queryList(list, "SELECT * FROM user_actions WHERE product_id = '%q' ",
                                    productID);
}

int pdbGetReverseDependencyList(DBHandle* handle, const char* payloadIDb, int type, char*** list) {
  if (handle == nullptr || payloadIDb == nullptr || list == nullptr ||
      !isReverseDependencyType(type)) {
    // The type is tested ahead of the session, so 2, 8 or -1 gives 10 even on a handle without
    // one.
    return kVoskErrInvalidArgument;
  }
  if (!handle->session) return kVoskErrNoSession;
  return handle->session->queryList(
      list, "SELECT payloadID FROM dependencies WHERE payloadIDb = '%q' AND type = %d", payloadIDb,
      type);
}
