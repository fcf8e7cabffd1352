/*
 * Checks the mdb calls that read a Media_db.db, both from a media folder the caller names and from
 * the installed copy. Databases are built inside the test sandbox, then result codes,
 * out-parameters and the files on disk are compared with what is expected. The plain tests open
 * and close a handle of their own. The query tests share a fixture that fills the database, opens
 * one session on it before the body runs and closes that session afterwards. Out-parameters often
 * start as a marker value, so that a call which clears them can be told from one which leaves them
 * alone.
 */
#include "databases/media_db.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "databases/db_fixtures.h"
#include "databases/db_result.h"
#include "support/test_env.h"

namespace {

using dbfixture::fileBytes;
using dbfixture::FixtureDb;
using dbfixture::installedMediaPath;

// Only compared, never dereferenced. After a failed open, nullptr means the call cleared the
// handle and 0x1 means it did not write to it; a handle that started as nullptr could not tell the
// two apart.
DBHandle* const kUntouched = reinterpret_cast<DBHandle*>(0x1);

std::string mediaFolder() { return naxtest::sandboxDir() + "/media"; }
std::string mediaPath() { return mediaFolder() + "/Media_db.db"; }

// Makes a null C string comparable and printable, since building a std::string from a null pointer
// is undefined. Fixture rows must not hold the literal text <null>, which would look the same.
std::string text(const char* value) { return value != nullptr ? value : "<null>"; }

// Drops the file type and keeps the permission bits: an st_mode of 0100644 gives 0644. A failed
// stat gives 0xFFFFFFFF, which no masked mode can equal, so a missing file fails the comparison
// instead of matching by chance.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0xFFFFFFFF;
  return st.st_mode & 07777;
}

TEST(MdbOpenWithFolder, ArgumentAndFolderFailures) {
  DBHandle* handle = kUntouched;
  EXPECT_EQ(mdbOpenSessionWithMediaDBFolderPath(&handle, nullptr), kVoskErrInvalidArgument);
  EXPECT_EQ(mdbOpenSessionWithMediaDBFolderPath(nullptr, "/"), kVoskErrInvalidArgument);
  // Nothing has been created at the folder's path yet, so this call must come before writeBytes
  // puts a file there. The two states have different codes: a missing folder is "not open", a file
  // in its place is an I/O error.
  EXPECT_EQ(mdbOpenSessionWithMediaDBFolderPath(&handle, mediaFolder().c_str()), kVoskErrNotOpen);
  EXPECT_EQ(handle, nullptr);
  dbfixture::writeBytes(mediaFolder(), "a file, not a folder");
  // The call above left nullptr here. Without the marker the last check would pass even if the
  // open wrote nothing.
  handle = kUntouched;
  EXPECT_EQ(mdbOpenSessionWithMediaDBFolderPath(&handle, mediaFolder().c_str()), kVoskErrIO);
  EXPECT_EQ(handle, nullptr);
}

// Opening the media must not leave an empty Media_db.db on it: a folder
// without the file answers not found.
TEST(MdbOpenWithFolder, AFolderWithoutTheDatabaseIsNotFoundAndStaysEmpty) {
  dbfixture::makeDirs(mediaFolder());
  DBHandle* handle = kUntouched;
  EXPECT_EQ(mdbOpenSessionWithMediaDBFolderPath(&handle, mediaFolder().c_str()), kVoskErrNotFound);
  EXPECT_EQ(handle, nullptr);
  EXPECT_FALSE(naxtest::pathExists(mediaPath()));
}

TEST(MdbOpenWithFolder, OpensTheMediaWithoutChangingIt) {
  dbfixture::makeMediaDb(mediaPath(), 3);
  // Deliberately narrower than the 0755 and 0644 that opening the installed copy sets, so a
  // permission change made by this open would show.
  chmod(mediaFolder().c_str(), 0700);
  chmod(mediaPath().c_str(), 0600);
  // Taken before the open and compared as a whole after the close, so even a change in the
  // database header is noticed.
  std::string before = fileBytes(mediaPath());
  DBHandle* handle = nullptr;
  ASSERT_EQ(mdbOpenSessionWithMediaDBFolderPath(&handle, mediaFolder().c_str()), 0);
  EXPECT_EQ(handle->kind, kDBKindPayload);
  EXPECT_EQ(mdbCloseSession(handle), 0);
  EXPECT_EQ(fileBytes(mediaPath()), before);
  EXPECT_EQ(modeOf(mediaFolder()), 0700u) << "no permissions are changed on the media";
  EXPECT_EQ(modeOf(mediaPath()), 0600u);
}

