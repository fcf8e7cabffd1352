#include "databases/db_vfs.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstring>
#include <exception>
#include <mutex>
#include <set>
#include <string>

#include "platform/file_system.h"
#include "platform/files_in_use.h"
#include "platform/side_files.h"

namespace {

constexpr const char* kTrustedFolderVfsName = "naxnative";
constexpr const char* kSharedFolderVfsName = "naxnative-shared-folder";
constexpr const char* kWrappedVfsName = "unix";
// A side file made for a database whose own mode cannot be read.
constexpr unsigned kFallbackSideFileMode = 0644;
// A new database file: the unix layer's own default, less the umask.
constexpr unsigned kNewDatabaseMode = 0644;

constexpr const char* kJournalSuffix = "-journal";
constexpr const char* kWalSuffix = "-wal";
constexpr const char* kIndexSuffix = "-shm";

struct Layer {
  sqlite3_vfs* wrapped;
  bool sharedFolder;
};

// One open file of ours; the wrapped layer's file follows it in the same
// block (szOsFile is the sum of both).
struct GuardedFile {
  sqlite3_file base;
  sqlite3_file* wrapped;
  // Main database files: the name SQLite opened it by (valid until xClose),
  // listed among the open databases while the file is open.
  const char* databaseName;
  bool listed;
  bool indexAdmitted;
  // The database file and its WAL index, as marked in use while SQLite holds
  // locks on them (platform/files_in_use.h).
  platform::FileId markedFile;
  platform::FileId markedIndex;
  bool fileMarked;
  bool indexMarked;
};

constexpr std::size_t kWrappedOffset = (sizeof(GuardedFile) + alignof(std::max_align_t) - 1) /
                                       alignof(std::max_align_t) * alignof(std::max_align_t);

const Layer& layerOf(sqlite3_vfs* vfs) { return *static_cast<const Layer*>(vfs->pAppData); }
GuardedFile* guardedOf(sqlite3_file* file) { return reinterpret_cast<GuardedFile*>(file); }
sqlite3_file* wrappedOf(sqlite3_file* file) { return guardedOf(file)->wrapped; }
const sqlite3_io_methods* methodsOf(sqlite3_file* file) { return wrappedOf(file)->pMethods; }

// ---- the databases open through these layers, whose side files these are

std::mutex& openDatabasesMutex() {
  static std::mutex mutex;
  return mutex;
}
std::multiset<std::string>& openDatabases() {
  static std::multiset<std::string> names;
  return names;
}

bool listDatabase(const char* name) {
  try {
    std::lock_guard<std::mutex> lock(openDatabasesMutex());
    openDatabases().insert(name);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void unlistDatabase(const char* name) {
  std::lock_guard<std::mutex> lock(openDatabasesMutex());
  auto found = openDatabases().find(name);
  if (found != openDatabases().end()) openDatabases().erase(found);
}

bool endsWith(const char* text, std::size_t length, const char* suffix) {
  std::size_t suffixLength = std::strlen(suffix);
  return length > suffixLength &&
         std::memcmp(text + length - suffixLength, suffix, suffixLength) == 0;
}

// The open database whose side file name is, with suffix (NULL: any of the
// three); false when name is no such side file.
bool sideFileOfOpenDatabase(const char* name, const char* suffix, std::string* database) {
  if (name == nullptr) return false;
  const std::size_t length = std::strlen(name);
  for (const char* candidate : {kJournalSuffix, kWalSuffix, kIndexSuffix}) {
    if (suffix != nullptr && std::strcmp(candidate, suffix) != 0) continue;
    if (!endsWith(name, length, candidate)) continue;
    try {
      std::string base(name, length - std::strlen(candidate));
      std::lock_guard<std::mutex> lock(openDatabasesMutex());
      if (openDatabases().count(base) == 0) continue;
      *database = std::move(base);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  return false;
}

// SQLITE_OK when the side file at name (of database) may be handed to the
// unix layer: usable as it is, or made now when create allows.
int admitSideFile(const std::string& database, const char* name, bool create) {
  switch (platform::sideFileState(name)) {
    case platform::SideFileState::kUsable:
      return SQLITE_OK;
    case platform::SideFileState::kRefused:
      return SQLITE_CANTOPEN;
    case platform::SideFileState::kMissing:
      break;
  }
  // Without create SQLite only looks whether an old journal is there; the
  // unix layer would find nothing either, and is not given the chance to open
  // whatever appears at the name in the meantime.
  if (!create) return SQLITE_CANTOPEN;
  // The mode the unix layer gives a side file: its database's.
  platform::PathStatus status;
  unsigned mode =
      platform::pathStatus(database, &status) ? (status.mode & 0777) : kFallbackSideFileMode;
  return platform::createSideFile(name, mode) == platform::SideFileState::kUsable ? SQLITE_OK
                                                                                  : SQLITE_CANTOPEN;
}

// SQLITE_OK when the database file at name may be handed to the unix layer:
// a regular file, or a missing one made now when create allows. A link is
// seen as a link (the shared layer's names end in the unresolved last
// component), so it is refused as anything else that is not a regular file.
int admitDatabaseFile(const char* name, bool create) {
  platform::PathStatus status;
  switch (platform::entryStatus(name, &status)) {
    case platform::EntryLookup::kFound:
      return status.isRegularFile ? SQLITE_OK : SQLITE_CANTOPEN;
    case platform::EntryLookup::kFailed:
      return SQLITE_CANTOPEN;
    case platform::EntryLookup::kMissing:
      break;
  }
  if (!create) return SQLITE_CANTOPEN;
  // Made here rather than by the unix layer's O_CREAT open, which would open
  // whatever appeared at the name in the meantime (a FIFO, in a folder that
  // every user may write).
  switch (platform::createFileExclusively(name, kNewDatabaseMode)) {
    case platform::CreateFileResult::kCreated:
      return SQLITE_OK;
    case platform::CreateFileResult::kAlreadyExists:
      return platform::entryStatus(name, &status) == platform::EntryLookup::kFound &&
                     status.isRegularFile
                 ? SQLITE_OK
                 : SQLITE_CANTOPEN;
    case platform::CreateFileResult::kFailed:
      break;
  }
  return SQLITE_CANTOPEN;
}

// Marks the file at path in use, so that no reader of the process opens it
// while SQLite holds locks on it; true when marked. A file that cannot be
// looked at is not marked: then it cannot be opened by name either.
bool markInUse(const char* path, platform::FileId* marked) {
  platform::PathStatus status;
  if (!platform::pathStatus(path, &status)) return false;
  *marked = {status.device, status.inode};
  return platform::markFileInUse(*marked);
}

// ---- the io methods: every call goes to the wrapped file

int fileClose(sqlite3_file* file) {
  GuardedFile* guarded = guardedOf(file);
  int rc = methodsOf(file)->xClose(guarded->wrapped);
  if (guarded->listed) unlistDatabase(guarded->databaseName);
  guarded->listed = false;
  if (guarded->fileMarked) platform::unmarkFileInUse(guarded->markedFile);
  if (guarded->indexMarked) platform::unmarkFileInUse(guarded->markedIndex);
  guarded->fileMarked = false;
  guarded->indexMarked = false;
  return rc;
}
int fileRead(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
  return methodsOf(file)->xRead(wrappedOf(file), data, amount, offset);
}
int fileWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  return methodsOf(file)->xWrite(wrappedOf(file), data, amount, offset);
}
int fileTruncate(sqlite3_file* file, sqlite3_int64 size) {
  return methodsOf(file)->xTruncate(wrappedOf(file), size);
}
int fileSync(sqlite3_file* file, int flags) {
  return methodsOf(file)->xSync(wrappedOf(file), flags);
}
int fileSize(sqlite3_file* file, sqlite3_int64* size) {
  return methodsOf(file)->xFileSize(wrappedOf(file), size);
}
int fileLock(sqlite3_file* file, int level) {
  return methodsOf(file)->xLock(wrappedOf(file), level);
}
int fileUnlock(sqlite3_file* file, int level) {
  return methodsOf(file)->xUnlock(wrappedOf(file), level);
}
int fileCheckReservedLock(sqlite3_file* file, int* reserved) {
  return methodsOf(file)->xCheckReservedLock(wrappedOf(file), reserved);
}
int fileControl(sqlite3_file* file, int op, void* argument) {
  return methodsOf(file)->xFileControl(wrappedOf(file), op, argument);
}
int fileSectorSize(sqlite3_file* file) { return methodsOf(file)->xSectorSize(wrappedOf(file)); }
int fileDeviceCharacteristics(sqlite3_file* file) {
  return methodsOf(file)->xDeviceCharacteristics(wrappedOf(file));
}

int fileShmMap(sqlite3_file* file, int region, int regionSize, int extend, void volatile** out) {
  GuardedFile* guarded = guardedOf(file);
  const sqlite3_io_methods* methods = methodsOf(file);
  if (methods->iVersion < 2 || methods->xShmMap == nullptr) return SQLITE_IOERR;
  if (!guarded->indexAdmitted) {
    if (guarded->databaseName == nullptr) return SQLITE_CANTOPEN;
    try {
      std::string database = guarded->databaseName;
      const std::string index = database + kIndexSuffix;
      int rc = admitSideFile(database, index.c_str(), true);
      if (rc != SQLITE_OK) return rc;
      // SQLite locks the index too.
      if (!guarded->indexMarked) {
        guarded->indexMarked = markInUse(index.c_str(), &guarded->markedIndex);
      }
    } catch (const std::exception&) {
      return SQLITE_NOMEM;
    }
    guarded->indexAdmitted = true;
  }
  return methods->xShmMap(guarded->wrapped, region, regionSize, extend, out);
}
int fileShmLock(sqlite3_file* file, int offset, int count, int flags) {
  return methodsOf(file)->xShmLock(wrappedOf(file), offset, count, flags);
}
void fileShmBarrier(sqlite3_file* file) { methodsOf(file)->xShmBarrier(wrappedOf(file)); }
int fileShmUnmap(sqlite3_file* file, int deleteFlag) {
  return methodsOf(file)->xShmUnmap(wrappedOf(file), deleteFlag);
}
int fileFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  const sqlite3_io_methods* methods = methodsOf(file);
  if (methods->iVersion < 3 || methods->xFetch == nullptr) {
    *out = nullptr;
    return SQLITE_OK;
  }
  return methods->xFetch(wrappedOf(file), offset, amount, out);
}
int fileUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* pointer) {
  const sqlite3_io_methods* methods = methodsOf(file);
  if (methods->iVersion < 3 || methods->xUnfetch == nullptr) return SQLITE_OK;
  return methods->xUnfetch(wrappedOf(file), offset, pointer);
}

// The methods of our files; withIndex adds SQLite's shared-memory methods
// (and memory-mapped reads), without which it cannot use WAL on a file.
sqlite3_io_methods ioMethods(bool withIndex) {
  sqlite3_io_methods methods{};
  methods.iVersion = withIndex ? 3 : 1;
  methods.xClose = fileClose;
  methods.xRead = fileRead;
  methods.xWrite = fileWrite;
  methods.xTruncate = fileTruncate;
  methods.xSync = fileSync;
  methods.xFileSize = fileSize;
  methods.xLock = fileLock;
  methods.xUnlock = fileUnlock;
  methods.xCheckReservedLock = fileCheckReservedLock;
  methods.xFileControl = fileControl;
  methods.xSectorSize = fileSectorSize;
  methods.xDeviceCharacteristics = fileDeviceCharacteristics;
  if (withIndex) {
    methods.xShmMap = fileShmMap;
    methods.xShmLock = fileShmLock;
    methods.xShmBarrier = fileShmBarrier;
    methods.xShmUnmap = fileShmUnmap;
    methods.xFetch = fileFetch;
    methods.xUnfetch = fileUnfetch;
  }
  return methods;
}

// Main database files in a folder that only root writes.
const sqlite3_io_methods kIndexedFileMethods = ioMethods(true);
// Side files, and main database files in a folder that every user may write.
const sqlite3_io_methods kPlainFileMethods = ioMethods(false);

// ---- the layer's own methods

int layerOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
              int* outFlags) {
  const Layer& layer = layerOf(vfs);
  GuardedFile* guarded = guardedOf(file);
  guarded->base.pMethods = nullptr;
  guarded->wrapped =
      reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kWrappedOffset);
  guarded->wrapped->pMethods = nullptr;
  guarded->databaseName = nullptr;
  guarded->listed = false;
  guarded->indexAdmitted = false;
  guarded->markedFile = {};
  guarded->markedIndex = {};
  guarded->fileMarked = false;
  guarded->indexMarked = false;

