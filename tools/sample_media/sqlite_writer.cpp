/*
 * Creates a fresh SQLite file and runs fixed statements and parameterised inserts on it, turning
 * failures into a stored message. The constructor deletes the old file, makes the parent folder
 * and opens the connection; the caller then runs its statements between its own BEGIN and COMMIT.
 * A stored message works as a latch: ok() turns false and later calls return without touching the
 * database, so the first reason survives.
 */
#include "sample_media/sqlite_writer.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace naxsample {

SqliteWriter::SqliteWriter(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (ec) {
    error_ = "cannot replace " + path + ": " + ec.message();
    return;
  }
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare file name has no parent, and making an empty path would be an error.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (ec) {
    error_ = "cannot make " + parent.string() + ": " + ec.message();
    return;
  }
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    // The message is read before the close, as a failed open can still leave a handle that holds
    // it and has to be closed.
    fail("open " + path);
    sqlite3_close(db_);
    db_ = nullptr;
  }
}

SqliteWriter::~SqliteWriter() { sqlite3_close(db_); }

bool SqliteWriter::fail(const std::string& what) {
  error_ = what + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "no connection");
  return false;
}

bool SqliteWriter::exec(const char* sql) {
  if (!ok()) return false;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return fail(std::string("statement ") + sql);
  }
  return true;
}

bool SqliteWriter::execAll(const char* const* statements) {
  bool ok = true;
  for (const char* const* statement = statements; ok && *statement != nullptr; ++statement) {
    ok = exec(*statement);
  }
  return ok;
}

bool SqliteWriter::insert(const char* sql, std::initializer_list<BoundValue> values) {
  if (!ok()) return false;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
    return fail(std::string("prepare ") + sql);
  }
  // SQLite numbers its parameters from 1.
  int index = 1;
  bool bound = true;
  for (const BoundValue& value : values) {
    int rc = SQLITE_OK;
    if (const std::string* text = std::get_if<std::string>(&value)) {
      // SQLITE_TRANSIENT makes SQLite take its own copy of the text.
      rc = sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()),
                             SQLITE_TRANSIENT);
    } else if (const long long* number = std::get_if<long long>(&value)) {
      rc = sqlite3_bind_int64(statement, index, *number);
    } else {
      rc = sqlite3_bind_null(statement, index);
    }
    bound = bound && rc == SQLITE_OK;
    ++index;
  }
  bool done = bound && sqlite3_step(statement) == SQLITE_DONE;
  // Runs before the finalize, which could change the connection's message.
  if (!done) fail(std::string("insert ") + sql);
  sqlite3_finalize(statement);
  return done;
}

// An empty string stays empty text; only a missing value becomes NULL.
BoundValue cellValue(const std::optional<std::string>& cell) {
  if (!cell) return std::monostate{};
  return *cell;
}

}  // namespace naxsample