TEST(MdbOpenWithFolder, AnEmptyDatabaseOpensAndEveryQueryIsADatabaseError) {
  // SQLite accepts a file of zero bytes as a database without tables. The open therefore succeeds,
  // and the problem only appears when a query names a table: a database error, not the "not found"
  // of a missing row.
  dbfixture::writeBytes(mediaPath(), "");
  DBHandle* handle = nullptr;
  ASSERT_EQ(mdbOpenSessionWithMediaDBFolderPath(&handle, mediaFolder().c_str()), 0);
  char** list = nullptr;
  PayloadRecord record;
  EXPECT_EQ(mdbGetProductIDList(handle, &list), kVoskErrDatabase);
  EXPECT_EQ(mdbGetPayload(handle, "P", &record), kVoskErrDatabase);
  mdbCloseSession(handle);
  EXPECT_EQ(fileBytes(mediaPath()), "");
}

TEST(MdbOpenInstalled, MissingIsNotFoundForBothOpensAndNothingIsCreated) {
  DBHandle* handle = kUntouched;
  // The two opens treat the handle differently when they fail: this one leaves it as it was,
  // mdbOpenSession sets it to null. This one has to run first, while the marker is still in place.
  EXPECT_EQ(mdbOpenSessionNoCreate(&handle), kVoskErrNotFound);
  EXPECT_EQ(handle, kUntouched);
  EXPECT_EQ(mdbOpenSession(&handle), kVoskErrNotFound);
  EXPECT_EQ(handle, nullptr);
  EXPECT_FALSE(naxtest::pathExists(installedMediaPath()));
  EXPECT_FALSE(naxtest::pathExists(dbfixture::voskDir()));
  EXPECT_EQ(mdbOpenSession(nullptr), kVoskErrInvalidArgument);
}

TEST(MdbOpenInstalled, OpensTheCopyAndFixesItsPermissions) {
  dbfixture::makeMediaDb(installedMediaPath(), 3);
  chmod(dbfixture::voskDir().c_str(), 0700);
  chmod(installedMediaPath().c_str(), 0600);
  // Both opens have the same signature, so the loop variable is a plain function pointer. The
  // product list query shows that each handle can really read the copy.
  for (auto open : {mdbOpenSessionNoCreate, mdbOpenSession}) {
    DBHandle* handle = nullptr;
    ASSERT_EQ(open(&handle), 0);
    char** list = nullptr;
    EXPECT_EQ(mdbGetProductIDList(handle, &list), 0);
    EXPECT_EQ(mdbCloseSession(handle), 0);
  }
  EXPECT_EQ(modeOf(dbfixture::voskDir()), 0755u);
  EXPECT_EQ(modeOf(installedMediaPath()), 0644u);
}

TEST(MdbClose, RefusesANullHandleAndBacksNothingUp) {
  EXPECT_EQ(mdbCloseSession(nullptr), kVoskErrInvalidArgument);
  EXPECT_EQ(mdbCommitSession(nullptr), kVoskErrInvalidArgument);
  dbfixture::makeMediaDb(mediaPath(), 1);
  // The installed folder, the backup folder and a database with a table in it all exist before the
  // commit. The missing backup at the end is then a result of what commit and close do, not of
  // having nothing to copy or nowhere to put it.
  dbfixture::makeDirs(dbfixture::voskDir());
  dbfixture::makeDirs(dbfixture::orvexDir() + "/backup");
  FixtureDb vosk(dbfixture::voskPath());
  vosk.exec("CREATE TABLE t (x)");
  DBHandle* handle = nullptr;
  ASSERT_EQ(mdbOpenSessionWithMediaDBFolderPath(&handle, mediaFolder().c_str()), 0);
  EXPECT_EQ(mdbCommitSession(handle), 0);
  EXPECT_EQ(mdbCloseSession(handle), 0);
  EXPECT_FALSE(naxtest::pathExists(dbfixture::backupPath()));
}

class MdbQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    dbfixture::makeMediaDb(mediaPath(), 4);
    FixtureDb db(mediaPath());
    // Each row serves a case below: a NULL type, a NULL branding cell, an ID and a key with a
    // quote in them ('it''s' is SQL for it's), the installSize key in a second domain, a
    // dependency with a NULL family, and the B1 dependency twice.
    db.exec(
        "INSERT INTO Payloads VALUES ('{NULLTYPE}', 'No type', 'F', '2.0', NULL);"
        "INSERT INTO Payloads VALUES ('it''s', 'Quoted', 'F', '1', 'core');"
        "INSERT INTO PayloadData VALUES ('it''s', 0, 'k''ey', 'quoted data');"
        "INSERT INTO PayloadData VALUES ('{PAYLOAD-0}', 1, 'installSize', 'domain one');"
        "INSERT INTO Branding VALUES ('PRODUCT-0', 'banner', NULL);"
        "INSERT INTO DependencyData VALUES ('{PAYLOAD-0}', 'B1', 'fam1', 'name1', 'v1', 'upgrade');"
        "INSERT INTO DependencyData VALUES ('{PAYLOAD-0}', 'B2', 'fam2', 'name2', 'v2', "
        "'conflict');"
        "INSERT INTO DependencyData VALUES ('{PAYLOAD-0}', 'B3', NULL, 'name3', 'v3', 'upgrade');"
        "INSERT INTO DependencyData VALUES ('{PAYLOAD-0}', 'B1', 'fam1', 'name1', 'v1', "
        "'upgrade');");
    // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which is
    // why TearDown checks the handle for null.
    ASSERT_EQ(mdbOpenSessionWithMediaDBFolderPath(&handle_, mediaFolder().c_str()), 0);
  }
  void TearDown() override {
    if (handle_ != nullptr) mdbCloseSession(handle_);
  }
  DBHandle* handle_ = nullptr;
};

TEST_F(MdbQueries, ValueQueries) {
  // One row per query. The lambdas capture nothing, so they convert to the plain function pointer,
  // and calls with different arguments fit one table. The value "<null>" stands for a null
  // pointer, as text() writes it.
  struct Case {
    const char* name;
    int (*query)(DBHandle*, char**);
    int result;
    const char* value;
  } cases[] = {
      {"payload data",
       [](DBHandle* h, char** v) {
         return mdbGetPayloadData(h, "{PAYLOAD-1}", 0, "installSize", v);
       },
       0, "1001"},
      {"payload data other domain",
       [](DBHandle* h, char** v) {
         // The same payload and key as in domain 0 with another number, so the answer shows that
         // the domain is part of the lookup.
         return mdbGetPayloadData(h, "{PAYLOAD-0}", 1, "installSize", v);
       },
       0, "domain one"},
      {"payload data missing key",
       [](DBHandle* h, char** v) { return mdbGetPayloadData(h, "{PAYLOAD-1}", 0, "nothing", v); },
       8, "<null>"},
      {"payload data quoted",
       [](DBHandle* h, char** v) { return mdbGetPayloadData(h, "it's", 0, "k'ey", v); }, 0,
       "quoted data"},
      {"payload data hostile",
       [](DBHandle* h, char** v) {
         // Pasted between quotes in the SQL, this ID would end the literal and add a condition
         // that is always true. The expected 8, the same as for a missing key, shows it is
         // compared as one value.
         return mdbGetPayloadData(h, "x' OR '1'='1", 0, "installSize", v);
       },
       8, "<null>"},
      {"branding",
       [](DBHandle* h, char** v) { return mdbGetBrandingData(h, "PRODUCT-1", "logo", v); }, 0,
       "LOGO-PRODUCT-1"},
      {"branding NULL cell",
       [](DBHandle* h, char** v) { return mdbGetBrandingData(h, "PRODUCT-0", "banner", v); }, 0,
       "<null>"},
      {"branding missing",
       [](DBHandle* h, char** v) { return mdbGetBrandingData(h, "PRODUCT-9", "logo", v); }, 8,
       "<null>"},
      {"branding hostile",
       [](DBHandle* h, char** v) { return mdbGetBrandingData(h, "PRODUCT-1", "logo' OR ''='", v); },
       8, "<null>"},
      {"eula", [](DBHandle* h, char** v) { return mdbGetEulaData(h, "PRODUCT-0", "de_DE", v); }, 0,
       "EULA de PRODUCT-0"},
      {"eula missing language",
       [](DBHandle* h, char** v) { return mdbGetEulaData(h, "PRODUCT-0", "fr_FR", v); }, 8,
       "<null>"},
      {"eula hostile language",
       [](DBHandle* h, char** v) {
         // Pasted in, this would become langCode LIKE '%', which matches every language.
         return mdbGetEulaData(h, "PRODUCT-0", "x' OR langCode LIKE '%", v);
       },
       8, "<null>"},
  };
  for (const Case& c : cases) {
    // Starts non-null, so a query that finds nothing has to set it to null itself; otherwise
    // text() would read from address 0x1. A NULL cell and a missing row both give a null value,
    // and only the result, 0 or 8, separates them.
    char* value = reinterpret_cast<char*>(0x1);
    EXPECT_EQ(c.query(handle_, &value), c.result) << c.name;
    EXPECT_EQ(text(value), c.value) << c.name;
  }
}

