/*
 * Tests the life of a vosk.db session: opening with or without creation, upgrading from version 1
 * to 2, querying install states, committing, closing and backing up. Tests prepare a file in a
 * chosen state, run the session calls, then look at the result through a separate FixtureDb
 * connection or by comparing raw bytes. Commit and close both refresh the backup copy, so the
 * backup tests depend on the session tests' calls as well as on the direct backup call. Inner
 * scopes around FixtureDb objects matter, because an open connection can hold locks that change
 * what the session can do.
 */
#include "databases/vosk_db.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "databases/db_as_user.h"
#include "databases/db_fixtures.h"
#include "databases/db_handle.h"
#include "databases/db_result.h"
#include "databases/vosk_schema.h"
#include "support/test_env.h"

namespace {

using dbfixture::fileBytes;
using dbfixture::FixtureDb;
using dbfixture::storedVersions;
using dbfixture::voskPath;

// A marker that lets tests separate three outcomes of an open: pointer left alone, pointer set to
// null, and a real handle.
DBHandle* const kUntouched = reinterpret_cast<DBHandle*>(0x1);

// Ids go into the SQL text as they are, so a caller must double quotes: "it''s" stores it's. The
// inserts join a transaction the caller has begun, which the concurrent backup test uses to keep a
// row pending.
void addPayloads(FixtureDb& db, std::initializer_list<const char*> ids) {
  for (const char* id : ids) {
    db.exec(std::string("INSERT INTO mell_payload VALUES ('") + id + "', 'F', 'N', '1', 'S')");
  }
}

// Lists the triggers on upgraded_payloads by name, joined with "|", so one string comparison
// covers both their presence and the absence of others.
std::string triggersOf(const std::string& path) {
  FixtureDb db(path);
  return db.column(
      "SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'upgraded_payloads' "
      "ORDER BY name");
}

enum class FileState { kMissing, kEmpty, kCurrent, kVersionOne, kTooNew };

void makeFile(FileState state) {
  switch (state) {
    case FileState::kMissing:
      // Makes the folder but no file. Folder creation is root only, so this lets the missing-file
      // cases run as another user too.
      dbfixture::makeDirs(dbfixture::voskDir());
      break;
    case FileState::kEmpty:
      // SQLite accepts a zero-byte file as an empty database, so an open can build the schema in
      // it, even the open that must not create files.
      dbfixture::writeBytes(voskPath(), "");
      break;
    case FileState::kCurrent:
      dbfixture::makeDatabase(voskPath(), kVoskSchemaLists, 2);
      break;
    case FileState::kVersionOne:
      dbfixture::makeDatabase(voskPath(), kVoskSchemaLists, 1);
      break;
    case FileState::kTooNew: {
      dbfixture::makeDatabase(voskPath(), kVoskSchemaLists, 2);
      FixtureDb db(voskPath());
      // The rest of the file matches kCurrent, so the refusal with 13 comes from this one value:
      // compatibility version 3 is above the schema version 2 that the file otherwise has.
      db.exec("UPDATE qmr_meta SET value = '3' WHERE key = 'schema_compatibility_version'");
      break;
    }
  }
}

struct OpenCase {
  const char* name;
  FileState file;
  bool noCreate;
  int result;
  // "unchanged" asks for the same bytes as before the open; other text, such as "2/1", is compared
  // with the stored versions.
  const char* versionsAfter;  // "missing": no file afterwards
};

class VoskOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(VoskOpen, OnEachKindOfFile) {
  const OpenCase& c = GetParam();
  makeFile(c.file);
  // Taken before the open and used only by the "unchanged" cases, so its value for a missing file
  // does not matter.
  std::string before = fileBytes(voskPath());
  DBHandle* handle = kUntouched;
  int result = c.noCreate ? voskOpenSessionNoCreate(&handle) : voskOpenSession(&handle);
  EXPECT_EQ(result, c.result);
  // Three outcomes for the pointer: success gives a handle of the Vosk kind, a no-create open of a
  // missing file leaves kUntouched in place, and the other failures set it to null. TooNewNoCreate
  // is in the last group, because its file was found.
  if (result == 0) {
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->kind, kDBKindVosk);
    EXPECT_EQ(voskCloseSession(handle), 0);
  } else if (c.noCreate && c.file == FileState::kMissing) {
    EXPECT_EQ(handle, kUntouched) << "the no-create open leaves the handle alone";
  } else {
    EXPECT_EQ(handle, nullptr);
  }
  // The conversion to std::string compares the text; == on two const char pointers would compare
  // addresses.
  if (std::string(c.versionsAfter) == "missing") {
    EXPECT_FALSE(naxtest::pathExists(voskPath()));
  } else if (std::string(c.versionsAfter) == "unchanged") {
    EXPECT_EQ(fileBytes(voskPath()), before);
  } else {
    EXPECT_EQ(storedVersions(voskPath()), c.versionsAfter);
  }
}

