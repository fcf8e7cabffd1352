// The two media queries that read whole rows through sqlite3_get_table.
#include <sqlite3.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <new>

#include "databases/db_result.h"
#include "databases/media_db.h"

namespace {

constexpr int kPayloadColumns = 5;
constexpr int kDependencyColumns = 6;

// The rows of one get-table call, freed with sqlite3_free_table.
class TableRows {
 public:
  TableRows() = default;
  ~TableRows() {
    if (cells_ != nullptr) sqlite3_free_table(cells_);
  }
  TableRows(const TableRows&) = delete;
  TableRows& operator=(const TableRows&) = delete;

  // Runs format with payloadID (quoted by '%q') on the handle's connection.
  // 9 without a session, 8 for a session that is not open or no row, 12 for
  // another number of columns than expected, else the mapped SQLite code.
  int run(DBHandle* handle, const char* format, const char* payloadID, int expectedColumns) {
    DBSession* session = handle->session.get();
    if (session == nullptr) return kVoskErrNoSession;
    if (session->state() != DBSession::kStateOpen) return kVoskErrNotFound;
    char* sql = sqlite3_mprintf(format, payloadID);
    if (sql == nullptr) return kVoskErrNoMemory;
    char* error = nullptr;
    int rc = sqlite3_get_table(session->db(), sql, &cells_, &rows_, &columns_, &error);
    sqlite3_free(sql);
    if (rc != SQLITE_OK) {
      sqlite3_free(error);
      cells_ = nullptr;
      return mapSQLiteResult(rc);
    }
    if (rows_ == 0) return kVoskErrNotFound;
    if (columns_ != expectedColumns) return kVoskErrDatabase;
    return kVoskOK;
  }

  int rows() const { return rows_; }
  // Hands the cells over to the caller, who frees them with
  // sqlite3_free_table; the holder is empty afterwards.
  char** release() {
    char** cells = cells_;
    cells_ = nullptr;
    rows_ = 0;
    columns_ = 0;
    return cells;
  }
  // REQUIRES: run gave 0; row below rows(), column below the expected count.
  const char* cell(int row, int column) const { return cells_[(row + 1) * columns_ + column]; }

 private:
  char** cells_ = nullptr;
  int rows_ = 0;
  int columns_ = 0;
};

// A session-owned copy of a cell (NULL stays NULL); false when out of memory.
bool copyCell(DBSession* session, const char* cell, char** out) {
  if (cell == nullptr) {
    *out = nullptr;
    return true;
  }
  *out = session->copyOwned(cell);
  return *out != nullptr;
}

}  // namespace

PayloadRow::~PayloadRow() { release(); }

void PayloadRow::release() {
  if (cells_ != nullptr) sqlite3_free_table(cells_);
  cells_ = nullptr;
  record_ = PayloadRecord();
}

int PayloadRow::read(DBHandle* handle, const char* payloadID) {
  release();
  if (handle == nullptr || payloadID == nullptr) return kVoskErrInvalidArgument;
  TableRows table;
  int result = table.run(handle,
                         "SELECT PayloadID, payload_name, payload_family, payload_version, "
                         "payload_type FROM Payloads WHERE PayloadID = '%q'",
                         payloadID, kPayloadColumns);
  if (result != kVoskOK) return result;
  const std::array<char**, kPayloadColumns> fields = payloadRecordFields(&record_);
  for (int column = 0; column < kPayloadColumns; ++column) {
    *fields[static_cast<std::size_t>(column)] = const_cast<char*>(table.cell(0, column));
  }
  cells_ = table.release();
  return kVoskOK;
}

int mdbGetPayload(DBHandle* handle, const char* payloadID, PayloadRecord* record) {
  if (handle == nullptr || payloadID == nullptr || record == nullptr) {
    return kVoskErrInvalidArgument;
  }
  PayloadRow row;
  int result = row.read(handle, payloadID);
  if (result != kVoskOK) return result;
  DBSession* session = handle->session.get();
  PayloadRecord filled;
  const std::array<const char*, kPayloadColumns> cells = payloadRecordTexts(row.record());
  const std::array<char**, kPayloadColumns> fields = payloadRecordFields(&filled);
  for (std::size_t column = 0; column < cells.size(); ++column) {
    if (!copyCell(session, cells[column], fields[column])) return kVoskErrNoMemory;
  }
  *record = filled;
  return kVoskOK;
}

int mdbGetDependencyDataEx(DBHandle* handle, const char* payloadID, DependencyRecord** records) {
  if (handle == nullptr || payloadID == nullptr || records == nullptr) {
    return kVoskErrInvalidArgument;
  }
  TableRows table;
  int result = table.run(handle,
                         "SELECT PayloadID, PayloadIDb, product_family, product_name, version, "
                         "type FROM DependencyData WHERE PayloadID = '%q'",
                         payloadID, kDependencyColumns);
  if (result != kVoskOK) return result;
  DBSession* session = handle->session.get();
  std::size_t count = static_cast<std::size_t>(table.rows()) + 1;
  auto* array =
      static_cast<DependencyRecord*>(session->allocOwned(count * sizeof(DependencyRecord)));
  if (array == nullptr) return kVoskErrNoMemory;
  for (std::size_t i = 0; i < count; ++i) new (&array[i]) DependencyRecord();
  for (int row = 0; row < table.rows(); ++row) {
    DependencyRecord& record = array[row];
    // Columns in query order; version (column 5) comes before type (column 6).
    char** fields[kDependencyColumns] = {&record.PayloadID,      &record.PayloadIDb,
                                         &record.product_family, &record.product_name,
                                         &record.version,        &record.type};
    for (int column = 0; column < kDependencyColumns; ++column) {
      if (!copyCell(session, table.cell(row, column), fields[column])) return kVoskErrNoMemory;
    }
  }
  *records = array;
  return kVoskOK;
}