TEST_F(MdbQueries, ListQueries) {
  {
    FixtureDb db(mediaPath());
    // PRODUCT-1 now has two rows in Suites, yet the product list is expected to name it once.
    db.exec("INSERT INTO Suites VALUES ('PRODUCT-1', 'again')");
  }
  struct Case {
    const char* name;
    int (*query)(DBHandle*, char***);
    int result;
    // The expected entries, sorted and joined with "|"; empty when no entry is expected.
    const char* list;
  } cases[] = {
      {"product payloads",
       [](DBHandle* h, char*** l) { return mdbGetProductPayloads(h, "PRODUCT-1", l); }, 0,
       "{PAYLOAD-1}|{PAYLOAD-3}"},
      {"product payloads none",
       [](DBHandle* h, char*** l) { return mdbGetProductPayloads(h, "PRODUCT-7", l); }, 8, ""},
      {"product payloads hostile",
       [](DBHandle* h, char*** l) { return mdbGetProductPayloads(h, "x' OR '1'='1", l); }, 8, ""},
      {"product ids (distinct)", [](DBHandle* h, char*** l) { return mdbGetProductIDList(h, l); },
       0, "PRODUCT-0|PRODUCT-1"},
      {"eula languages",
       [](DBHandle* h, char*** l) { return mdbGetEulaLanguageList(h, "PRODUCT-0", l); }, 0,
       "de_DE|en_US"},
      {"eula languages none",
       [](DBHandle* h, char*** l) { return mdbGetEulaLanguageList(h, "PRODUCT-7", l); }, 8, ""},
      {"dependencies of type",
       [](DBHandle* h, char*** l) {
         // The upgrade rows of this payload are B1, B3 and B1 again, so "B1|B3" shows that repeats
         // are merged and that B2, a conflict, is left out.
         return mdbGetDependencyPayloadListOfType(h, "{PAYLOAD-0}", "upgrade", l);
       },
       0, "B1|B3"},
      {"dependencies other type",
       [](DBHandle* h, char*** l) {
         return mdbGetDependencyPayloadListOfType(h, "{PAYLOAD-0}", "conflict", l);
       },
       0, "B2"},
      {"dependencies none",
       [](DBHandle* h, char*** l) {
         return mdbGetDependencyPayloadListOfType(h, "{PAYLOAD-1}", "upgrade", l);
       },
       8, ""},
      {"dependencies hostile type",
       [](DBHandle* h, char*** l) {
         // Between quotes this would read '' OR ''='', which is true for every row.
         return mdbGetDependencyPayloadListOfType(h, "{PAYLOAD-0}", "' OR ''='", l);
       },
       8, ""},
  };
  for (const Case& c : cases) {
    char** list = nullptr;
    EXPECT_EQ(c.query(handle_, &list), c.result) << c.name;
    // Row order of DISTINCT and unordered queries is SQLite's; compare sorted.
    std::vector<std::string> parts;
    // The list ends with a null pointer. The first test also accepts a null list, so "no list" and
    // "a list with no entries" both come out as an empty string.
    for (char** p = list; p && *p; ++p) parts.emplace_back(*p);
    std::sort(parts.begin(), parts.end());
    std::string sorted;
    for (const std::string& part : parts) sorted += (sorted.empty() ? "" : "|") + part;
    EXPECT_EQ(sorted, c.list) << c.name;
  }
}