// Each file state runs through both opens, and the two differ only for a missing file: creation
// gives 0 and "2/1", no-create gives 8 and no file. VersionOne moves from 1 to 2 either way. The
// last argument turns the labels into test names, which must be unique.
INSTANTIATE_TEST_SUITE_P(
    Files, VoskOpen,
    ::testing::Values(OpenCase{"MissingCreated", FileState::kMissing, false, 0, "2/1"},
                      OpenCase{"MissingNoCreate", FileState::kMissing, true, 8, "missing"},
                      OpenCase{"Empty", FileState::kEmpty, false, 0, "2/1"},
                      OpenCase{"EmptyNoCreate", FileState::kEmpty, true, 0, "2/1"},
                      OpenCase{"Current", FileState::kCurrent, false, 0, "unchanged"},
                      OpenCase{"CurrentNoCreate", FileState::kCurrent, true, 0, "unchanged"},
                      OpenCase{"VersionOne", FileState::kVersionOne, false, 0, "2/1"},
                      OpenCase{"VersionOneNoCreate", FileState::kVersionOne, true, 0, "2/1"},
                      OpenCase{"TooNew", FileState::kTooNew, false, 13, "unchanged"},
                      OpenCase{"TooNewNoCreate", FileState::kTooNew, true, 13, "unchanged"}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return info.param.name; });

TEST(VoskOpenSession, RefusesANullOutPointer) {
  EXPECT_EQ(voskOpenSession(nullptr), kVoskErrInvalidArgument);
  // The argument is refused before a folder is made.
  EXPECT_FALSE(naxtest::pathExists(dbfixture::orvexDir()));
}

TEST(VoskOpenSession, AsRootCreatesTheFoldersAndTheFile) {
  if (!dbfixture::runningAsRoot()) GTEST_SKIP() << "folder creation is root only";
  DBHandle* handle = nullptr;
  ASSERT_EQ(voskOpenSession(&handle), 0);
  EXPECT_EQ(voskCloseSession(handle), 0);
  EXPECT_EQ(storedVersions(voskPath()), "2/1");
  struct stat st {};
  ASSERT_EQ(stat(dbfixture::voskDir().c_str(), &st), 0);
  // Other users may read the database but not write it, unlike the QMR cache, which is open to
  // writing by everyone.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_EQ(stat(voskPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(VoskOpenSession, AUserThatIsNotRootCannotCreateTheFolders) {
  std::string out = dbfixture::runUnprivileged([] {
    // Starting from kUntouched shows that the failed open itself sets the pointer to null.
    DBHandle* handle = kUntouched;
    int result = voskOpenSession(&handle);
    return std::to_string(result) + (handle == nullptr ? " no handle" : " handle");
  });
  EXPECT_EQ(out, "11 no handle");
  EXPECT_FALSE(naxtest::pathExists(dbfixture::orvexDir()));
}

TEST(VoskOpenSession, APathThatIsAFolderIsNotOpen) {
  // Makes a folder at the very path where the database file belongs.
  dbfixture::makeDirs(voskPath());
  DBHandle* handle = kUntouched;
  EXPECT_EQ(voskOpenSession(&handle), kVoskErrNotOpen);
  EXPECT_EQ(handle, nullptr);
}

