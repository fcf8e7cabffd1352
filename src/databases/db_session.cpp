#include "databases/db_session.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "databases/db_file_system.h"
#include "databases/db_result.h"
#include "databases/db_values.h"
#include "databases/db_vfs.h"
#include "platform/file_contents.h"
#include "platform/file_system.h"
#include "platform/percent_encoding.h"
#include "platform/volumes.h"

namespace {

const char kEmptyText[1] = "";
// Holds just the terminator, so a caller can walk the list of a failed query without a special
// case.
char* const kEmptyList[1] = {nullptr};

bool startsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The statements that open an implicit transaction when none is open; the
// tests are exact and case-sensitive, blank included.
bool isWriteStatement(const char* sql) {
  // "INSERT INTO t" matches, but "insert into t" and "REPLACE INTO t" do not; such a statement
  // commits by itself unless a transaction is already open.
  return startsWith(sql, "INSERT ") || startsWith(sql, "UPDATE ") || startsWith(sql, "DELETE ");
}

int targetVersion(std::uint32_t schemaMode) { return (schemaMode == 1 || schemaMode == 2) ? 1 : 2; }

// The bytes a file URI's path carries without an escape: the unreserved
// ones and "/". '%', '?' and '#' above all are escaped, which would otherwise
// start an escape, the parameters or a fragment.
bool isUriPathByte(unsigned char c) {
  return platform::isAsciiLetterOrDigit(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
         c == '/';
}

// path as a file URI that SQLite decodes back to exactly path, asking for an
// immutable open. An absolute path gets an empty authority, so that one
// starting with "//" is not read as a host name.
std::string immutableFileUri(const std::string& path) {
  const char* scheme = !path.empty() && path[0] == '/' ? "file://" : "file:";
  return scheme + platform::percentEncoded(path, isUriPathByte) + "?immutable=1";
}

// The header's file format version bytes (write, read): 2 in WAL mode.
constexpr std::size_t kWriteVersionOffset = 18;
constexpr std::size_t kReadVersionOffset = 19;
constexpr char kWalVersion = 2;

// Whether an immutable open of the database at path reads all of it. Such an
// open never looks at a side file, so the main file must be whole by itself:
// no rollback journal (a transaction half written into the file) and no WAL
// file (commits the file does not hold yet) may hold anything, and the header
// must not say WAL. Nothing beside the file is opened: the side files are
// only looked at (an empty one is what a finished transaction leaves), and
// the header is read through the bounded reader. A header that cannot be read
// is left to SQLite's open to report.
bool isWholeWithoutSideFiles(const std::string& path) {
  // Beside a link, SQLite keeps the side files next to the file it names.
  std::vector<std::string> databases = {path};
  std::string resolved;
  if (platform::realPathOf(path, &resolved) == 0 && resolved != path) databases.push_back(resolved);
  for (const std::string& database : databases) {
    for (const char* suffix : {"-journal", "-wal"}) {
      platform::PathStatus status;
      switch (platform::entryStatus(database + suffix, &status)) {
        case platform::EntryLookup::kMissing:
          continue;
        case platform::EntryLookup::kFound:
          if (status.isRegularFile && status.size == 0) continue;
          return false;
        case platform::EntryLookup::kFailed:
          return false;
      }
    }
  }
  std::string header;
  if (!platform::readFileStart(path, kReadVersionOffset + 1, &header, nullptr) ||
      header.size() <= kReadVersionOffset) {
    return true;
  }
  return header[kWriteVersionOffset] != kWalVersion && header[kReadVersionOffset] != kWalVersion;
}

}  // namespace

DBSession::DBSession(const std::string& folder, const std::string& fileName,
                     SchemaLists schemaLists, bool wide, bool readOnly, std::uint32_t schemaMode,
                     bool immutable)
    : folder_(folder),
      fileName_(fileName),
      schemaLists_(schemaLists),
      applySchema_(!readOnly),
      sharedFolder_(wide),
      schemaMode_(schemaMode),
      immutable_(readOnly && immutable) {
  state_ = static_cast<std::uint32_t>(open());
  if (state_ == kStateOpen && !readOnly) fsFixPermissions(folder_, fileName_, wide);
}

DBSession::~DBSession() {
  closeDatabase();
  freeOwned();
}

char* DBSession::emptyText() { return const_cast<char*>(kEmptyText); }
DBStringList DBSession::emptyList() { return const_cast<DBStringList>(kEmptyList); }

int DBSession::open() {
  std::string path;
  if (!fsJoinPath(folder_, fileName_, &path)) return kVoskErrInvalidArgument;
  if (!fsIsRegularFile(path)) {
    if (fsPathExists(path)) return kVoskErrNotOpen;
    if (!applySchema_) {
      // A read-only session reads a database someone else made; it must not
      // leave an empty file behind (on the media least of all).
      if (fsPathExists(folder_) && !fsIsDirectory(folder_)) return kVoskErrIO;
      return kVoskErrNotFound;
    }
    int made = makeFolderPath(folder_);
    if (made != kVoskOK) return made;
  }
  // A link at the database's own name in the shared folder is refused by the
  // guarded layer itself, which lets the folders above it be links.
  int flags = SQLITE_OPEN_READWRITE;
  if (applySchema_) flags |= SQLITE_OPEN_CREATE;
  std::string name = path;
  if (immutable_) {
    // As a file SQLite cannot read: what it would answer without the side
    // files is not what the database holds.
    if (!isWholeWithoutSideFiles(path)) return kVoskErrIO;
    flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
    name = immutableFileUri(path);
  }
  sqlite3* connection = nullptr;
  int rc = dbOpenConnection(name, flags, sharedFolder_, &connection);
  if (rc != SQLITE_OK) return mapSQLiteResult(rc);
  db_ = connection;
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  state_ = kStateOpen;

  // A read-only session checks only that the file can be read as a database,
  // so that a file that is not one (or stays locked) is reported by the open.
  int result = applySchema_ ? bringSchemaToTarget() : exec("SELECT count(*) FROM sqlite_master");
  if (result != kVoskOK) closeDatabase();
  return result;
}

int DBSession::bringSchemaToTarget() {
  const long long target = targetVersion(schemaMode_);
  long long stored = 0;
  long long compatible = 0;
  char* text = nullptr;
  int result = queryValue(&text, "SELECT value FROM qmr_meta WHERE key = 'schema_version'");
  if (result == kVoskOK) {
    stored = dbLeadingInteger(text);
    result =
        queryValue(&text, "SELECT value FROM qmr_meta WHERE key = 'schema_compatibility_version'");
    if (result == kVoskOK) compatible = dbLeadingInteger(text);
  }
  // Only a missing version table (12) or row (8) means "not versioned yet".
  // Anything else (not a database, corrupt, locked past the time-out, out of
  // memory) means the file could not be read; running steps on it would turn
  // that failure into a forgiven first step and a "successful" open.
  if (result != kVoskOK && result != kVoskErrNotFound && result != kVoskErrDatabase) return result;
  if (compatible > target) return kVoskErrSchemaTooNew;
  // From version 0 to target 2, a failing step 1 ends the loop with 0 and step 2 is not tried. If
  // step 1 succeeds and step 2 fails, the failure is returned and the open fails. From version 1,
  // step 2 is the first one tried, so its failure is forgiven.
  for (long long step = stored + 1; step <= target; ++step) {
    // A negative stored version gives a step below 1: -5 gives step -4, passed on as 0, which
    // applySchemaStep refuses with 10.
    int stepNumber = step < 1 ? 0 : static_cast<int>(step);
    result = applySchemaStep(stepNumber);
    if (result != kVoskOK) {
      // The first step tried may fail (a file this program cannot write, or
      // tables made by someone else): the file is then used at its version.
      if (step == stored + 1) result = kVoskOK;
      break;
    }
  }
  return result;
}

int DBSession::applySchemaStep(int step) {
  if (db_ == nullptr) return kVoskErrNotOpen;
  if (step < 1) return kVoskErrInvalidArgument;
  if (schemaLists_ == nullptr) return kVoskErrNoSchemaStep;
  // The NULL terminator is the only mark of the array's length, so each entry up to the step is
  // checked before indexing. With two lists, step 3 stops at index 2.
  for (int i = 0; i < step; ++i) {
    if (schemaLists_[i] == nullptr) return kVoskErrNoSchemaStep;
  }
  exec("BEGIN");
  for (SchemaStatementList statement = schemaLists_[step - 1]; *statement != nullptr; ++statement) {
    // The text goes in as an argument, not as the format, so a percent sign in the schema SQL is
    // kept as it is.
    if (exec("%s", *statement) != kVoskOK) {
      exec("ROLLBACK");
      return kVoskErrNotOpen;
    }
  }
  int result = exec("COMMIT");
  // A COMMIT that failed (locked past the time-out) leaves the transaction
  // open with its locks; end it so other programs are not shut out of the file
  // for the rest of the session.
  if (result != kVoskOK && sqlite3_get_autocommit(db_) == 0) exec("ROLLBACK");
  return result;
}

int DBSession::makeFolderPath(const std::string& folder) {
  if (fsPathExists(folder)) return fsIsDirectory(folder) ? kVoskOK : kVoskErrIO;
  std::string parent = folder;
  fsGetParentPath(folder, &parent);
  // An unchanged parent means there is nothing further up, which ends the recursion. With only /a
  // present, /a/b/c makes /a/b first and then /a/b/c.
  if (parent != folder) {
    int made = makeFolderPath(parent);
    if (made != kVoskOK) return made;
  }
  return fsMakeDirectory(folder);
}

int DBSession::prepare(sqlite3_stmt** statement, const char* format, va_list args) {
  *statement = nullptr;
  char* sql = sqlite3_vmprintf(format, args);
  if (sql == nullptr) return kVoskErrNoMemory;
  int result = kVoskOK;
  if (state_ != kStateOpen) {
    result = startsWith(sql, "SELECT") ? kVoskErrNotFound : static_cast<int>(state_);
  } else {
    // Autocommit is on exactly when no transaction is open, so the first write starts one and
    // later writes join it. The nested exec comes back through prepare, but BEGIN is not a write
    // word, so it goes no deeper.
    if (sqlite3_get_autocommit(db_) != 0 && !noAutoTransaction_ && isWriteStatement(sql)) {
      result = exec("BEGIN");
    }
    if (result == kVoskOK) {
      // Compiles just the first statement of the text; anything after it is ignored, so each call
      // must carry a single statement.
      int rc = sqlite3_prepare_v2(db_, sql, -1, statement, nullptr);
      if (rc != SQLITE_OK) {
        *statement = nullptr;
        result = mapSQLiteResult(rc);
      } else if (*statement == nullptr) {
        result = kVoskErrDatabase;  // the text held no statement
      }
    }
  }
  sqlite3_free(sql);
  return result;
}

int DBSession::finish(sqlite3_stmt* statement, int result) {
  // Finalizing repeats the error of a failed step. After a statement abandoned at a row it gives
  // OK, so a result such as 3 set by the caller stands.
  int rc = sqlite3_finalize(statement);
  return rc != SQLITE_OK ? mapSQLiteResult(rc) : result;
}

int DBSession::exec(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = execV(format, args);
  va_end(args);
  return result;
}

int DBSession::execV(const char* format, va_list args) {
  sqlite3_stmt* statement = nullptr;
  int result = prepare(&statement, format, args);
  if (result != kVoskOK) return result;
  int rc;
  // Stepping on to the end matters even though rows are dropped, because an error can appear after
  // the first row.
  do {
    rc = sqlite3_step(statement);
  } while (rc == SQLITE_ROW);
  return finish(statement, rc == SQLITE_DONE ? kVoskOK : mapSQLiteResult(rc));
}

int DBSession::queryValue(char** value, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = queryValueV(value, format, args);
  va_end(args);
  return result;
}

int DBSession::queryValueV(char** value, const char* format, va_list args) {
  if (value == nullptr) return kVoskErrInvalidArgument;
  *value = emptyText();
  sqlite3_stmt* statement = nullptr;
  int result = prepare(&statement, format, args);
  if (result != kVoskOK) return result;
  *value = nullptr;
  int rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW) {
    result = kVoskOK;
    if (sqlite3_column_type(statement, 0) != SQLITE_NULL) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      // SQLite's text pointer dies with the statement, so it is copied before finish. NULL text
      // for a cell that is not NULL means SQLite ran out of memory.
      char* copy = text != nullptr ? copyOwned(reinterpret_cast<const char*>(text)) : nullptr;
      if (copy == nullptr) {
        result = kVoskErrNoMemory;
      } else {
        *value = copy;
      }
    }
  } else {
    result = rc == SQLITE_DONE ? kVoskErrNotFound : mapSQLiteResult(rc);
  }
  return finish(statement, result);
}

