/*
 * Opens the QMR database and its cache database and reads single values from domain_data. Opening
 * QMR also opens the cache and closes it again, so the caller gets one handle although two files
 * are involved. Every close here is the Vosk close, which commits and then, if that worked,
 * refreshes the backup of vosk.db.
 */
#include "databases/qmr_db.h"

#include "databases/db_result.h"
#include "databases/qmr_schema.h"
#include "databases/vosk_db.h"

int qmrOpenCacheSession(DBHandle** out) {
  if (out == nullptr) return kVoskErrInvalidArgument;
  std::string folder;
  if (!dbOrvexFolder({kQmrFolderName, kQmrCacheFolderName}, &folder)) {
    *out = nullptr;
    return kVoskErrNotOpen;
  }
  return dbOpenHandle({folder, kQmrCacheFileName, kCacheSchemaLists, true, false, 0}, kDBKindCache,
                      out);
}

int qmrOpenSession(DBHandle** out) {
  if (out == nullptr) return kVoskErrInvalidArgument;
  std::string folder;
  std::string cacheFolder;
  if (!dbOrvexFolder({kQmrFolderName}, &folder) ||
      !dbOrvexFolder({kQmrFolderName, kQmrCacheFolderName}, &cacheFolder)) {
    *out = nullptr;
    return kVoskErrNotOpen;
  }
  int result =
      dbOpenHandle({folder, kQmrFileName, kQmrSchemaLists, false, false, 0}, kDBKindQMR, out);
  if (result != kVoskOK) return result;
  DBHandle* cache = nullptr;
  result = qmrOpenCacheSession(&cache);
  if (result != kVoskOK) return result;
  return voskCloseSession(cache);
}

int qmrOpenSessionNoCreate(DBHandle** out) {
  // Only qmr.db has to exist; the open that follows may still create the cache database.
  if (!dbOrvexFileExists({kQmrFolderName}, kQmrFileName)) return kVoskErrNotFound;
  return qmrOpenSession(out);
}

int qmrCloseSession(DBHandle* handle) { return voskCloseSession(handle); }

int qmrGetDomainData(DBHandle* handle, int domain, const char* subdomain, const char* key,
                     char** value) {
  if (handle == nullptr || subdomain == nullptr || key == nullptr || value == nullptr) {
    return kVoskErrInvalidArgument;
  }
  if (!handle->session) return kVoskErrNoSession;
  // The domain column is TEXT, so SQLite compares the number as text: 5 finds a row stored under
  // '5' but not one under '05'. Both schemas have this table.
  return handle->session->queryValue(
      value, "SELECT value FROM domain_data WHERE domain = %d AND subdomain = '%q' AND key = '%q'",
      domain, subdomain, key);
}
