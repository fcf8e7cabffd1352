// The file layer that every installer database is opened through: SQLite's
// own unix layer, wrapped so that whatever lies beside a database in its
// folder can neither make the library delete or write a file outside that
// database's own name and side files, nor make an open wait.
//
// What the wrapper adds to the unix layer:
// - The database file itself must be a regular file: anything else at its
//   name (a FIFO, a device, a folder) makes the open fail with
//   SQLITE_CANTOPEN before anything is opened, and a missing one that SQLite
//   may create is made by the wrapper, exclusively and without following a
//   link. In a folder that every user may write, a symbolic link at the
//   database's own name is refused too, while the folders above it may be
//   links (as /home or /opt often are): only the last component is kept
//   unresolved, so the unix layer's own O_NOFOLLOW open meets it. In a folder
//   that only root writes, a link at the name is followed as SQLite follows
//   it, so that the side files' names agree with those of every other
//   program using the file.
// - A rollback journal or WAL file is opened only under its database's own
//   name, and only when what is at that name is a regular file with one link,
//   owned by the effective user or root; a missing one that SQLite asks for is
//   made by the wrapper itself, exclusively and without following a link,
//   before the unix layer opens it. Anything else there (a link, a FIFO, a
//   stranger's file) makes the open fail with SQLITE_CANTOPEN, and SQLite is
//   told that it exists, so it never goes unnoticed and later written.
// - A super-journal (the file a journal names when a commit spanned several
//   databases) is never opened, so SQLite never reads or deletes the file a
//   journal names. A journal that names one is still played back; that open
//   then fails, and the next one finds the database rolled back.
// - Only a database's own name followed by "-journal", "-wal" or "-shm" is
//   ever deleted.
// - While SQLite holds a database file (or its WAL index) open with its locks,
//   the file is marked in use (platform/files_in_use.h), so that the
//   library's file reader never opens it and so releases those locks.
// - In a folder that only root writes, the WAL index ("-shm", which the unix
//   layer opens itself) passes the same test before it is first mapped. In a
//   folder that every user may write there is no WAL at all: its index would
//   take the database's own mode, open to every user, who could then hold its
//   locks for as long as they like; such a database fails to open instead.
// SQLite's process-wide default layer stays what it was: the host may use
// SQLite too.
#pragma once

#include <string>

struct sqlite3;

// Opens a connection on the database name (a path, or a file: URI with
// SQLITE_OPEN_URI among flags) through the layer for a folder that every user
// may write (sharedFolder) or for one that only root writes, with
// sqlite3_open_v2's flags. The one way the library opens a database, so that
// none is ever opened through another layer. The layers are registered with
// SQLite on the first call, once for the process, and unregistered when the
// library is unloaded.
// Returns SQLITE_OK with *out the connection, or SQLite's code with *out NULL
// and nothing left open; SQLITE_CANTOPEN when SQLite has no unix layer to wrap
// or refuses the registration.
// Thread: any thread.
int dbOpenConnection(const std::string& name, int flags, bool sharedFolder, sqlite3** out);
