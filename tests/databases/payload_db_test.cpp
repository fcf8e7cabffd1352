/*
 * Runs the pdb* functions on payload databases made in a sandbox, from opening and schema creation
 * through queries to closing. The open tests compare file bytes and stored versions to show when a
 * file is built, left alone or refused. The query tests share a fixture that builds a current
 * database, adds rows and opens a session, and most of them loop over a table of inputs and
 * expected results. The last test follows the side effect of commit and close: a backup of
 * vosk.db, not of the payload file.
 */
#include "databases/payload_db.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "databases/db_fixtures.h"
#include "databases/db_result.h"
#include "databases/payload_schema.h"
#include "databases/vosk_db.h"
#include "databases/vosk_schema.h"
#include "support/test_env.h"

namespace {

using dbfixture::fileBytes;
using dbfixture::FixtureDb;
using dbfixture::pdbPath;
using dbfixture::storedVersions;

// Only compared, never followed: it shows whether a failed open left the handle alone or set it to
// null.
DBHandle* const kUntouched = reinterpret_cast<DBHandle*>(0x1);

// A list up to its first NULL entry, joined with "|".
std::string joined(char** list) {
  // Not usable for lists that may hold NULL in the middle: the user action row "ANON", NULL,
  // "2020-01-03" would come out as just "ANON".
  std::string out;
  for (; list != nullptr && *list != nullptr; ++list)
    out += (out.empty() ? "" : "|") + std::string(*list);
  return out;
}

TEST(PdbOpen, MissingFileIsNotFoundAndNothingIsCreated) {
  DBHandle* handle = kUntouched;
  EXPECT_EQ(pdbOpenSessionNoCreate(&handle), kVoskErrNotFound);
  EXPECT_EQ(handle, kUntouched);
  // Even the top folder must not appear as a side effect of the failed open.
  EXPECT_FALSE(naxtest::pathExists(dbfixture::orvexDir()));
  EXPECT_EQ(pdbOpenSession(nullptr), kVoskErrInvalidArgument);
}

TEST(PdbOpen, AnEmptyFileGetsTheWholeSchemaAtVersionOne) {
  // The file exists, which is all the non-creating open asks for, and SQLite takes zero bytes as
  // an empty database. The schema is then built inside it.
  dbfixture::writeBytes(pdbPath(), "");
  DBHandle* handle = nullptr;
  ASSERT_EQ(pdbOpenSessionNoCreate(&handle), 0);
  EXPECT_EQ(handle->kind, kDBKindPayload);
  EXPECT_EQ(pdbCloseSession(handle), 0);
  EXPECT_EQ(storedVersions(pdbPath()), "1/1");
  FixtureDb db(pdbPath());
  // Sorting by type ties each description to its place. Counting from 0, Requires is at 2 and the
  // last one at 7, which agrees with the types tried in ReverseDependencies.
  EXPECT_EQ(db.column("SELECT description FROM dependency_type ORDER BY type"),
            "Conflicts|Upgrades|Requires|Required|Critical|Recommended|loadPatch|loadLangPack");
  // Other programs read this file: the table text is kept as they wrote it,
  // tab before installState included.
  EXPECT_NE(db.column("SELECT sql FROM sqlite_master WHERE name = 'payloads'")
                .find("signature TEXT ,\tinstallState INT NOT NULL DEFAULT 0"),
            std::string::npos);
}

TEST(PdbOpen, TheCreatingOpenMakesTheFileInAnExistingFolder) {
  // Only the folder is prepared, so the file can only come from the open itself.
  dbfixture::makeDirs(dbfixture::voskDir());
  DBHandle* handle = nullptr;
  ASSERT_EQ(pdbOpenSession(&handle), 0);
  EXPECT_EQ(pdbCloseSession(handle), 0);
  EXPECT_EQ(storedVersions(pdbPath()), "1/1");
}

TEST(PdbOpen, CurrentFileIsUnchangedAndTooNewIsRefused) {
  // Already at the current version, so opening has nothing to upgrade and must not write.
  dbfixture::makeDatabase(pdbPath(), kPayloadSchemaLists, 1);
  std::string current = fileBytes(pdbPath());
  DBHandle* handle = nullptr;
  ASSERT_EQ(pdbOpenSessionNoCreate(&handle), 0);
  pdbCloseSession(handle);
  EXPECT_EQ(fileBytes(pdbPath()), current);
  {
    FixtureDb db(pdbPath());
    // Raises the compatibility version from 1 to 2, beyond what this code accepts.
    db.exec("UPDATE qmr_meta SET value = '2' WHERE key = 'schema_compatibility_version'");
  }
  std::string tooNew = fileBytes(pdbPath());
  handle = kUntouched;
  EXPECT_EQ(pdbOpenSessionNoCreate(&handle), kVoskErrSchemaTooNew);
  // A refused file sets the handle to null, whereas a missing file leaves it as it was.
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(fileBytes(pdbPath()), tooNew);
}

// Builds a current payload database with known rows for each test and keeps a session open in
// handle_ until TearDown.
class PdbQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    dbfixture::makeDatabase(pdbPath(), kPayloadSchemaLists, 1);
    FixtureDb db(pdbPath());
    // Covers the special cases: a NULL setting, a NULL actor, an ID and key containing a quote, a
    // setting stored only under domain 1, and one BASE2 dependency of the type that reverse lookup
    // refuses.
    db.exec(
        "INSERT INTO payloads VALUES ('P1', 'F', 'N', '1.0', 'S', 1, 100);"
        "INSERT INTO payloads VALUES ('P2', 'F', 'N', '1.0', 'S', 0, 100);"
        "INSERT INTO payloads VALUES ('it''s', 'F', 'N', '1.0', 'S', 4, 100);"
        "INSERT INTO payload_data VALUES ('P1', 0, 'installLanguage', 'en_US');"
        "INSERT INTO payload_data VALUES ('P1', 1, 'INSTALLDIR', '/Applications/X');"
        "INSERT INTO payload_data VALUES ('P1', 0, 'RLMConfigPath', NULL);"
        "INSERT INTO payload_data VALUES ('it''s', 0, 'k''ey', 'quoted');"
        "INSERT INTO user_actions VALUES ('PROD', 'root', '2020-01-01');"
        "INSERT INTO user_actions VALUES ('PROD', 'admin', '2020-01-02');"
        "INSERT INTO user_actions VALUES ('ANON', NULL, '2020-01-03');"
        "INSERT INTO dependencies VALUES ('P1', 'BASE', 1);"
        "INSERT INTO dependencies VALUES ('P2', 'BASE', 1);"
        "INSERT INTO dependencies VALUES ('P2', 'BASE2', 2);");
    ASSERT_EQ(pdbOpenSessionNoCreate(&handle_), 0);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when the handle may still be null.
    if (handle_ != nullptr) pdbCloseSession(handle_);
  }
  DBHandle* handle_ = nullptr;
};