int DBSession::queryList(char*** list, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = queryListV(list, format, args);
  va_end(args);
  return result;
}

int DBSession::queryListV(char*** list, const char* format, va_list args) {
  if (list == nullptr) return kVoskErrInvalidArgument;
  *list = emptyList();
  sqlite3_stmt* statement = nullptr;
  int result = prepare(&statement, format, args);
  if (result != kVoskOK) return result;
  // Holds pointers only; the session already owns the texts, so giving up halfway leaks nothing,
  // though they stay allocated until the session is destroyed.
  std::vector<char*> entries;
  std::size_t rows = 0;
  try {
    for (;;) {
      int rc = sqlite3_step(statement);
      if (rc == SQLITE_DONE) {
        result = rows > 0 ? kVoskOK : kVoskErrNotFound;
        break;
      }
      if (rc != SQLITE_ROW) {
        result = mapSQLiteResult(rc);
        break;
      }
      ++rows;
      int columns = sqlite3_column_count(statement);
      for (int column = 0; column < columns && result == kVoskOK; ++column) {
        char* copy = nullptr;
        if (sqlite3_column_type(statement, column) != SQLITE_NULL) {
          const unsigned char* text = sqlite3_column_text(statement, column);
          copy = text != nullptr ? copyOwned(reinterpret_cast<const char*>(text)) : nullptr;
          if (copy == nullptr) result = kVoskErrNoMemory;
        }
        entries.push_back(copy);
      }
      if (result != kVoskOK) break;
    }
  } catch (const std::bad_alloc&) {
    result = kVoskErrNoMemory;
  }
  if (result == kVoskOK) {
    // Two rows of three columns give six entries and a seventh, NULL, as the end. A NULL cell
    // looks the same as that end, so a caller that selects nullable columns cannot rely on the
    // terminator alone.
    auto* array = static_cast<char**>(allocOwned((entries.size() + 1) * sizeof(char*)));
    if (array == nullptr) {
      result = kVoskErrNoMemory;
    } else {
      std::memcpy(array, entries.data(), entries.size() * sizeof(char*));
      array[entries.size()] = nullptr;
      *list = array;
    }
  }
  if (result == kVoskErrNoMemory) *list = nullptr;
  return finish(statement, result);
}