  if ((flags & SQLITE_OPEN_SUPER_JOURNAL) != 0) return SQLITE_CANTOPEN;
  const bool isMain = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  const bool isJournal = (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0;
  const bool isWal = (flags & SQLITE_OPEN_WAL) != 0;
  if (isMain) {
    if (name == nullptr) return SQLITE_CANTOPEN;
    int admitted = admitDatabaseFile(name, (flags & SQLITE_OPEN_CREATE) != 0);
    if (admitted != SQLITE_OK) return admitted;
  }
  if (isJournal || isWal) {
    if (isWal && layer.sharedFolder) return SQLITE_CANTOPEN;
    std::string database;
    if (!sideFileOfOpenDatabase(name, isJournal ? kJournalSuffix : kWalSuffix, &database)) {
      return SQLITE_CANTOPEN;
    }
    int admitted = admitSideFile(database, name, (flags & SQLITE_OPEN_CREATE) != 0);
    if (admitted != SQLITE_OK) return admitted;
  }

  int rc = layer.wrapped->xOpen(layer.wrapped, name, guarded->wrapped, flags, outFlags);
  if (guarded->wrapped->pMethods == nullptr) return rc;
  guarded->base.pMethods =
      isMain && !layer.sharedFolder ? &kIndexedFileMethods : &kPlainFileMethods;
  if (rc == SQLITE_OK && isMain && name != nullptr) {
    guarded->databaseName = name;
    if (!listDatabase(name)) {
      fileClose(file);
      guarded->base.pMethods = nullptr;
      return SQLITE_NOMEM;
    }
    guarded->listed = true;
    // An immutable open takes no lock, so it has none to lose.
    if (!sqlite3_uri_boolean(name, "immutable", 0)) {
      guarded->fileMarked = markInUse(name, &guarded->markedFile);
    }
  }
  return rc;
}

int layerDelete(sqlite3_vfs* vfs, const char* name, int syncFolder) {
  std::string database;
  if (!sideFileOfOpenDatabase(name, nullptr, &database)) return SQLITE_IOERR_DELETE;
  sqlite3_vfs* wrapped = layerOf(vfs).wrapped;
  return wrapped->xDelete(wrapped, name, syncFolder);
}

int layerAccess(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
  std::string database;
  // A side file that would be refused counts as there: SQLite then tries to
  // open it and the open fails, where "missing" would let it go unnoticed
  // (and an empty one be written later).
  if (flags == SQLITE_ACCESS_EXISTS && sideFileOfOpenDatabase(name, nullptr, &database) &&
      platform::sideFileState(name) == platform::SideFileState::kRefused) {
    *result = 1;
    return SQLITE_OK;
  }
  sqlite3_vfs* wrapped = layerOf(vfs).wrapped;
  return wrapped->xAccess(wrapped, name, flags, result);
}

// The unix layer resolves every symbolic link of a name, the last component's
// too, so its open would never meet a link at the database's own name. In a
// folder that every user may write, that one is kept as it is given: the
// folder's path is resolved and the last component joined to it unresolved.
int layerFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  const Layer& layer = layerOf(vfs);
  sqlite3_vfs* wrapped = layer.wrapped;
  const char* slash = std::strrchr(name, '/');
  const char* last = slash == nullptr ? name : slash + 1;
  if (!layer.sharedFolder || *last == '\0' || std::strcmp(last, ".") == 0 ||
      std::strcmp(last, "..") == 0) {
    return wrapped->xFullPathname(wrapped, name, size, out);
  }
  int rc = SQLITE_OK;
  try {
    std::string folder;
    if (slash == nullptr) {
      folder = ".";
    } else if (slash == name) {
      folder = "/";
    } else {
      folder.assign(name, static_cast<std::size_t>(slash - name));
    }
    rc = wrapped->xFullPathname(wrapped, folder.c_str(), size, out);
  } catch (const std::exception&) {
    return SQLITE_NOMEM;
  }
  // SQLITE_OK_SYMLINK: the folder's path held a link, which is allowed.
  if (rc != SQLITE_OK && rc != SQLITE_OK_SYMLINK) return rc;
  std::size_t length = std::strlen(out);
  const bool addSlash = length == 0 || out[length - 1] != '/';
  const std::size_t lastLength = std::strlen(last);
  if (length + (addSlash ? 1 : 0) + lastLength + 1 > static_cast<std::size_t>(size)) {
    return SQLITE_CANTOPEN;
  }
  if (addSlash) out[length++] = '/';
  std::memcpy(out + length, last, lastLength + 1);
  return rc;
}
void* layerDlOpen(sqlite3_vfs* vfs, const char* name) {
  sqlite3_vfs* wrapped = layerOf(vfs).wrapped;
  return wrapped->xDlOpen(wrapped, name);
}
void layerDlError(sqlite3_vfs* vfs, int size, char* out) {
  sqlite3_vfs* wrapped = layerOf(vfs).wrapped;
  wrapped->xDlError(wrapped, size, out);
}
void (*layerDlSym(sqlite3_vfs* vfs, void* library, const char* symbol))(void) {
  sqlite3_vfs* wrapped = layerOf(vfs).wrapped;
  return wrapped->xDlSym(wrapped, library, symbol);
}
void layerDlClose(sqlite3_vfs* vfs, void* library) {
  sqlite3_vfs* wrapped = layerOf(vfs).wrapped;
  wrapped->xDlClose(wrapped, library);
}
int layerRandomness(sqlite3_vfs* vfs, int size, char* out) {
  sqlite3_vfs* wrapped = layerOf(vfs).wrapped;
  return wrapped->xRandomness(wrapped, size, out);
}
int layerSleep(sqlite3_vfs* vfs, int microseconds) {
  sqlite3_vfs* wrapped = layerOf(vfs).wrapped;
  return wrapped->xSleep(wrapped, microseconds);
}
int layerCurrentTime(sqlite3_vfs* vfs, double* out) {
  sqlite3_vfs* wrapped = layerOf(vfs).wrapped;
  return wrapped->xCurrentTime(wrapped, out);
}
int layerGetLastError(sqlite3_vfs* vfs, int size, char* out) {
  sqlite3_vfs* wrapped = layerOf(vfs).wrapped;
  return wrapped->xGetLastError != nullptr ? wrapped->xGetLastError(wrapped, size, out) : 0;
}
int layerCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
  sqlite3_vfs* wrapped = layerOf(vfs).wrapped;
  if (wrapped->iVersion >= 2 && wrapped->xCurrentTimeInt64 != nullptr) {
    return wrapped->xCurrentTimeInt64(wrapped, out);
  }
  double days = 0;
  int rc = wrapped->xCurrentTime(wrapped, &days);
  *out = static_cast<sqlite3_int64>(days * 86400000.0);
  return rc;
}