TEST_F(MdbQueries, GetPayloadFillsTheRecord) {
  PayloadRecord record;
  ASSERT_EQ(mdbGetPayload(handle_, "{PAYLOAD-2}", &record), 0);
  EXPECT_EQ(text(record.PayloadID), "{PAYLOAD-2}");
  EXPECT_EQ(text(record.payload_name), "Payload 2");
  EXPECT_EQ(text(record.payload_family), "Family");
  EXPECT_EQ(text(record.payload_version), "1.0.2");
  EXPECT_EQ(text(record.payload_type), "core");
  // The record still holds "core" from the read above, so the null checked next shows that a NULL
  // cell overwrites the old pointer.
  ASSERT_EQ(mdbGetPayload(handle_, "{NULLTYPE}", &record), 0);
  EXPECT_EQ(record.payload_type, nullptr);
  ASSERT_EQ(mdbGetPayload(handle_, "it's", &record), 0);
  EXPECT_EQ(text(record.payload_name), "Quoted");
}

TEST_F(MdbQueries, GetPayloadFailuresLeaveTheRecordAlone) {
  PayloadRecord record;
  char marker[] = "marker";
  record.PayloadID = marker;
  EXPECT_EQ(mdbGetPayload(handle_, "{PAYLOAD-99}", &record), kVoskErrNotFound);
  // get-table runs every statement of its text: a hostile ID must stay one value.
  EXPECT_EQ(mdbGetPayload(handle_, "x'; DROP TABLE Payloads; --", &record), kVoskErrNotFound);
  EXPECT_EQ(mdbGetPayload(handle_, "x' OR '1'='1", &record), kVoskErrNotFound);
  // Compares the pointers, not the text: the three failed reads must not have written to the
  // field. The check has to precede the successful read below, which replaces the pointer.
  EXPECT_EQ(record.PayloadID, marker);
  EXPECT_EQ(mdbGetPayload(handle_, "{PAYLOAD-1}", &record), 0) << "Payloads is still there";

  EXPECT_EQ(mdbGetPayload(nullptr, "P", &record), kVoskErrInvalidArgument);
  EXPECT_EQ(mdbGetPayload(handle_, nullptr, &record), kVoskErrInvalidArgument);
  EXPECT_EQ(mdbGetPayload(handle_, "P", nullptr), kVoskErrInvalidArgument);
  // A handle without a session is a case of its own, with a different code from a null handle.
  DBHandle empty;
  EXPECT_EQ(mdbGetPayload(&empty, "P", &record), kVoskErrNoSession);
  DependencyRecord* records = nullptr;
  EXPECT_EQ(mdbGetDependencyDataEx(&empty, "P", &records), kVoskErrNoSession);
  // The handle keeps its session and only the database is closed, so the answer is "not found" and
  // not "no session". This comes last because the reads above need the open database; TearDown
  // still closes the handle.
  handle_->session->closeDatabase();
  EXPECT_EQ(mdbGetPayload(handle_, "{PAYLOAD-1}", &record), kVoskErrNotFound);
}

// Puts all five fields in one string, so a single comparison covers the record and a failure
// prints it whole. {PAYLOAD-2} gives "{PAYLOAD-2}|Payload 2|Family|1.0.2|core", and a null field
// appears as <null>.
std::string fieldsOf(const PayloadRecord& record) {
  return text(record.PayloadID) + "|" + text(record.payload_name) + "|" +
         text(record.payload_family) + "|" + text(record.payload_version) + "|" +
         text(record.payload_type);
}

// A row read for the caller alone answers exactly what the session-owned
// record does, and one row read again and again holds only the last read.
TEST_F(MdbQueries, APayloadRowReadsWhatGetPayloadCopies) {
  // IDs that match nothing stand between ones that do, so texts left over from the row before
  // would show.
  const char* const ids[] = {"{PAYLOAD-2}", "{NULLTYPE}",   "it's", "{PAYLOAD-99}",
                             "x' OR '1'='1", "{PAYLOAD-0}"};
  PayloadRow row;
  for (const char* id : ids) {
    // Must be new on each pass: a failed mdbGetPayload leaves the record alone, so only a fresh
    // one is empty to compare with the row, which clears itself on failure.
    PayloadRecord copied;
    const int expected = mdbGetPayload(handle_, id, &copied);
    EXPECT_EQ(row.read(handle_, id), expected) << id;
    EXPECT_EQ(fieldsOf(row.record()), fieldsOf(copied)) << id;
  }
  // Fills the row first, so that the refused null ID has something to clear.
  EXPECT_EQ(row.read(handle_, "{PAYLOAD-1}"), 0);
  EXPECT_EQ(row.read(handle_, nullptr), kVoskErrInvalidArgument);
  EXPECT_EQ(fieldsOf(row.record()), fieldsOf(PayloadRecord())) << "a failed read clears the row";
  EXPECT_EQ(row.read(nullptr, "{PAYLOAD-1}"), kVoskErrInvalidArgument);
  DBHandle empty;
  EXPECT_EQ(row.read(&empty, "{PAYLOAD-1}"), kVoskErrNoSession);

  // The row's texts are its own: they outlive the session.
  ASSERT_EQ(row.read(handle_, "{PAYLOAD-2}"), 0);
  handle_->session->closeDatabase();
  EXPECT_EQ(text(row.record().payload_name), "Payload 2");
  EXPECT_EQ(PayloadRow().read(handle_, "{PAYLOAD-2}"), kVoskErrNotFound);
}