int DBSession::commit() {
  // With no transaction open, COMMIT would be an SQLite error, so that case is answered with
  // success here.
  if (state_ != kStateOpen || sqlite3_get_autocommit(db_) != 0) return kVoskOK;
  return exec("COMMIT");
}

int DBSession::closeDatabase() {
  if (state_ != kStateOpen || db_ == nullptr) return kVoskOK;
  int rc = sqlite3_close(db_);
  // Cleared whatever the close answered, so the destructor's second call returns at the first
  // test.
  db_ = nullptr;
  state_ = kStateNotOpen;
  return mapSQLiteResult(rc);
}

void* DBSession::allocOwned(std::size_t size) {
  // malloc(0) may return NULL, which callers would take for out of memory.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) return nullptr;
  try {
    ownedBlocks_.push_back(block);
  } catch (const std::bad_alloc&) {
    // A block that cannot be recorded would never be freed by the session, so it is released and
    // reported as out of memory.
    std::free(block);
    return nullptr;
  }
  return block;
}

char* DBSession::copyOwned(const char* text) {
  std::size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(allocOwned(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

// Called by the destructor alone, so results stay readable after closeDatabase but dangle once the
// session is gone.
void DBSession::freeOwned() {
  for (void* block : ownedBlocks_) std::free(block);
  ownedBlocks_.clear();
}
