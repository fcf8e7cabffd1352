// The locks that connections of this process hold on a database file stay
// held while the library opens and closes that database again: nothing it
// does outside SQLite (fixing the file's owner and mode, the Vosk backup)
// may close a descriptor of the file, since Linux then gives back every lock
// the process holds on it while SQLite believes them held. Another process
// looks at the locks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "databases/db_fixtures.h"
#include "databases/db_handle.h"
#include "databases/db_other_programs.h"
#include "databases/media_db.h"
#include "databases/payload_db.h"
#include "databases/payload_schema.h"
#include "databases/qmr_db.h"
#include "databases/qmr_schema.h"
#include "databases/vosk_db.h"
#include "databases/vosk_schema.h"
#include "support/file_locks.h"

namespace {

using dbfixture::FixtureDb;
using naxtest::sqliteSharedLockHolder;

std::string thisProcess() { return std::to_string(getpid()); }

void makeQmrAndCache() {
  dbfixture::makeDatabase(dbfixture::qmrPath(), kQmrSchemaLists, 1);
  dbfixture::makeDatabase(dbfixture::cachePath(), kCacheSchemaLists, 1);
}

struct Database {
  const char* name;
  std::string (*path)();
  void (*make)();
  int (*open)(DBHandle**);
  int (*close)(DBHandle*);
};

void PrintTo(const Database& d, std::ostream* os) { *os << d.name; }

const Database kDatabases[] = {
    {"Vosk", dbfixture::voskPath,
     [] { dbfixture::makeDatabase(dbfixture::voskPath(), kVoskSchemaLists, 2); }, voskOpenSession,
     voskCloseSession},
    {"Payload", dbfixture::pdbPath,
     [] { dbfixture::makeDatabase(dbfixture::pdbPath(), kPayloadSchemaLists, 1); },
     pdbOpenSessionNoCreate, pdbCloseSession},
    // The QMR open fixes qmr.db, then opens, fixes and closes the cache.
    {"Qmr", dbfixture::qmrPath, makeQmrAndCache, qmrOpenSessionNoCreate, qmrCloseSession},
    {"Cache", dbfixture::cachePath, makeQmrAndCache, qmrOpenSessionNoCreate, qmrCloseSession},
    {"InstalledMedia", dbfixture::installedMediaPath,
     [] { dbfixture::makeMediaDb(dbfixture::installedMediaPath(), 3); }, mdbOpenSessionNoCreate,
     mdbCloseSession},
};

class DbLocksKept : public ::testing::TestWithParam<Database> {};

// A read transaction holds SQLite's SHARED lock, which keeps every other
// program from committing until it ends.
TEST_P(DbLocksKept, AReadTransactionOfThisProcessKeepsItsLockThroughTheModulesOpenAndClose) {
  const Database& d = GetParam();
  d.make();
  FixtureDb holder(d.path());
  holder.exec("BEGIN");
  holder.column("SELECT count(*) FROM sqlite_master");
  ASSERT_EQ(sqliteSharedLockHolder(d.path()), thisProcess());

  DBHandle* handle = nullptr;
  ASSERT_EQ(d.open(&handle), 0);
  EXPECT_EQ(sqliteSharedLockHolder(d.path()), thisProcess()) << "the open gave the lock back";
  EXPECT_EQ(d.close(handle), 0);
  EXPECT_EQ(sqliteSharedLockHolder(d.path()), thisProcess()) << "the close gave the lock back";

  holder.exec("COMMIT");
  EXPECT_EQ(sqliteSharedLockHolder(d.path()), "none");
}

INSTANTIATE_TEST_SUITE_P(Databases, DbLocksKept, ::testing::ValuesIn(kDatabases),
                         [](const ::testing::TestParamInfo<Database>& info) {
                           return info.param.name;
                         });

// In WAL mode a connection holds its SHARED lock for as long as it is open:
// that is how a program that closes the file tells whether it was the last
// one, which then deletes the WAL and its index.
TEST(DbLocksKept, APayloadSessionInWalModeKeepsItsLockThroughASecondOpenOfTheFile) {
  const std::string pdb = dbfixture::pdbPath();
  dbfixture::makeDatabase(pdb, kPayloadSchemaLists, 1);
  ASSERT_EQ(dbfixture::runSqliteProgram(pdb, "PRAGMA journal_mode=WAL").output, "wal\n");

  DBHandle* session = nullptr;
  ASSERT_EQ(pdbOpenSessionNoCreate(&session), 0);
  ASSERT_EQ(sqliteSharedLockHolder(pdb), thisProcess());
  DBHandle* second = nullptr;
  ASSERT_EQ(pdbOpenSessionNoCreate(&second), 0);
  EXPECT_EQ(sqliteSharedLockHolder(pdb), thisProcess()) << "the second open gave the lock back";
  EXPECT_EQ(pdbCloseSession(second), 0);
  EXPECT_EQ(sqliteSharedLockHolder(pdb), thisProcess()) << "the second close gave it back";

  EXPECT_EQ(pdbCloseSession(session), 0);
  EXPECT_EQ(sqliteSharedLockHolder(pdb), "none");
}

}  // namespace