TEST_F(PdbQueries, PayloadData) {
  struct Case {
    const char* payload;
    int domain;
    const char* key;
    int result;
    const char* value;  // NULL: the value is NULL
  } cases[] = {
      {"P1", 0, "installLanguage", 0, "en_US"},
      {"P1", 1, "INSTALLDIR", 0, "/Applications/X"},
      {"P1", 0, "INSTALLDIR", kVoskErrNotFound, nullptr},  // only under domain 1
      {"P1", 0, "RLMConfigPath", 0, nullptr},              // a NULL cell
      {"P3", 0, "installLanguage", kVoskErrNotFound, nullptr},
      {"it's", 0, "k'ey", 0, "quoted"},
      {"P1' OR '1'='1", 0, "installLanguage", kVoskErrNotFound, nullptr},
      {"P1", 0, "x' OR key LIKE '%", kVoskErrNotFound, nullptr},
  };
  for (const Case& c : cases) {
    // Preset to an invalid address, so a null result shows that the call wrote it. A missing row
    // and a NULL cell both end in null and differ only in the result code.
    char* value = reinterpret_cast<char*>(0x1);
    EXPECT_EQ(pdbGetPayloadData(handle_, c.payload, c.domain, c.key, &value), c.result)
        << c.payload << " " << c.key;
    if (c.value == nullptr) {
      EXPECT_EQ(value, nullptr) << c.payload << " " << c.key;
    } else {
      EXPECT_STREQ(value, c.value);
    }
  }
}

TEST_F(PdbQueries, InstallState) {
  struct Case {
    const char* payload;
    int result;
    int state;
  } cases[] = {{"P1", 0, 1},
               {"P2", 0, 0},
               {"it's", 0, 4},
               {"P3", kVoskErrNotFound, 0},
               {"x' OR '1'='1", kVoskErrNotFound, 0}};
  for (const Case& c : cases) {
    // No case expects -1, so a state of 0 for a missing payload must have been written by the
    // call. P2 really has state 0, so callers need the result code to tell the two apart.
    int state = -1;
    EXPECT_EQ(pdbGetInstallState(handle_, c.payload, &state), c.result) << c.payload;
    EXPECT_EQ(state, c.state) << c.payload;
  }
}

TEST_F(PdbQueries, UserActionsInRowOrder) {
  char** list = nullptr;
  ASSERT_EQ(pdbGetUserActions(handle_, "PROD", &list), 0);
  // The list is flat, with three entries per row: product, actor and date. Two rows fill indexes 0
  // to 5, and the closing null is at 6.
  std::vector<std::string> entries(list, list + 6);
  EXPECT_EQ(entries, (std::vector<std::string>{"PROD", "root", "2020-01-01", "PROD", "admin",
                                               "2020-01-02"}));
  EXPECT_EQ(list[6], nullptr);
  // A NULL actor sits at index 1 with the date after it, so the first null entry is not a reliable
  // end for this list.
  ASSERT_EQ(pdbGetUserActions(handle_, "ANON", &list), 0);
  EXPECT_STREQ(list[0], "ANON");
  EXPECT_EQ(list[1], nullptr) << "a NULL actor is a NULL entry";
  EXPECT_STREQ(list[2], "2020-01-03");
  EXPECT_EQ(pdbGetUserActions(handle_, "NONE", &list), kVoskErrNotFound);
  EXPECT_EQ(joined(list), "");
  EXPECT_EQ(pdbGetUserActions(handle_, "PROD' OR '1'='1", &list), kVoskErrNotFound);
}

