// The media database, Media_db.db: the products, payloads, licence texts,
// branding and dependencies of one install media, made by the media's
// authoring tools and only read here. It is opened in a folder of the media or
// as the installed copy Base/vosk/Media_db.db. Every function returns a layer
// result code (databases/db_result.h) and logs nothing; texts, lists, records
// and arrays belong to the session until mdbCloseSession, but for a
// PayloadRow's, which are the row's own.
//
// The sessions are read-only: no schema is checked or applied, and a missing
// Media_db.db is never created (the open answers 8 and leaves nothing behind).
//
// Thread: the host's calling thread only.
#pragma once

#include "databases/db_handle.h"
#include "databases/media_records.h"

constexpr const char* kMediaFileName = "Media_db.db";

// Opens the installed copy Base/vosk/Media_db.db and then fixes the owner and
// modes of Base/vosk and the file (fsFixPermissions, not wide). 0 with *out
// the handle; otherwise *out NULL and the code: 1 when Base cannot be built, 8
// when the file is missing, 4 for a file that is not a database, 14 when it
// stays locked. 10 for a NULL out.
int mdbOpenSession(DBHandle** out);

// Opens folder/Media_db.db as read-only media that nobody changes while it is
// open (immutable): it is only read, and no journal, WAL file or lock beside
// it is opened; no permissions are changed. 0 with *out the handle;
// otherwise *out NULL and: 10 for a NULL out or folder, 1 when nothing exists
// at folder, 4 when folder is not a folder, 8 when the folder holds no
// Media_db.db, 4 for a file that is not a database or is not whole by itself
// (a journal or WAL file beside it that is neither missing nor empty, or a
// header that says WAL).
int mdbOpenSessionWithMediaDBFolderPath(DBHandle** out, const char* folder);

// As mdbOpenSession, but 8 with *out untouched when the installed copy is not
// a regular file.
int mdbOpenSessionNoCreate(DBHandle** out);

// Commits the open transaction, if any (none ever is); no backup. 10 for a
// NULL handle, 0 for a handle without a session.
int mdbCommitSession(DBHandle* handle);

// Commits, closes and destroys the session (freeing everything it handed out)
// and deletes the handle; the close's code. 10 for a NULL handle. The caller
// clears its pointer.
int mdbCloseSession(DBHandle* handle);

// Value queries: 0 with *out the session-owned text (NULL for a NULL cell), 8
// without a row (*out NULL), 12 when the table or a column is missing. 10 when
// any pointer argument is NULL.
int mdbGetPayloadData(DBHandle* handle, const char* payloadID, int domain, const char* key,
                      char** value);
int mdbGetBrandingData(DBHandle* handle, const char* productID, const char* resourceType,
                       char** data);
int mdbGetEulaData(DBHandle* handle, const char* productID, const char* langCode, char** eula);

// List queries: 0 with *list a session-owned DBStringList, 8 without a row
// (*list the static empty list), other codes as the session gives them. 10
// when any pointer argument is NULL.
int mdbGetProductPayloads(DBHandle* handle, const char* productID, char*** list);
int mdbGetProductIDList(DBHandle* handle, char*** list);
int mdbGetEulaLanguageList(DBHandle* handle, const char* productID, char*** list);
// type is compared as text ("upgrade", "conflict").
int mdbGetDependencyPayloadListOfType(DBHandle* handle, const char* payloadID, const char* type,
                                      char*** list);

// *record = the Payloads row of payloadID (the first, when there are more): 0.
// 10 for a NULL argument; 9 for a handle without a session; 8 for a session
// that is not open or no row; 12 when Payloads does not give the five columns;
// 3 out of memory (the record's fields are then not to be used). On every
// failure but 3 the record is untouched.
int mdbGetPayload(DBHandle* handle, const char* payloadID, PayloadRecord* record);

// One Payloads row read for the caller alone: its texts belong to the row, not
// to the session, and live until the row is read again or destroyed. For a
// caller that hands every field on at once (a listing of many payloads), so
// that the session does not keep a copy of each until it closes.
class PayloadRow {
 public:
  PayloadRow() = default;
  ~PayloadRow();
  PayloadRow(const PayloadRow&) = delete;
  PayloadRow& operator=(const PayloadRow&) = delete;

  // Reads the row mdbGetPayload would copy, with the same codes. On any
  // failure the record is all NULL.
  int read(DBHandle* handle, const char* payloadID);
  // The fields of the last successful read; every field NULL otherwise or for
  // a SQL NULL cell.
  const PayloadRecord& record() const { return record_; }

 private:
  void release();

  char** cells_ = nullptr;
  PayloadRecord record_;
};

// *records = a session-owned array of one DependencyRecord per DependencyData
// row of payloadID plus a final all-NULL record: 0. Failures as mdbGetPayload
// (six columns); *records is then left as it was.
int mdbGetDependencyDataEx(DBHandle* handle, const char* payloadID, DependencyRecord** records);
