#include "databases/db_handle.h"

#include <new>

#include "databases/db_file_system.h"
#include "databases/db_result.h"

bool dbOrvexFolder(std::initializer_list<const char*> relative, std::string* out) {
  std::string folder;
  if (!fsGetOrvexSupportPath(&folder)) return false;
  for (const char* piece : relative) {
    std::string joined;
    if (!fsJoinPath(folder, piece, &joined)) return false;
    folder = std::move(joined);
  }
  *out = std::move(folder);
  return true;
}

bool dbOrvexFileExists(std::initializer_list<const char*> relative, const char* fileName) {
  std::string folder;
  std::string path;
  return dbOrvexFolder(relative, &folder) && fsJoinPath(folder, fileName, &path) &&
         fsIsRegularFile(path);
}

int dbOpenHandle(const DBSessionParams& params, std::uint32_t kind, DBHandle** out) {
  *out = nullptr;
  std::unique_ptr<DBHandle> handle(new (std::nothrow) DBHandle);
  if (!handle) return kVoskErrNoMemory;
  handle->kind = kind;
  handle->session.reset(
      new (std::nothrow) DBSession(params.folder, params.fileName, params.schemaLists, params.wide,
                                   params.readOnly, params.schemaMode, params.immutable));
  if (!handle->session) return kVoskErrNoMemory;
  int result = static_cast<int>(handle->session->state());
  if (result != kVoskOK) return result;
  *out = handle.release();
  return kVoskOK;
}

int dbCommitHandle(DBHandle* handle) {
  if (handle == nullptr) return kVoskErrInvalidArgument;
  if (!handle->session) return kVoskOK;
  return handle->session->commit();
}

int dbFinishHandle(DBHandle* handle, int runningResult) {
  int closeResult = kVoskOK;
  if (handle->session) {
    closeResult = handle->session->closeDatabase();
    handle->session.reset();
  }
  delete handle;
  // A commit code of 14 with a close code of 0 gives 14; 0 with 4 gives 4.
  return runningResult != kVoskOK ? runningResult : closeResult;
}
