// DBHandle: what a caller keeps for one open installer database, and the open
// and close steps that every database module shares.
//
// Thread: the host's calling thread only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "databases/db_schema.h"
#include "databases/db_session.h"

// Which database a handle is for (no operation reads it).
constexpr std::uint32_t kDBKindVosk = 0;
constexpr std::uint32_t kDBKindQMR = 1;
constexpr std::uint32_t kDBKindCache = 2;
constexpr std::uint32_t kDBKindPayload = 4;  // the payload and the media databases

// Made by a module's open function, deleted by its close function; deleting
// the handle destroys its session and everything the session handed out.
struct DBHandle {
  std::unique_ptr<DBSession> session;
  std::uint32_t kind = 0;

  DBHandle() = default;
  DBHandle(const DBHandle&) = delete;
  DBHandle& operator=(const DBHandle&) = delete;
};

// Where a database lies and how its session is made.
struct DBSessionParams {
  std::string folder;
  const char* fileName;
  SchemaLists schemaLists;
  bool wide;
  bool readOnly;
  std::uint32_t schemaMode;
  // A read-only database on read-only media (DBSession's immutable).
  bool immutable = false;
};

// The folder Base/<relative> (Base from fsGetOrvexSupportPath), relative given
// as path pieces; false when the base or a join fails.
bool dbOrvexFolder(std::initializer_list<const char*> relative, std::string* out);

// True when Base/<relative>/fileName is there as a regular file: the test the
// no-create opens make before opening, so that they never make a database.
bool dbOrvexFileExists(std::initializer_list<const char*> relative, const char* fileName);

// Makes a handle of that kind holding a session opened on params. On 0, *out is
// the new handle. Otherwise the session and handle are gone, *out is NULL and
// the session's failure code is returned (3 when out of memory).
// REQUIRES: out is not NULL.
int dbOpenHandle(const DBSessionParams& params, std::uint32_t kind, DBHandle** out);

// Commits the handle's session: 10 for a NULL handle, 0 for a handle without a
// session, else DBSession::commit's code.
int dbCommitHandle(DBHandle* handle);

// Closes the handle's session, destroys the session with its results, deletes
// the handle and returns: runningResult (the commit's code) when it reports a
// failure, since a commit that failed lost the session's writes and must not
// read as success; else the close's code (0 without a session). REQUIRES:
// handle is not NULL; the caller clears its pointer afterwards.
int dbFinishHandle(DBHandle* handle, int runningResult);