TEST_F(PdbQueries, ReverseDependencies) {
  struct Case {
    const char* payloadIDb;
    int type;
    int result;
    const char* list;
  } cases[] = {
      {"BASE", 1, 0, "P1|P2"},
      {"BASE", 0, kVoskErrNotFound, ""},
      {"BASE2", 2, kVoskErrInvalidArgument, ""},  // Requires is refused
      {"BASE", -1, kVoskErrInvalidArgument, ""},
      {"BASE", 8, kVoskErrInvalidArgument, ""},
      {"BASE' OR '1'='1", 1, kVoskErrNotFound, ""},
  };
  for (const Case& c : cases) {
    // BASE2 does have a matching row of type 2, so its refusal depends on the type and not on the
    // data. Types -1 and 8 lie just outside the known range, while 0 is valid but matches no row.
    char** list = nullptr;
    EXPECT_EQ(pdbGetReverseDependencyList(handle_, c.payloadIDb, c.type, &list), c.result)
        << c.payloadIDb << " " << c.type;
    EXPECT_EQ(joined(list), c.list) << c.payloadIDb << " " << c.type;
  }
}

TEST_F(PdbQueries, RefuseNullArguments) {
  char* value = nullptr;
  char** list = nullptr;
  int state = 0;
  // One argument is null in each call and the rest are usable, so each check is tested alone.
  EXPECT_EQ(pdbGetPayloadData(nullptr, "P1", 0, "k", &value), kVoskErrInvalidArgument);
  EXPECT_EQ(pdbGetPayloadData(handle_, nullptr, 0, "k", &value), kVoskErrInvalidArgument);
  EXPECT_EQ(pdbGetPayloadData(handle_, "P1", 0, nullptr, &value), kVoskErrInvalidArgument);
  EXPECT_EQ(pdbGetPayloadData(handle_, "P1", 0, "k", nullptr), kVoskErrInvalidArgument);
  EXPECT_EQ(pdbGetInstallState(nullptr, "P1", &state), kVoskErrInvalidArgument);
  EXPECT_EQ(pdbGetInstallState(handle_, nullptr, &state), kVoskErrInvalidArgument);
  EXPECT_EQ(pdbGetInstallState(handle_, "P1", nullptr), kVoskErrInvalidArgument);
  EXPECT_EQ(pdbGetUserActions(nullptr, "PROD", &list), kVoskErrInvalidArgument);
  EXPECT_EQ(pdbGetUserActions(handle_, nullptr, &list), kVoskErrInvalidArgument);
  EXPECT_EQ(pdbGetUserActions(handle_, "PROD", nullptr), kVoskErrInvalidArgument);
  EXPECT_EQ(pdbGetReverseDependencyList(nullptr, "B", 1, &list), kVoskErrInvalidArgument);
  EXPECT_EQ(pdbGetReverseDependencyList(handle_, nullptr, 1, &list), kVoskErrInvalidArgument);
  EXPECT_EQ(pdbGetReverseDependencyList(handle_, "B", 1, nullptr), kVoskErrInvalidArgument);
}

TEST_F(PdbQueries, AFileMadeWithoutATableAnswersDatabaseError) {
  {
    FixtureDb db(pdbPath());
    // The session was opened while the table still existed, so nothing rebuilds it and the query
    // is what fails.
    db.exec("DROP TABLE user_actions");
  }
  char** list = nullptr;
  EXPECT_EQ(pdbGetUserActions(handle_, "PROD", &list), kVoskErrDatabase);
}

TEST(PdbClose, RefreshesTheVoskBackupNotAPayloadCopy) {
  dbfixture::makeDatabase(pdbPath(), kPayloadSchemaLists, 1);
  dbfixture::makeDirs(dbfixture::orvexDir() + "/backup");
  DBHandle* handle = nullptr;
  ASSERT_EQ(pdbOpenSessionNoCreate(&handle), 0);
  // A backup that can't be made doesn't change the result of the close.
  EXPECT_EQ(pdbCloseSession(handle), 0) << "vosk.db is missing: the backup fails quietly";
  EXPECT_FALSE(naxtest::pathExists(dbfixture::backupPath()));

  // vosk.db gets version 2 while the payload database is at 1, so the versions in the backup tell
  // which file was copied.
  dbfixture::makeDatabase(dbfixture::voskPath(), kVoskSchemaLists, 2);
  ASSERT_EQ(pdbOpenSessionNoCreate(&handle), 0);
  // The backup is read before the session closes, so it is the commit that made it.
  EXPECT_EQ(pdbCommitSession(handle), 0);
  EXPECT_EQ(storedVersions(dbfixture::backupPath()), "2/1") << "the backup is of vosk.db";
  EXPECT_EQ(pdbCloseSession(handle), 0);
  EXPECT_EQ(pdbCloseSession(nullptr), kVoskErrInvalidArgument);
}

}  // namespace
