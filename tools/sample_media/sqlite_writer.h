// A connection of the builder's own on a new SQLite file, and its statements.
// Values go in only through bound parameters.
#pragma once

#include <sqlite3.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <variant>

namespace naxsample {

// One bound value: text, integer, or SQL NULL (std::monostate).
using BoundValue = std::variant<std::monostate, std::string, long long>;

class SqliteWriter {
 public:
  // Opens path, removing whatever file was there before. ok() tells the
  // outcome; error() the reason.
  explicit SqliteWriter(const std::string& path);
  ~SqliteWriter();
  SqliteWriter(const SqliteWriter&) = delete;
  SqliteWriter& operator=(const SqliteWriter&) = delete;

  bool ok() const { return db_ != nullptr && error_.empty(); }
  const std::string& error() const { return error_; }

  // Runs one fixed statement; false (and error() set) on failure.
  bool exec(const char* sql);
  // Runs each fixed statement of a NULL-terminated list, in order, up to the
  // first that fails.
  bool execAll(const char* const* statements);
  // Runs one statement with its "?" parameters bound in order.
  bool insert(const char* sql, std::initializer_list<BoundValue> values);

 private:
  bool fail(const std::string& what);
  sqlite3* db_ = nullptr;
  std::string error_;
};

// A cell as a bound value.
BoundValue cellValue(const std::optional<std::string>& cell);

}  // namespace naxsample