// Upgrade rows written by an older program: A by B, B by C, and a chain of 40
// links; step 2 points every row at the last payload of its chain.
TEST(VoskUpgrade, ResolvesUpgradeChainsAndAddsTheTriggers) {
  dbfixture::makeDatabase(voskPath(), kVoskSchemaLists, 1);
  {
    // The scope closes this connection before the session opens the file and upgrades it.
    FixtureDb db(voskPath());
    addPayloads(db, {"A", "B", "C", "D"});
    db.exec(
        "INSERT INTO upgraded_payloads VALUES ('A', 'B'); "
        "INSERT INTO upgraded_payloads VALUES ('B', 'C');");
    // The bound is inclusive: 40 links join 41 payloads, L0 to L40.
    for (int i = 0; i <= 40; ++i) {
      db.exec("INSERT INTO mell_payload VALUES ('L" + std::to_string(i) + "', 'F', 'N', '1', 'S')");
    }
    // Links L0 to L1, L1 to L2 and so on up to L39 to L40, so L40 is the one end of the chain.
    for (int i = 0; i < 40; ++i) {
      db.exec("INSERT INTO upgraded_payloads VALUES ('L" + std::to_string(i) + "', 'L" +
              std::to_string(i + 1) + "')");
    }
  }
  DBHandle* handle = nullptr;
  ASSERT_EQ(voskOpenSession(&handle), 0);
  ASSERT_EQ(voskCloseSession(handle), 0);

  FixtureDb db(voskPath());
  // A pointed at B and B at C; after the upgrade both point straight at C.
  EXPECT_EQ(db.column("SELECT payloadIDUpgraded FROM upgraded_payloads WHERE payloadIDOriginal "
                      "IN ('A', 'B') ORDER BY payloadIDOriginal"),
            "C|C");
  // DISTINCT folds the 40 rows into one value only if each of them reached the end. A step that
  // followed a limited number of links would leave more names here.
  EXPECT_EQ(db.column("SELECT DISTINCT payloadIDUpgraded FROM upgraded_payloads WHERE "
                      "payloadIDOriginal LIKE 'L%'"),
            "L40");
  EXPECT_EQ(storedVersions(voskPath()), "2/1");
  EXPECT_EQ(triggersOf(voskPath()), "insert_upgraded_payloads|update_upgraded_payloads");

  // The triggers keep new rows resolved: D upgraded by A now reaches C.
  db.exec("INSERT INTO upgraded_payloads VALUES ('D', 'A')");
  // A already points at C, so the insert trigger needs that row to turn D's target from A into C.
  EXPECT_EQ(db.column("SELECT payloadIDUpgraded FROM upgraded_payloads WHERE payloadIDOriginal = "
                      "'D'"),
            "C");
}

TEST(VoskUpgrade, ASecondOpenRunsNoStep) {
  dbfixture::makeDatabase(voskPath(), kVoskSchemaLists, 1);
  DBHandle* handle = nullptr;
  ASSERT_EQ(voskOpenSession(&handle), 0);
  voskCloseSession(handle);
  std::string upgraded = fileBytes(voskPath());
  ASSERT_EQ(voskOpenSession(&handle), 0);
  voskCloseSession(handle);
  // Byte equality is stricter than comparing versions: a second run of the step that ended with
  // the same rows could still alter the file.
  EXPECT_EQ(fileBytes(voskPath()), upgraded);
}

// A file owned by root that another user can only read: the pending step fails
// on its first write, is rolled back and forgiven; reads still work.
TEST(VoskUpgrade, AFileTheUserCannotWriteOpensAtItsVersion) {
  if (!dbfixture::runningAsRoot()) GTEST_SKIP() << "needs a file owned by another user";
  dbfixture::makeDatabase(voskPath(), kVoskSchemaLists, 1);
  {
    FixtureDb db(voskPath());
    addPayloads(db, {"P"});
    // Stores install state 3, which the unprivileged read has to find in the version 1 layout.
    db.exec(
        "INSERT INTO mell_collection VALUES ('C', 'P', 0, 0);"
        "INSERT INTO mell_collection_payload VALUES ('C', 'P', 3, 0);");
  }
  // Others may read but not write. Root is not held back by these bits, so the open has to run as
  // another user.
  chmod(voskPath().c_str(), 0644);
  std::string before = fileBytes(voskPath());
  std::string out = dbfixture::runUnprivileged([] {
    DBHandle* handle = nullptr;
    int opened = voskOpenSessionNoCreate(&handle);
    if (opened != 0) return "open=" + std::to_string(opened);
    // Starts at a value that is not stored, so the 3 in the result must come from the query.
    int state = -1;
    int queried = voskGetInstallState(handle, "C", "P", &state);
    voskCloseSession(handle);
    return "open=0 query=" + std::to_string(queried) + " state=" + std::to_string(state);
  });
  EXPECT_EQ(out, "open=0 query=0 state=3");
  // The failed upgrade step must leave no trace in the file.
  EXPECT_EQ(fileBytes(voskPath()), before);
}

