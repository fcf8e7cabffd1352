#include <sqlite3.h>

#include "databases/db_file_system.h"
#include "databases/db_result.h"
#include "databases/db_session.h"
#include "databases/db_vfs.h"
#include "databases/vosk_db.h"
#include "platform/file_system.h"

namespace {

constexpr const char* kPartialBackupPrefix = "vosk.db.partial-";

// Copies the database at source into the (empty) file at destination with
// SQLite's online backup: the pages are read under the source's read lock in
// one pass, so a writer in another program cannot tear the copy, and the
// destination is written in a transaction of its own. Both go through the
// guarded layer of the folders that only root writes, as the Vosk sessions
// do, so a side file it refuses (a FIFO named vosk.db-journal) fails the copy
// at once instead of making it wait.
bool backUpInto(const std::string& source, const std::string& destination) {
  sqlite3* from = nullptr;
  sqlite3* to = nullptr;
  bool ok = dbOpenConnection(source, SQLITE_OPEN_READONLY, false, &from) == SQLITE_OK &&
            dbOpenConnection(destination, SQLITE_OPEN_READWRITE, false, &to) == SQLITE_OK;
  if (ok) {
    sqlite3_busy_timeout(from, DBSession::kBusyTimeoutMs);
    sqlite3_busy_timeout(to, DBSession::kBusyTimeoutMs);
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    ok = backup != nullptr;
    if (ok) {
      int stepped = sqlite3_backup_step(backup, -1);
      int finished = sqlite3_backup_finish(backup);
      ok = stepped == SQLITE_DONE && finished == SQLITE_OK;
    }
  }
  if (sqlite3_close(to) != SQLITE_OK) ok = false;
  sqlite3_close(from);
  return ok;
}

// The copy goes to a new file beside the backup and replaces it by rename, so
// a crash or a failure at any point leaves the previous backup whole.
bool replaceBackup(const std::string& source, const std::string& backupFolder,
                   const std::string& destination) {
  std::string partial;
  if (!platform::createUniqueFile(backupFolder, kPartialBackupPrefix, &partial)) return false;
  bool ok = backUpInto(source, partial);
  if (ok) {
    // The backup keeps the mode it had, or takes the database's. The copy's
    // connections are closed by now, and the handle holds no lock semantics
    // anyway.
    platform::PathStatus status;
    if (!platform::pathStatus(destination, &status) && !platform::pathStatus(source, &status)) {
      status.mode = 0644;
    }
    platform::OwnedPathHandle handle(partial);
    ok = handle.isOpen() && handle.changeMode(status.mode & 0777);
  }
  if (ok) ok = platform::renamePath(partial, destination);
  if (!ok) platform::removeFile(partial);
  platform::removeFile(partial + "-journal");
  return ok;
}

}  // namespace

int voskBackupDatabase() {
  std::string voskFolder;
  std::string source;
  if (!dbOrvexFolder({kVoskFolderName}, &voskFolder) ||
      !fsJoinPath(voskFolder, kVoskFileName, &source) || !fsIsRegularFile(source)) {
    return kVoskErrNotFound;
  }
  std::string backupFolder;
  std::string destination;
  if (!dbOrvexFolder({kVoskBackupFolderName}, &backupFolder) ||
      !fsJoinPath(backupFolder, kVoskFileName, &destination)) {
    return kVoskErrNotFound;
  }
  int result = kVoskOK;
  if (!fsIsDirectory(backupFolder)) result = fsMakeDirectory(backupFolder);
  if (!replaceBackup(source, backupFolder, destination)) return kVoskErrIO;
  return result;
}
