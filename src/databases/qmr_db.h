// The QMR database, Base/Orvex QMR/qmr.db, and its cache database, Base/Orvex
// QMR/cache/cache.db (in a folder every user may write). Every function returns
// a layer result code (databases/db_result.h) and logs nothing; a value read
// belongs to the session until qmrCloseSession.
//
// Thread: the host's calling thread only.
#pragma once

#include "databases/db_handle.h"

constexpr const char* kQmrFolderName = "Orvex QMR";
constexpr const char* kQmrFileName = "qmr.db";
constexpr const char* kQmrCacheFolderName = "cache";
constexpr const char* kQmrCacheFileName = "cache.db";

// Opens Base/Orvex QMR/cache/cache.db, creating it (folders root only); every
// successful open gives the cache folder mode 01777 and the file 0666. A
// cache.db that is a symbolic link is refused (11). 0 with *out the handle;
// otherwise *out NULL and the code. 10 for a NULL out.
int qmrOpenCacheSession(DBHandle** out);

// Opens Base/Orvex QMR/qmr.db, creating it as needed, then checks that the
// cache database opens (and closes it again with voskCloseSession). 0: both
// opened, *out the QMR handle. A failed QMR open: its code with *out NULL. A
// failed cache open or close: that code, with *out still the open QMR handle,
// which the caller must close with qmrCloseSession. 10 for a NULL out; 1 when
// a base path cannot be built.
int qmrOpenSession(DBHandle** out);

// As qmrOpenSession, but only when qmr.db is already a regular file:
// otherwise 8 with *out untouched.
int qmrOpenSessionNoCreate(DBHandle** out);

// Exactly voskCloseSession.
int qmrCloseSession(DBHandle* handle);

// *value = domain_data.value for domain, subdomain and key (compared exactly;
// NULL for a NULL cell): 0, or 8 without a row. 10 when handle, subdomain, key
// or value is NULL.
int qmrGetDomainData(DBHandle* handle, int domain, const char* subdomain, const char* key,
                     char** value);