class VoskInstallState : public ::testing::Test {
 protected:
  void SetUp() override {
    dbfixture::makeDatabase(voskPath(), kVoskSchemaLists, 2);
    FixtureDb db(voskPath());
    addPayloads(db, {"P1", "P2", "it''s"});
    // Two pairs have a state: C1 with P1 has 2, and C'1 with it's has 5. P2 exists as a payload
    // but belongs to no collection, which gives a not-found case with both names known.
    db.exec(
        "INSERT INTO mell_collection VALUES ('C1', 'P1', 0, 0);"
        "INSERT INTO mell_collection VALUES ('C''1', 'P1', 0, 0);"
        "INSERT INTO mell_collection_payload VALUES ('C1', 'P1', 2, 0);"
        "INSERT INTO mell_collection_payload VALUES ('C''1', 'it''s', 5, 0);");
    ASSERT_EQ(voskOpenSession(&handle_), 0);
  }
  void TearDown() override {
    if (handle_ != nullptr) voskCloseSession(handle_);
  }
  DBHandle* handle_ = nullptr;
};

// Lookups match exactly, letter case included, and take quotes as data. State starts at -1 and
// ends at 0 when nothing is found, so the query writes its out value on not found as well.
TEST_F(VoskInstallState, FoundNotFoundAndQuotedValues) {
  struct Case {
    const char* collection;
    const char* payload;
    int result;
    int state;
  } cases[] = {
      {"C1", "P1", 0, 2},
      {"C1", "P2", kVoskErrNotFound, 0},
      {"c1", "P1", kVoskErrNotFound, 0},
      {"C'1", "it's", 0, 5},
      {"C1' OR '1'='1", "P1", kVoskErrNotFound, 0},
      {"C1", "P1'; DELETE FROM mell_collection_payload; --", kVoskErrNotFound, 0},
  };
  for (const Case& c : cases) {
    int state = -1;
    EXPECT_EQ(voskGetInstallState(handle_, c.collection, c.payload, &state), c.result)
        << c.collection << " / " << c.payload;
    EXPECT_EQ(state, c.state) << c.collection << " / " << c.payload;
  }
  FixtureDb db(voskPath());
  // Both seeded rows are still there, so the DELETE inside a payload name was not run as SQL.
  EXPECT_EQ(db.column("SELECT count(*) FROM mell_collection_payload"), "2");
}

TEST_F(VoskInstallState, RefusesNullArguments) {
  int state = 0;
  EXPECT_EQ(voskGetInstallState(nullptr, "C1", "P1", &state), kVoskErrInvalidArgument);
  EXPECT_EQ(voskGetInstallState(handle_, nullptr, "P1", &state), kVoskErrInvalidArgument);
  EXPECT_EQ(voskGetInstallState(handle_, "C1", nullptr, &state), kVoskErrInvalidArgument);
  EXPECT_EQ(voskGetInstallState(handle_, "C1", "P1", nullptr), kVoskErrInvalidArgument);
}

TEST(VoskClose, RefusesANullHandle) {
  EXPECT_EQ(voskCloseSession(nullptr), kVoskErrInvalidArgument);
  EXPECT_EQ(voskCommitSession(nullptr), kVoskErrInvalidArgument);
  // Refusing a null handle must not start a backup or create folders.
  EXPECT_FALSE(naxtest::pathExists(dbfixture::orvexDir()));
}

TEST(VoskBackup, WithoutTheDatabaseNothingIsDone) {
  EXPECT_EQ(voskBackupDatabase(), kVoskErrNotFound);
  EXPECT_FALSE(naxtest::pathExists(dbfixture::orvexDir()));
}