TEST_F(MdbQueries, GetPayloadWithADifferentTableIsADatabaseError) {
  // Media is opened as read-only media, which nobody changes under an open
  // session: the media with the other table is a new session's.
  mdbCloseSession(handle_);
  // Keeps TearDown from closing the old session a second time should the reopen below fail without
  // writing the handle.
  handle_ = nullptr;
  {
    FixtureDb db(mediaPath());
    // The row for {PAYLOAD-1} is still there but a column the query needs is gone, so the result
    // is a database error and not "not found".
    db.exec("ALTER TABLE Payloads DROP COLUMN payload_type");
  }
  ASSERT_EQ(mdbOpenSessionWithMediaDBFolderPath(&handle_, mediaFolder().c_str()), 0);
  PayloadRecord record;
  EXPECT_EQ(mdbGetPayload(handle_, "{PAYLOAD-1}", &record), kVoskErrDatabase);
  EXPECT_EQ(record.PayloadID, nullptr);
  PayloadRow row;
  EXPECT_EQ(row.read(handle_, "{PAYLOAD-1}"), kVoskErrDatabase);
  EXPECT_EQ(row.record().PayloadID, nullptr);
}

TEST_F(MdbQueries, DependencyDataEndsWithAnEmptyRecord) {
  DependencyRecord* records = nullptr;
  // The payload has four dependency rows, B1, B2, B3 and B1 again. Unlike the list by type, this
  // call keeps the repeat, so records 0 to 3 are data and record 4 is the end.
  ASSERT_EQ(mdbGetDependencyDataEx(handle_, "{PAYLOAD-0}", &records), 0);
  ASSERT_NE(records, nullptr);
  EXPECT_EQ(text(records[0].PayloadIDb), "B1");
  EXPECT_EQ(text(records[0].product_family), "fam1");
  EXPECT_EQ(text(records[0].product_name), "name1");
  EXPECT_EQ(text(records[0].version), "v1");
  EXPECT_EQ(text(records[0].type), "upgrade");
  EXPECT_EQ(text(records[1].type), "conflict");
  EXPECT_EQ(text(records[1].version), "v2");
  // One null field does not mark the end: B3 has no family, yet another record follows it. Only a
  // record with all six fields null ends the array.
  EXPECT_EQ(records[2].product_family, nullptr);
  EXPECT_EQ(text(records[3].PayloadID), "{PAYLOAD-0}");
  const DependencyRecord& last = records[4];
  EXPECT_TRUE(!last.PayloadID && !last.PayloadIDb && !last.product_family && !last.product_name &&
              !last.type && !last.version);

  DependencyRecord* untouched = reinterpret_cast<DependencyRecord*>(0x1);
  EXPECT_EQ(mdbGetDependencyDataEx(handle_, "{PAYLOAD-1}", &untouched), kVoskErrNotFound);
  // When nothing matches, the caller's pointer stays as it was, unlike the value queries, which
  // set theirs to null.
  EXPECT_EQ(untouched, reinterpret_cast<DependencyRecord*>(0x1));
  EXPECT_EQ(mdbGetDependencyDataEx(handle_, "' OR ''='", &untouched), kVoskErrNotFound);
  EXPECT_EQ(mdbGetDependencyDataEx(nullptr, "P", &records), kVoskErrInvalidArgument);
  EXPECT_EQ(mdbGetDependencyDataEx(handle_, nullptr, &records), kVoskErrInvalidArgument);
  EXPECT_EQ(mdbGetDependencyDataEx(handle_, "P", nullptr), kVoskErrInvalidArgument);
}