sqlite3_vfs layerVfs(const Layer* layer, const char* name) {
  sqlite3_vfs vfs{};
  vfs.iVersion = 2;
  vfs.szOsFile = static_cast<int>(kWrappedOffset) + layer->wrapped->szOsFile;
  vfs.mxPathname = layer->wrapped->mxPathname;
  vfs.zName = name;
  vfs.pAppData = const_cast<Layer*>(layer);
  vfs.xOpen = layerOpen;
  vfs.xDelete = layerDelete;
  vfs.xAccess = layerAccess;
  vfs.xFullPathname = layerFullPathname;
  vfs.xDlOpen = layerDlOpen;
  vfs.xDlError = layerDlError;
  vfs.xDlSym = layerDlSym;
  vfs.xDlClose = layerDlClose;
  vfs.xRandomness = layerRandomness;
  vfs.xSleep = layerSleep;
  vfs.xCurrentTime = layerCurrentTime;
  vfs.xGetLastError = layerGetLastError;
  vfs.xCurrentTimeInt64 = layerCurrentTimeInt64;
  return vfs;
}

// Both layers, registered at the first use and unregistered when the
// library's statics are destroyed (at its unload), so that SQLite's list
// never keeps pointers into a library that is gone.
class Registration {
 public:
  Registration() {
    sqlite3_vfs* unixLayer = sqlite3_vfs_find(kWrappedVfsName);
    if (unixLayer == nullptr) return;
    trusted_ = {unixLayer, false};
    shared_ = {unixLayer, true};
    trustedVfs_ = layerVfs(&trusted_, kTrustedFolderVfsName);
    sharedVfs_ = layerVfs(&shared_, kSharedFolderVfsName);
    // makeDflt 0: the process default stays the host's.
    trustedRegistered_ = sqlite3_vfs_register(&trustedVfs_, 0) == SQLITE_OK;
    sharedRegistered_ = sqlite3_vfs_register(&sharedVfs_, 0) == SQLITE_OK;
  }
  ~Registration() {
    if (trustedRegistered_) sqlite3_vfs_unregister(&trustedVfs_);
    if (sharedRegistered_) sqlite3_vfs_unregister(&sharedVfs_);
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

  const char* name(bool sharedFolder) const {
    if (sharedFolder) return sharedRegistered_ ? kSharedFolderVfsName : nullptr;
    return trustedRegistered_ ? kTrustedFolderVfsName : nullptr;
  }

 private:
  Layer trusted_{};
  Layer shared_{};
  sqlite3_vfs trustedVfs_{};
  sqlite3_vfs sharedVfs_{};
  bool trustedRegistered_ = false;
  bool sharedRegistered_ = false;
};

const char* guardedLayerName(bool sharedFolder) {
  static Registration registration;
  return registration.name(sharedFolder);
}

}  // namespace

int dbOpenConnection(const std::string& name, int flags, bool sharedFolder, sqlite3** out) {
  *out = nullptr;
  const char* layer = guardedLayerName(sharedFolder);
  if (layer == nullptr) return SQLITE_CANTOPEN;
  sqlite3* connection = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &connection, flags, layer);
  if (rc != SQLITE_OK) {
    // SQLite hands back a connection to close on most failures.
    sqlite3_close(connection);
    return rc;
  }
  *out = connection;
  return SQLITE_OK;
}