// Joins the entry names with ";", hidden files included. The iteration order is unspecified, so
// the result suits comparison only while one entry is expected. A missing folder makes the
// iterator throw.
std::string backupFolderEntries() {
  std::string names;
  for (const auto& entry : std::filesystem::directory_iterator(dbfixture::orvexDir() + "/backup")) {
    names += entry.path().filename().string() + ";";
  }
  return names;
}

TEST(VoskBackup, CommitAndCloseRefreshAWholeCopy) {
  dbfixture::makeDatabase(voskPath(), kVoskSchemaLists, 2);
  // With the folder already there, the test needs no root rights.
  dbfixture::makeDirs(dbfixture::orvexDir() + "/backup");
  DBHandle* handle = nullptr;
  ASSERT_EQ(voskOpenSession(&handle), 0);
  {
    // The row is written through another connection, so the copy has to reflect the database file
    // and not merely what this session wrote. The scope closes the connection before the commit.
    FixtureDb db(voskPath());
    addPayloads(db, {"P1"});
  }
  EXPECT_EQ(voskCommitSession(handle), 0);
  {
    // The backup already holds P1 while the session is still open, so the commit alone refreshed
    // it.
    FixtureDb backup(dbfixture::backupPath());
    EXPECT_EQ(backup.column("SELECT payloadID FROM mell_payload"), "P1");
  }
  {
    FixtureDb db(voskPath());
    addPayloads(db, {"P2"});
  }
  // The close takes a further copy: P2 was added after the commit and must appear beside P1.
  EXPECT_EQ(voskCloseSession(handle), 0);
  FixtureDb backup(dbfixture::backupPath());
  EXPECT_EQ(backup.column("SELECT payloadID FROM mell_payload ORDER BY payloadID"), "P1|P2");
  EXPECT_EQ(backup.column("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(backupFolderEntries(), "vosk.db;") << "no partial copy is left beside it";
}

TEST(VoskBackup, AsRootCreatesTheBackupFolder) {
  if (!dbfixture::runningAsRoot()) GTEST_SKIP() << "folder creation is root only";
  dbfixture::makeDatabase(voskPath(), kVoskSchemaLists, 2);
  // A mode other than the 0644 of a newly created database, so a match shows that the mode was
  // taken over from the source.
  chmod(voskPath().c_str(), 0640);
  EXPECT_EQ(voskBackupDatabase(), 0);
  struct stat st {};
  ASSERT_EQ(stat(dbfixture::backupPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "a new backup takes the database's mode";
  EXPECT_EQ(storedVersions(dbfixture::backupPath()), "2/1");
}

// Another program is in the middle of writing vosk.db: the backup holds only
// what was committed, never a half-written state.
TEST(VoskBackup, ACopyTakenWhileAnotherProgramWritesIsConsistent) {
  dbfixture::makeDatabase(voskPath(), kVoskSchemaLists, 2);
  dbfixture::makeDirs(dbfixture::orvexDir() + "/backup");
  // Stays open across the backup, so that its transaction is still pending during the copy.
  FixtureDb writer(voskPath());
  addPayloads(writer, {"COMMITTED"});
  writer.exec("BEGIN");
  addPayloads(writer, {"PENDING"});
  EXPECT_EQ(voskBackupDatabase(), 0);
  // Committed only after the copy was taken, so PENDING is in the database but must be absent from
  // the backup.
  writer.exec("COMMIT");
  FixtureDb backup(dbfixture::backupPath());
  EXPECT_EQ(backup.column("SELECT payloadID FROM mell_payload"), "COMMITTED");
}

// A copy that cannot be taken (locked past the time-out, or a damaged source)
// leaves the previous backup whole.
TEST(VoskBackup, AFailedCopyKeepsThePreviousBackup) {
  dbfixture::makeDatabase(voskPath(), kVoskSchemaLists, 2);
  dbfixture::makeDirs(dbfixture::orvexDir() + "/backup");
  ASSERT_EQ(voskBackupDatabase(), 0);
  std::string previous = fileBytes(dbfixture::backupPath());
  {
    FixtureDb holder(voskPath());
    // In SQLite's rollback-journal mode an exclusive transaction keeps readers out too, so the
    // backup cannot read its source and gives up with an I/O error.
    holder.exec("BEGIN EXCLUSIVE");
    EXPECT_EQ(voskBackupDatabase(), kVoskErrIO);
    holder.exec("COMMIT");
  }
  EXPECT_EQ(fileBytes(dbfixture::backupPath()), previous);
  // These bytes carry no SQLite header, so the source is damaged rather than locked. This second
  // failure must also leave the earlier copy as it was.
  dbfixture::writeBytes(voskPath(), std::string(8192, 'x'));
  EXPECT_EQ(voskBackupDatabase(), kVoskErrIO);
  EXPECT_EQ(fileBytes(dbfixture::backupPath()), previous);
  EXPECT_EQ(backupFolderEntries(), "vosk.db;");
}

TEST(VoskBackup, AUserThatIsNotRootWithoutTheFolderClosesQuietly) {
  dbfixture::makeDatabase(voskPath(), kVoskSchemaLists, 2);
  // The user owns the database and its folder, so the open succeeds and only the backup folder
  // cannot be made.
  dbfixture::giveToUnprivileged(dbfixture::voskDir());
  dbfixture::giveToUnprivileged(voskPath());
  std::string out = dbfixture::runUnprivileged([] {
    DBHandle* handle = nullptr;
    int opened = voskOpenSession(&handle);
    // Asked for directly, the backup reports 4. The close that follows refreshes the backup as
    // well, yet answers 0: a missing backup does not turn a good close into a failure.
    int backup = voskBackupDatabase();
    return std::to_string(opened) + " " + std::to_string(backup) + " " +
           std::to_string(voskCloseSession(handle));
  });
  EXPECT_EQ(out, "0 4 0");
  EXPECT_FALSE(naxtest::pathExists(dbfixture::orvexDir() + "/backup"));
}

// A close whose commit cannot take place (another program reads the file past
// the busy time-out) loses the session's writes: it must say so instead of
// answering success with the close's code.
TEST(VoskClose, ACommitThatFailsIsReportedAndItsWriteIsNotThere) {
  dbfixture::makeDatabase(voskPath(), kVoskSchemaLists, 2);
  DBHandle* handle = nullptr;
  ASSERT_EQ(voskOpenSession(&handle), 0);
  // Written through the session itself, so the row stays uncommitted until the close.
  ASSERT_EQ(handle->session->exec(
                "INSERT INTO mell_payload VALUES ('LOST', 'F', 'N', '1', 'S')"),
            0);
  int closed = -1;
  {
    FixtureDb reader(voskPath());
    // A plain BEGIN takes no lock yet in SQLite. The SELECT below takes the shared lock and the
    // open transaction keeps it, which blocks the commit inside the close.
    reader.exec("BEGIN");
    reader.column("SELECT payloadID FROM mell_payload");
    closed = voskCloseSession(handle);
    reader.exec("COMMIT");
  }
  EXPECT_EQ(closed, kVoskErrBusy);
  FixtureDb after(voskPath());
  // Read through a new connection once the reader is done: the reported busy error matches a write
  // that did not reach the file.
  EXPECT_EQ(after.column("SELECT count(*) FROM mell_payload WHERE payloadID = 'LOST'"), "0");
}

// The close's own code still comes through when the commit went well.
TEST(VoskClose, ACommittedSessionClosesWithZeroAndKeepsItsWrite) {
  dbfixture::makeDatabase(voskPath(), kVoskSchemaLists, 2);
  DBHandle* handle = nullptr;
  ASSERT_EQ(voskOpenSession(&handle), 0);
  ASSERT_EQ(handle->session->exec(
                "INSERT INTO mell_payload VALUES ('KEPT', 'F', 'N', '1', 'S')"),
            0);
  EXPECT_EQ(voskCloseSession(handle), 0);
  // A connection opened after the close sees only what was committed, so finding KEPT shows that
  // the close committed the session's write.
  FixtureDb after(voskPath());
  EXPECT_EQ(after.column("SELECT payloadID FROM mell_payload"), "KEPT");
}

}  // namespace
