// DBSession: one SQLite connection on one installer-database file. It opens the
// file (creating it and its folders where allowed), brings its schema to the
// version the program builds for, runs formatted SQL, hands back copies of
// result texts that live as long as the session, commits and closes. Every
// operation returns a layer result code (databases/db_result.h); nothing is
// logged and nothing is thrown.
//
// Formats are printf-style and expanded by SQLite (sqlite3_vmprintf): a value
// that comes from outside goes in only as '%q' inside single quotes (SQLite
// doubles its quotes, so it is always one literal) or as %d.
//
// Thread: the host's calling thread only; the session has no lock of its own.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "databases/db_schema.h"

// SQLite's own types, known here by name only: nothing outside the database
// layer sees <sqlite3.h>.
struct sqlite3;
struct sqlite3_stmt;

// The result of a list query: a NULL-terminated array of session-owned texts,
// every column of every row, row after row; a SQL NULL cell is a NULL entry.
using DBStringList = char**;

class DBSession {
 public:
  static constexpr std::uint32_t kStateOpen = 0;
  static constexpr std::uint32_t kStateNotOpen = 1;
  // How long a call waits for a file locked by another connection.
  static constexpr int kBusyTimeoutMs = 2000;

  // Opens folder/fileName at once; state() tells the outcome: 0 open, any other
  // value the open's failure code, after which the creator destroys the
  // session. readOnly: no schema check or step, no permission fix, and only an
  // existing regular file is opened (a missing one gives kVoskErrNotFound and
  // nothing is created). Otherwise a missing file is created (folders root
  // only), its schema brought to version 1 (schemaMode 1 or 2) or 2 (any other
  // value), and on success fsFixPermissions(folder, fileName, wide) runs. wide
  // also refuses a database path whose last component is a symbolic link (the
  // folders above it may be links) and any use of WAL (the wide folder is
  // writable by every user). immutable (with readOnly): the file lies on
  // read-only media and nobody changes it while it is open; the connection
  // only reads it and never opens a journal, WAL file or lock beside it. Such
  // a file must be whole by itself: a journal or WAL file beside it that is
  // anything but missing or empty, or a header that says WAL, fails the open
  // with kVoskErrIO, as a file that is no database does. Every file goes
  // through the guarded layer of db_vfs.h.
  DBSession(const std::string& folder, const std::string& fileName, SchemaLists schemaLists,
            bool wide, bool readOnly, std::uint32_t schemaMode, bool immutable = false);
  // Closes the connection (a transaction still open is rolled back) and frees
  // every text, list and record the session handed out.
  ~DBSession();
  DBSession(const DBSession&) = delete;
  DBSession& operator=(const DBSession&) = delete;

  std::uint32_t state() const { return state_; }
  // The connection; NULL whenever the session is not open. For the get-table
  // queries, which run on it directly.
  sqlite3* db() const { return db_; }

  // Runs one statement to its end, ignoring rows. 0, or the failure's code.
  int exec(const char* format, ...);
  // *value = a session-owned copy of column 0 of the first row: 0 (with NULL
  // for a SQL NULL cell); 8 without a row (*value NULL); when the statement
  // cannot be compiled, its code with *value the static empty text "". 10 for a
  // NULL value.
  int queryValue(char** value, const char* format, ...);
  // *list = every column of every row as a session-owned DBStringList: 0; 8
  // without a row (*list the static empty list); 3 when out of memory (*list
  // NULL); other failures leave the static empty list. 10 for a NULL list.
  // The static empty list and text must never be written or freed.
  int queryList(char*** list, const char* format, ...);
  // Commits the open transaction; 0 when none is open or the session is not
  // open.
  int commit();
  // Closes the connection: state() becomes 1 and db() NULL whatever
  // sqlite3_close answers; its mapped code is returned. 0 when not open.
  int closeDatabase();

  // A malloc block owned by the session until it is destroyed; NULL when out
  // of memory.
  void* allocOwned(std::size_t size);
  // A session-owned copy of text (NUL-terminated); NULL when out of memory.
  // REQUIRES: text is not NULL.
  char* copyOwned(const char* text);

  // Runs schema step `step` (list step-1) inside one transaction. 1 when not
  // open or when a statement fails (the step is rolled back); 10 for a step
  // below 1; 5 when the lists hold no such step; else the COMMIT's code (a
  // failed COMMIT is rolled back too, so no lock is left held).
  int applySchemaStep(int step);
  // Creates folder with its missing parents (fsMakeDirectory, root only): 0
  // when it is a folder afterwards; 4 when something else is in the way; 11
  // for a user that is not root; the creation's code otherwise.
  int makeFolderPath(const std::string& folder);

  // The static empty text and list that failed queries hand back.
  static char* emptyText();
  static DBStringList emptyList();

 private:
  int open();
  int bringSchemaToTarget();
  int prepare(sqlite3_stmt** statement, const char* format, va_list args);
  int execV(const char* format, va_list args);
  int queryValueV(char** value, const char* format, va_list args);
  int queryListV(char*** list, const char* format, va_list args);
  // Finalizes statement; a non-zero finalize code replaces result.
  static int finish(sqlite3_stmt* statement, int result);
  void freeOwned();

  std::uint32_t state_ = kStateNotOpen;
  sqlite3* db_ = nullptr;
  bool noAutoTransaction_ = false;
  std::vector<void*> ownedBlocks_;
  std::string folder_;
  std::string fileName_;
  SchemaLists schemaLists_;
  bool applySchema_;
  bool sharedFolder_;
  std::uint32_t schemaMode_;
  bool immutable_;
};