TEST_F(MdbQueries, ValueAndListQueriesRefuseNullArguments) {
  char* value = nullptr;
  char** list = nullptr;
  // Each pointer argument is null in turn while the others are valid. No payload or product "P"
  // was added, but the arguments are refused before any lookup, so the code is "invalid argument"
  // and not the one for a missing row.
  EXPECT_EQ(mdbGetPayloadData(nullptr, "P", 0, "k", &value), kVoskErrInvalidArgument);
  EXPECT_EQ(mdbGetPayloadData(handle_, nullptr, 0, "k", &value), kVoskErrInvalidArgument);
  EXPECT_EQ(mdbGetPayloadData(handle_, "P", 0, nullptr, &value), kVoskErrInvalidArgument);
  EXPECT_EQ(mdbGetPayloadData(handle_, "P", 0, "k", nullptr), kVoskErrInvalidArgument);
  EXPECT_EQ(mdbGetBrandingData(nullptr, "P", "r", &value), kVoskErrInvalidArgument);
  EXPECT_EQ(mdbGetBrandingData(handle_, nullptr, "r", &value), kVoskErrInvalidArgument);
  EXPECT_EQ(mdbGetBrandingData(handle_, "P", nullptr, &value), kVoskErrInvalidArgument);
  EXPECT_EQ(mdbGetBrandingData(handle_, "P", "r", nullptr), kVoskErrInvalidArgument);
  EXPECT_EQ(mdbGetEulaData(nullptr, "P", "en", &value), kVoskErrInvalidArgument);
  EXPECT_EQ(mdbGetEulaData(handle_, nullptr, "en", &value), kVoskErrInvalidArgument);
  EXPECT_EQ(mdbGetEulaData(handle_, "P", nullptr, &value), kVoskErrInvalidArgument);
  EXPECT_EQ(mdbGetEulaData(handle_, "P", "en", nullptr), kVoskErrInvalidArgument);
  EXPECT_EQ(mdbGetProductPayloads(nullptr, "P", &list), kVoskErrInvalidArgument);
  EXPECT_EQ(mdbGetProductPayloads(handle_, nullptr, &list), kVoskErrInvalidArgument);
  EXPECT_EQ(mdbGetProductPayloads(handle_, "P", nullptr), kVoskErrInvalidArgument);
  EXPECT_EQ(mdbGetProductIDList(nullptr, &list), kVoskErrInvalidArgument);
  EXPECT_EQ(mdbGetProductIDList(handle_, nullptr), kVoskErrInvalidArgument);
  EXPECT_EQ(mdbGetEulaLanguageList(nullptr, "P", &list), kVoskErrInvalidArgument);
  EXPECT_EQ(mdbGetEulaLanguageList(handle_, nullptr, &list), kVoskErrInvalidArgument);
  EXPECT_EQ(mdbGetEulaLanguageList(handle_, "P", nullptr), kVoskErrInvalidArgument);
  EXPECT_EQ(mdbGetDependencyPayloadListOfType(nullptr, "P", "t", &list), kVoskErrInvalidArgument);
  EXPECT_EQ(mdbGetDependencyPayloadListOfType(handle_, nullptr, "t", &list),
            kVoskErrInvalidArgument);
  EXPECT_EQ(mdbGetDependencyPayloadListOfType(handle_, "P", nullptr, &list),
            kVoskErrInvalidArgument);
  EXPECT_EQ(mdbGetDependencyPayloadListOfType(handle_, "P", "t", nullptr), kVoskErrInvalidArgument);
}

TEST(MdbProducts, AMediaWithoutSuitesHasAnEmptyProductList) {
  dbfixture::makeMediaDb(mediaPath(), 2);
  {
    FixtureDb db(mediaPath());
    // Removes the rows and keeps the table; without the table the query would be a database error,
    // as with the empty file above.
    db.exec("DELETE FROM Suites");
  }
  DBHandle* handle = nullptr;
  ASSERT_EQ(mdbOpenSessionWithMediaDBFolderPath(&handle, mediaFolder().c_str()), 0);
  char** list = nullptr;
  EXPECT_EQ(mdbGetProductIDList(handle, &list), kVoskErrNotFound);
  // Although the result is "not found", the list is a real one that holds just its null
  // terminator, so a caller can walk it without checking for null first.
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0], nullptr);
  mdbCloseSession(handle);
}

}  // namespace
