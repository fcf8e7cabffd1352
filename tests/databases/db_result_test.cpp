/*
 * Checks mapSQLiteResult against a table that pairs SQLite result codes with the layer's codes.
 * Success codes give 0, and codes without a specific meaning for the layer give 12.
 */
#include "databases/db_result.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

struct Mapping {
  int sqlite;
  // Written as plain numbers in the table, so a renumbered constant of the layer would show up
  // here.
  int layer;
};

// Every primary code, ROW and DONE, and values past DONE (extended codes).
const Mapping kMappings[] = {
    {SQLITE_OK, 0},
    {SQLITE_ROW, 0},
    {SQLITE_DONE, 0},
    {SQLITE_PERM, 11},
    {SQLITE_READONLY, 11},
    {SQLITE_CANTOPEN, 11},
    {SQLITE_AUTH, 11},
    {SQLITE_BUSY, 14},
    {SQLITE_NOMEM, 3},
    {SQLITE_IOERR, 4},
    {SQLITE_CORRUPT, 4},
    {SQLITE_FULL, 4},
    {SQLITE_NOTADB, 4},
    {SQLITE_NOTFOUND, 8},
    {SQLITE_EMPTY, 8},
    {SQLITE_CONSTRAINT, 6},
    {SQLITE_ERROR, 12},
    {SQLITE_INTERNAL, 12},
    {SQLITE_ABORT, 12},
    {SQLITE_LOCKED, 12},
    {SQLITE_INTERRUPT, 12},
    {SQLITE_PROTOCOL, 12},
    {SQLITE_SCHEMA, 12},
    {SQLITE_TOOBIG, 12},
    {SQLITE_MISMATCH, 12},
    {SQLITE_MISUSE, 12},
    {SQLITE_NOLFS, 12},
    {SQLITE_FORMAT, 12},
    {SQLITE_RANGE, 12},
    {SQLITE_NOTICE, 12},
    {SQLITE_WARNING, 12},
    {102, 12},
    {SQLITE_IOERR_READ, 12},
    {SQLITE_CONSTRAINT_PRIMARYKEY, 12},
    {SQLITE_BUSY_TIMEOUT, 12},
};

// Extended codes are not cut to their low byte: SQLITE_IOERR_READ is 266 (10 + 256) and gives 12,
// although SQLITE_IOERR, 10, gives 4.
TEST(MapSQLiteResult, EveryCodeOfTheTable) {
  for (const Mapping& m : kMappings) {
    EXPECT_EQ(mapSQLiteResult(m.sqlite), m.layer) << "SQLite code " << m.sqlite;
  }
}

}  // namespace
