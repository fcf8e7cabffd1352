/*
 * Checks DBSession on real SQLite files: how an open brings the schema to its target version, and
 * how queries, writes and closing behave afterwards. A test usually prepares the file through
 * FixtureDb, a separate connection, opens a session with openSession and then reads the file back
 * with storedVersions, hasTable or fileBytes. A failed open does not throw; state() holds its
 * error code. Many of the open tests turn on one rule: a failure of the first step tried is
 * forgiven and the file opens as it is, while a failure of a later step fails the open.
 */
#include "databases/db_session.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "databases/db_as_user.h"
#include "databases/db_fixtures.h"
#include "databases/db_result.h"
#include "support/test_env.h"

namespace {

using dbfixture::fileBytes;
using dbfixture::FixtureDb;
using dbfixture::storedVersions;

// A small schema of the same shape as the installer's: step 1 makes the
// version table and a table of items at version 1, step 2 raises the version
// and adds a table.
const char* const kStep1[] = {
    "CREATE TABLE qmr_meta ( key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (key) );",
    "CREATE TABLE items (name TEXT, note TEXT);",
    "INSERT INTO qmr_meta (key, value) VALUES ('schema_version', 1);",
    "INSERT INTO qmr_meta (key, value) VALUES ('schema_compatibility_version', 1);", nullptr};
// Raises only schema_version. The compatibility version stays 1, so a fully upgraded file reads
// "2/1".
const char* const kStep2[] = {"UPDATE qmr_meta SET value = 2 WHERE key = 'schema_version';",
                              "CREATE TABLE extras (x);", nullptr};
// Fails on its second statement, after the first has changed the version.
const char* const kFailingStep2[] = {"UPDATE qmr_meta SET value = 2 WHERE key = 'schema_version';",
                                     "CREATE TABLE items (again);", nullptr};
// A step that exists but has no statements, unlike a step whose list is missing altogether.
const char* const kEmptyStep[] = {nullptr};

// Entry 0 is step 1, which takes a file from version 0 to 1. The NULL ends the list.
const SchemaStatementList kTwoSteps[] = {kStep1, kStep2, nullptr};
const SchemaStatementList kFailingSecond[] = {kStep1, kFailingStep2, nullptr};
const SchemaStatementList kEmptySecond[] = {kStep1, kEmptyStep, nullptr};
// Shorter than the target of 2, which does not follow from the list's length: an open still asks
// for step 2 and meets the NULL.
const SchemaStatementList kOnlyFirst[] = {kStep1, nullptr};

std::string folder() { return naxtest::sandboxDir() + "/db"; }
std::string dbPath() { return folder() + "/test.db"; }

// Schema mode 0 aims at version 2, modes 1 and 2 at version 1. The session comes as a pointer so
// that a test can end it with reset() and look at the file after it is closed.
std::unique_ptr<DBSession> openSession(SchemaLists lists, bool readOnly = false,
                                       std::uint32_t schemaMode = 0) {
  return std::make_unique<DBSession>(folder(), "test.db", lists, false, readOnly, schemaMode);
}

// Without the table the query gives no row and column() returns "", which differs from the name.
// The name goes into the SQL unquoted, so it must not hold a quote. FixtureDb creates a missing
// file, so check for absence of the file before calling this.
bool hasTable(const std::string& path, const std::string& table) {
  FixtureDb db(path);
  return db.column("SELECT name FROM sqlite_master WHERE type = 'table' AND name = '" + table +
                   "'") == table;
}

class DbSessionOpen : public ::testing::Test {
 protected:
  // The folder is made beforehand because a session can create it only as root.
  void SetUp() override { naxtest::makeDirs(folder()); }
};

TEST_F(DbSessionOpen, BringsANewFileThroughEveryStep) {
  auto session = openSession(kTwoSteps);
  ASSERT_EQ(session->state(), DBSession::kStateOpen);
  session.reset();
  EXPECT_EQ(storedVersions(dbPath()), "2/1");
  EXPECT_TRUE(hasTable(dbPath(), "extras"));
}

TEST_F(DbSessionOpen, SchemaModesOneAndTwoStopAtVersionOne) {
  for (std::uint32_t mode : {1u, 2u}) {
    // Without this the second mode would find the version 1 file of the first and prove nothing.
    // In the first round there is nothing to remove, so the result is ignored.
    std::remove(dbPath().c_str());
    // The temporary session is destroyed at the end of this check, so the file is closed when the
    // versions are read.
    ASSERT_EQ(openSession(kTwoSteps, false, mode)->state(), DBSession::kStateOpen);
    EXPECT_EQ(storedVersions(dbPath()), "1/1") << "mode " << mode;
  }
}

TEST_F(DbSessionOpen, LeavesAFileAtTheTargetUnchanged) {
  dbfixture::makeDatabase(dbPath(), kTwoSteps, 2);
  std::string before = fileBytes(dbPath());
  ASSERT_EQ(openSession(kTwoSteps)->state(), DBSession::kStateOpen);
  // SQLite raises a change counter in the file header with a writing transaction, so equal bytes
  // mean that nothing was written, not merely that the rows are the same.
  EXPECT_EQ(fileBytes(dbPath()), before);
}

// On a new file step 1 is the first tried and succeeds, so the failure of step 2 is not forgiven.
// Each step has a transaction of its own, which is why version 1 survives. The state is the
// general kVoskErrNotOpen, not the code of the failed statement.
TEST_F(DbSessionOpen, RollsBackAFailedLaterStepAndFailsWithNotOpen) {
  auto session = openSession(kFailingSecond);
  EXPECT_EQ(session->state(), static_cast<std::uint32_t>(kVoskErrNotOpen));
  EXPECT_EQ(session->db(), nullptr);
  session.reset();
  EXPECT_EQ(storedVersions(dbPath()), "1/1") << "step 1 stays, step 2's UPDATE is rolled back";
}

// The same failing step as in the test above, but the file starts at version 1. Step 2 is now the
// first tried, so the open succeeds and the rollback leaves version 1.
TEST_F(DbSessionOpen, ForgivesTheFirstStepTriedAndKeepsTheOldVersion) {
  dbfixture::makeDatabase(dbPath(), kTwoSteps, 1);
  std::string before = fileBytes(dbPath());
  ASSERT_EQ(openSession(kFailingSecond)->state(), DBSession::kStateOpen);
  EXPECT_EQ(fileBytes(dbPath()), before);
}

// One stored state and its outcome. The name also becomes part of the test's name, so it may hold
// only letters, digits and underscores.
struct StoredRows {
  const char* name;
  const char* version;        // NULL: no row
  const char* compatibility;  // NULL: no row
  // 0 for an open session, otherwise the error code expected in state().
  int expectedState;
  // True asks for identical bytes after the open, false for a finished upgrade to "2/1".
  bool unchanged;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base next to the one from DbSessionOpen.
class DbSessionStoredVersions : public DbSessionOpen,
                                public ::testing::WithParamInterface<StoredRows> {};

// A file whose version rows were written by another program (step 1's tables
// exist); the open's target is 2.
TEST_P(DbSessionStoredVersions, DecideTheSteps) {
  const StoredRows& rows = GetParam();
  {
    FixtureDb db(dbPath());
    // Only the two CREATE statements of step 1 run. Its version rows are left out, so that the
    // case alone decides which rows exist.
    db.exec(kStep1[0]);
    db.exec(kStep1[1]);
    if (rows.version)
      db.exec(std::string("INSERT INTO qmr_meta VALUES ('schema_version', '") + rows.version +
              "')");
    if (rows.compatibility) {
      db.exec(std::string("INSERT INTO qmr_meta VALUES ('schema_compatibility_version', '") +
              rows.compatibility + "')");
    }
  }
  std::string before = fileBytes(dbPath());
  auto session = openSession(kTwoSteps);
  EXPECT_EQ(session->state(), static_cast<std::uint32_t>(rows.expectedState));
  if (rows.expectedState != 0) {
    EXPECT_EQ(session->db(), nullptr) << "a failed open is closed";
  }
  session.reset();
  if (rows.unchanged) {
    EXPECT_EQ(fileBytes(dbPath()), before);
  } else {
    EXPECT_EQ(storedVersions(dbPath()), "2/1");
  }
}

// With a target of 2 the compatibility version decides about newer files: 3/3 is refused because 3
// is above 2, while 3/1 opens without a step. A file already at the target still needs its
// compatibility row. A forgiven step also ends the upgrade: for "two", step 2 would succeed on the
// existing tables, yet the file must stay unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, DbSessionStoredVersions,
    ::testing::Values(StoredRows{"TooNew", "3", "3", kVoskErrSchemaTooNew, true},
                      StoredRows{"NewerButCompatible", "3", "1", 0, true},
                      StoredRows{"AtTargetWithoutCompatibilityRow", "2", nullptr, kVoskErrNotFound,
                                 true},
                      // Not a number counts as 0: step 1 is tried, fails on its tables, forgiven.
                      StoredRows{"VersionNotANumber", "two", "1", 0, true},
                      // Step 0 is refused and, being the first tried, forgiven.
                      StoredRows{"NegativeVersion", "-1", "1", 0, true},
                      // Only the leading number counts.
                      StoredRows{"LeadingNumber", "2abc", "1", 0, true},
                      StoredRows{"VersionOneIsUpgraded", "1", "1", 0, false}),
    [](const ::testing::TestParamInfo<StoredRows>& info) { return info.param.name; });

// No version table counts as version 0, so step 1 is tried. It creates qmr_meta, then fails on the
// existing items table. The rollback takes qmr_meta away again, and the failure is forgiven
// because this was the first step tried.
TEST_F(DbSessionOpen, AFileWithoutTheVersionTableButWithTheTablesOpensUnchanged) {
  {
    FixtureDb db(dbPath());
    db.exec("CREATE TABLE items (name TEXT, note TEXT)");
  }
  std::string before = fileBytes(dbPath());
  ASSERT_EQ(openSession(kTwoSteps)->state(), DBSession::kStateOpen);
  EXPECT_EQ(fileBytes(dbPath()), before);
}

TEST_F(DbSessionOpen, AnEmptyStepCommitsNothingAndRunsAgainAtEveryOpen) {
  dbfixture::makeDatabase(dbPath(), kTwoSteps, 1);
  // The version moves only through a step's own statements. An empty step leaves it at 1, so the
  // second open starts from the same place and must succeed as well.
  for (int open = 0; open < 2; ++open) {
    ASSERT_EQ(openSession(kEmptySecond)->state(), DBSession::kStateOpen);
    EXPECT_EQ(storedVersions(dbPath()), "1/1");
  }
}

TEST_F(DbSessionOpen, AMissingStepListIsNoSchemaStep) {
  // New file: step 1 runs, step 2 has no list and is not the first tried.
  EXPECT_EQ(openSession(kOnlyFirst)->state(), static_cast<std::uint32_t>(kVoskErrNoSchemaStep));
  // Step 1 was committed before the missing step 2 failed the open. This is what makes step 2 the
  // first step tried in the next open.
  EXPECT_EQ(storedVersions(dbPath()), "1/1");
  // At version 1 the missing step is the first tried: forgiven.
  auto session = openSession(kOnlyFirst);
  ASSERT_EQ(session->state(), DBSession::kStateOpen);
  // Steps count from 1, so 0 is a bad argument.
  EXPECT_EQ(session->applySchemaStep(0), kVoskErrInvalidArgument);
  EXPECT_EQ(session->applySchemaStep(2), kVoskErrNoSchemaStep);
  // The list has one step and its NULL, so entry 5 lies outside the array. The search has to stop
  // at the NULL and must not index straight to the step.
  EXPECT_EQ(session->applySchemaStep(5), kVoskErrNoSchemaStep);
  session->closeDatabase();
  // Step 1 does exist in the list, but a closed database is reported first.
  EXPECT_EQ(session->applySchemaStep(1), kVoskErrNotOpen);
}

// A folder takes the place of the database file, so SQLite cannot open it. The checks cover the
// folder's inside and the journal name that SQLite would use beside it.
TEST_F(DbSessionOpen, APathThatIsAFolderIsNotOpenAndNothingIsCreated) {
  naxtest::makeDirs(dbPath());
  EXPECT_EQ(openSession(kTwoSteps)->state(), static_cast<std::uint32_t>(kVoskErrNotOpen));
  EXPECT_TRUE(std::filesystem::is_empty(dbPath()));
  EXPECT_FALSE(naxtest::pathExists(dbPath() + "-journal"));
}

TEST(DbSessionFolders, AsRootMakesTheMissingFoldersThenTheFile) {
  if (!dbfixture::runningAsRoot()) GTEST_SKIP() << "folder creation is root only";
  std::string deep = naxtest::sandboxDir() + "/a/b/c";
  // The session stays open while the modes are read, so they are already set by the open and not
  // by the close.
  DBSession session(deep, "test.db", kTwoSteps, false, false, 0);
  ASSERT_EQ(session.state(), DBSession::kStateOpen);
  struct stat st {};
  ASSERT_EQ(stat((naxtest::sandboxDir() + "/a").c_str(), &st), 0);
  // The folders above the database folder keep the mode that fsMakeDirectory gives them. Only the
  // last folder and the file get the modes of fsFixPermissions.
  EXPECT_EQ(st.st_mode & 07777, 0775u);
  ASSERT_EQ(stat(deep.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u) << "the database folder gets the fixed mode";
  ASSERT_EQ(stat((deep + "/test.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(DbSessionFolders, AUserThatIsNotRootGetsPermissionAndNothingIsCreated) {
  std::string base = naxtest::sandboxDir() + "/open";
  naxtest::makeDirs(base);
  // Everyone may write here, so the refusal comes from the session's own rule that only root makes
  // folders.
  chmod(base.c_str(), 0777);
  std::string out = dbfixture::runUnprivileged([&] {
    DBSession session(base + "/missing", "test.db", kTwoSteps, false, false, 0);
    return std::to_string(session.state());
  });
  EXPECT_EQ(out, "11");
  EXPECT_FALSE(naxtest::pathExists(base + "/missing"));
}

TEST_F(DbSessionOpen, AReadOnlySessionNeverCreatesTheFile) {
  EXPECT_EQ(openSession(kTwoSteps, true)->state(), static_cast<std::uint32_t>(kVoskErrNotFound));
  EXPECT_FALSE(naxtest::pathExists(dbPath()));
  naxtest::writeFile(naxtest::sandboxDir() + "/a-file", "x");
  // Here the parent is a regular file, so the system reports ENOTDIR instead of ENOENT. The
  // session answers with an I/O error and not with "not found".
  DBSession underAFile(naxtest::sandboxDir() + "/a-file", "test.db", kTwoSteps, false, true, 2);
  EXPECT_EQ(underAFile.state(), static_cast<std::uint32_t>(kVoskErrIO));
}

TEST_F(DbSessionOpen, AReadOnlySessionAppliesNoSchema) {
  dbfixture::makeDatabase(dbPath(), kTwoSteps, 1);
  // 0700 differs from the 0755 that a writable session would set, so an unwanted permission fix
  // would show.
  chmod(folder().c_str(), 0700);
  std::string before = fileBytes(dbPath());
  ASSERT_EQ(openSession(kTwoSteps, true)->state(), DBSession::kStateOpen);
  EXPECT_EQ(fileBytes(dbPath()), before);
  struct stat st {};
  ASSERT_EQ(stat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u) << "a read-only session fixes no permissions";
}

// A COMMIT that waits out the busy time-out (another program reading) must not
// leave the step's transaction and its write lock behind.
TEST_F(DbSessionOpen, AFailedCommitOfTheFirstStepLeavesNoLockBehind) {
  dbfixture::makeDatabase(dbPath(), kTwoSteps, 1);
  FixtureDb reader(dbPath());
  // The explicit transaction keeps the shared lock after column() has finished its statement.
  // Without BEGIN the lock would be gone at once.
  reader.exec("BEGIN");
  reader.column("SELECT count(*) FROM items");  // holds a shared lock
  auto started = std::chrono::steady_clock::now();
  // Step 2 can run its statements beside the reader, but its COMMIT needs the file exclusively and
  // gives up after the time-out. Being the first step tried, it is forgiven, so the session is
  // open at version 1.
  auto session = openSession(kTwoSteps);
  auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(session->state(), DBSession::kStateOpen);
  // A wait of nearly two seconds shows that the COMMIT ran into the reader's lock and did not fail
  // at once for another reason.
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  // With the reader's lock gone, the still open session is the only one that could block the
  // writer.
  reader.exec("COMMIT");
  FixtureDb writer(dbPath());
  // No waiting: a write lock left by the session would make BEGIN IMMEDIATE fail immediately.
  sqlite3_busy_timeout(writer.db(), 0);
  EXPECT_NO_THROW(writer.exec("BEGIN IMMEDIATE; INSERT INTO items VALUES ('w', 'x'); COMMIT;"));
  EXPECT_EQ(storedVersions(dbPath()), "1/1");
}

// Adds a file at version 2 with three items, where the note of 'two' is NULL, and a session that
// stays open for the test. As the file is at the target, the open itself writes nothing.
class DbSessionQueries : public DbSessionOpen {
 protected:
  void SetUp() override {
    // This override replaces the one of DbSessionOpen, so the call is needed to get the folder.
    DbSessionOpen::SetUp();
    dbfixture::makeDatabase(dbPath(), kTwoSteps, 2);
    FixtureDb db(dbPath());
    db.exec(
        "INSERT INTO items VALUES ('one', 'first'); INSERT INTO items VALUES ('two', NULL);"
        "INSERT INTO items VALUES ('three', 'third');");
    session_ = openSession(kTwoSteps);
    ASSERT_EQ(session_->state(), DBSession::kStateOpen);
  }
  std::unique_ptr<DBSession> session_;
};

TEST_F(DbSessionQueries, QueryValueCopiesTheFirstRowsFirstColumn) {
  char* value = nullptr;
  // The SQL is a format string. %q doubles the single quotes in a value but adds none around it,
  // so the statement supplies them itself.
  EXPECT_EQ(session_->queryValue(&value, "SELECT note FROM items WHERE name = '%q'", "one"), 0);
  EXPECT_STREQ(value, "first");
  EXPECT_EQ(session_->queryValue(&value, "SELECT note FROM items ORDER BY rowid DESC"), 0);
  EXPECT_STREQ(value, "third") << "only the first row is read";
}

// A NULL cell and a missing row both leave a null pointer, so only the result code tells them
// apart. A statement that does not compile leaves an empty text instead.
TEST_F(DbSessionQueries, QueryValueOutcomes) {
  char* value = nullptr;
  EXPECT_EQ(session_->queryValue(&value, "SELECT note FROM items WHERE name = 'two'"), 0);
  EXPECT_EQ(value, nullptr) << "a SQL NULL cell";
  EXPECT_EQ(session_->queryValue(&value, "SELECT note FROM items WHERE name = 'none'"),
            kVoskErrNotFound);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(session_->queryValue(&value, "SELECT note FROM missing_table"), kVoskErrDatabase);
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "") << "a statement that does not compile leaves the empty text";
  EXPECT_EQ(session_->queryValue(nullptr, "SELECT 1"), kVoskErrInvalidArgument);
}

// The list is flat, row after row: 3 rows of 2 columns give entries 0 to 5, and entry 6 is the
// closing NULL. Entry 3 is a NULL cell, so a reader of nullable columns cannot stop at the first
// null pointer and has to know the number of rows.
TEST_F(DbSessionQueries, QueryListHoldsEveryColumnOfEveryRowWithNullEntries) {
  char** list = nullptr;
  ASSERT_EQ(session_->queryList(&list, "SELECT name, note FROM items ORDER BY rowid"), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list[0], "one");
  EXPECT_STREQ(list[1], "first");
  EXPECT_STREQ(list[2], "two");
  EXPECT_EQ(list[3], nullptr);
  EXPECT_STREQ(list[4], "three");
  EXPECT_STREQ(list[5], "third");
  EXPECT_EQ(list[6], nullptr);
}

TEST_F(DbSessionQueries, QueryListOutcomes) {
  char** list = nullptr;
  EXPECT_EQ(session_->queryList(&list, "SELECT name FROM items WHERE name = 'none'"),
            kVoskErrNotFound);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0], nullptr) << "the empty list";
  // The same pointer, not just equal content: no rows and a failed statement both hand out the one
  // shared list.
  EXPECT_EQ(list, DBSession::emptyList());
  EXPECT_EQ(session_->queryList(&list, "SELECT nothing FROM items"), kVoskErrDatabase);
  EXPECT_EQ(list, DBSession::emptyList());
  EXPECT_EQ(session_->queryList(nullptr, "SELECT 1"), kVoskErrInvalidArgument);
}

// Values from outside are quoted by '%q': quotes, semicolons and keywords in
// them are matched as text and never change the statement.
TEST_F(DbSessionQueries, QuotedValuesAreMatchedLiterally) {
  // Pasted in without quoting, the first value would turn the condition into name = 'x' OR '1'='1'
  // and match every row.
  const char* hostile[] = {"x' OR '1'='1", "'; DROP TABLE items; --", "one' --", "o'ne"};
  for (const char* value : hostile) {
    char* note = nullptr;
    EXPECT_EQ(session_->queryValue(&note, "SELECT note FROM items WHERE name = '%q'", value),
              kVoskErrNotFound)
        << value;
  }
  {
    FixtureDb db(dbPath());
    // The doubled quotes store exactly the text of hostile[0], so the same value that found
    // nothing above now finds this row.
    db.exec("INSERT INTO items VALUES ('x'' OR ''1''=''1', 'literal')");
  }
  char* note = nullptr;
  EXPECT_EQ(session_->queryValue(&note, "SELECT note FROM items WHERE name = '%q'", hostile[0]), 0);
  EXPECT_STREQ(note, "literal");
  char** names = nullptr;
  EXPECT_EQ(session_->queryList(&names, "SELECT name FROM items"), 0) << "items still exists";
}

TEST_F(DbSessionQueries, AClosedSessionAnswersSelectWithNotFoundAndOthersWithNotOpen) {
  EXPECT_EQ(session_->closeDatabase(), 0);
  EXPECT_EQ(session_->state(), DBSession::kStateNotOpen);
  EXPECT_EQ(session_->db(), nullptr);
  char* value = nullptr;
  // A read on a closed session looks like an empty result, so a caller who must know the
  // difference has to ask state().
  EXPECT_EQ(session_->queryValue(&value, "SELECT note FROM items"), kVoskErrNotFound);
  EXPECT_EQ(session_->exec("DELETE FROM items"), kVoskErrNotOpen);
  EXPECT_EQ(session_->commit(), 0);
  EXPECT_EQ(session_->closeDatabase(), 0) << "closing twice does nothing";
}

TEST_F(DbSessionQueries, AWriteOpensATransactionThatLastsUntilCommit) {
  ASSERT_EQ(session_->exec("INSERT INTO items VALUES ('%q', 'pending')", "four"), 0);
  EXPECT_EQ(sqlite3_get_autocommit(session_->db()), 0) << "the write opened a transaction";
  FixtureDb other(dbPath());
  // The other connection still counts three rows because the insert is not committed. column()
  // finishes its statement, so no shared lock remains to hold up the commit that follows.
  EXPECT_EQ(other.column("SELECT count(*) FROM items"), "3");
  EXPECT_EQ(session_->commit(), 0);
  EXPECT_EQ(other.column("SELECT count(*) FROM items"), "4");
  EXPECT_EQ(session_->commit(), 0) << "nothing open: nothing to commit";
}

TEST_F(DbSessionQueries, CloseRollsBackAnUncommittedWrite) {
  ASSERT_EQ(session_->exec("DELETE FROM items"), 0);
  // Destroying the session must drop the open transaction and not commit it, so all three rows are
  // back.
  session_.reset();
  FixtureDb other(dbPath());
  EXPECT_EQ(other.column("SELECT count(*) FROM items"), "3");
}

TEST_F(DbSessionQueries, AFailingStatementReportsItsSpecificCode) {
  {
    FixtureDb db(dbPath());
    // The table is added by a second connection while the session is open, and the session has to
    // notice the changed schema by itself.
    db.exec("CREATE TABLE keyed (k TEXT PRIMARY KEY); INSERT INTO keyed VALUES ('a');");
  }
  // The duplicate key gives the constraint code and not the general kVoskErrDatabase that a
  // statement which does not compile gives.
  EXPECT_EQ(session_->exec("INSERT INTO keyed VALUES ('%q')", "a"), kVoskErrConstraint);
}

}  // namespace
