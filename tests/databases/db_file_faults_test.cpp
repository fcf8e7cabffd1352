// Damaged, locked, too new and unwritable database files, for every database
// module: each open answers the documented code, leaves no handle behind on
// failure, does not crash and does not change the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "databases/db_as_user.h"
#include "databases/db_fixtures.h"
#include "databases/db_result.h"
#include "databases/media_db.h"
#include "databases/payload_db.h"
#include "databases/payload_schema.h"
#include "databases/qmr_db.h"
#include "databases/qmr_schema.h"
#include "databases/vosk_db.h"
#include "databases/vosk_schema.h"
#include "support/test_env.h"

namespace {

using dbfixture::fileBytes;
using dbfixture::FixtureDb;

struct Database {
  const char* name;
  // A function and not a string, because the table is built before any test runs, while the path
  // is needed inside the running test.
  std::string (*path)();
  int (*open)(DBHandle**);
  int (*close)(DBHandle*);
  SchemaLists lists;  // NULL: the media database
  // How many schema steps makeCurrent applies to get a current file. The media database has no
  // schema list and does not use it.
  int steps;
  // The value written as schema_compatibility_version to make the file too new for its module.
  // NULL skips that test.
  const char* tooNewCompatibility;
  // One query that reads a table of the database, answered 0 on a good file.
  int (*query)(DBHandle*);
};

// GoogleTest finds this function by its signature and prints the name for a failed case instead of
// the bytes of the struct.
void PrintTo(const Database& d, std::ostream* os) { *os << d.name; }

// A freshly made database has no such row, so "not found" proves that the table could be read and
// counts as 0. The payload and Qmr queries do the same.
int voskQuery(DBHandle* h) {
  int state = 0;
  int rc = voskGetInstallState(h, "c", "p", &state);
  return rc == kVoskErrNotFound ? 0 : rc;
}
int pdbQuery(DBHandle* h) {
  int state = 0;
  int rc = pdbGetInstallState(h, "p", &state);
  return rc == kVoskErrNotFound ? 0 : rc;
}
int qmrQuery(DBHandle* h) {
  char* value = nullptr;
  int rc = qmrGetDomainData(h, 1, "p", "k", &value);
  return rc == kVoskErrNotFound ? 0 : rc;
}
// The media fixture is filled with payloads, so here the record has to be found and "not found" is
// not turned into 0.
int mediaQuery(DBHandle* h) {
  PayloadRecord record;
  return mdbGetPayload(h, dbfixture::payloadId(2).c_str(), &record);
}

// The read-only folder tests pick entries by position: 0 is the opening that may create the file,
// 1 and 2 are openings that do not create it, and 4 is the media database. A new entry belongs at
// the end.
const Database kDatabases[] = {
    {"Vosk", dbfixture::voskPath, voskOpenSession, voskCloseSession, kVoskSchemaLists, 2, "3",
     voskQuery},
    {"VoskNoCreate", dbfixture::voskPath, voskOpenSessionNoCreate, voskCloseSession,
     kVoskSchemaLists, 2, "3", voskQuery},
    {"Payload", dbfixture::pdbPath, pdbOpenSessionNoCreate, pdbCloseSession, kPayloadSchemaLists, 1,
     "2", pdbQuery},
    {"Qmr", dbfixture::qmrPath, qmrOpenSessionNoCreate, qmrCloseSession, kQmrSchemaLists, 1, "3",
     qmrQuery},
    {"Media", dbfixture::installedMediaPath, mdbOpenSessionNoCreate, mdbCloseSession, nullptr, 0,
     nullptr, mediaQuery},
};

void makeCurrent(const Database& d) {
  if (d.lists == nullptr) {
    // Forty payloads make the file span several pages, which AFileCutShortAfterItsFirstPage
    // requires.
    dbfixture::makeMediaDb(d.path(), 40);
  } else {
    dbfixture::makeDatabase(d.path(), d.lists, d.steps);
  }
}

// Opens, and when the open succeeds runs the query and closes: "open=<code>"
// or "open=0 query=<code> close=<code>", and whether a handle came back on
// failure.
std::string openAndQuery(const Database& d) {
  // Starts as null, so that a handle left behind by a failed open shows up as "with handle" and
  // makes the comparison with the plain code fail.
  DBHandle* handle = nullptr;
  int opened = d.open(&handle);
  if (opened != 0) {
    std::string out = "open=" + std::to_string(opened);
    if (handle != nullptr) {
      out += " with handle";
      d.close(handle);
    }
    return out;
  }
  int queried = d.query(handle);
  int closed = d.close(handle);
  return "open=0 query=" + std::to_string(queried) + " close=" + std::to_string(closed);
}

class DbFileFaults : public ::testing::TestWithParam<Database> {};

TEST_P(DbFileFaults, AFileThatIsNotADatabase) {
  const Database& d = GetParam();
  std::string text;
  while (text.size() < 8192) text += "This is a plain text file, not an installer database.\n";
  dbfixture::writeBytes(d.path(), text);
  EXPECT_EQ(openAndQuery(d), "open=4");
  EXPECT_EQ(fileBytes(d.path()), text);
}

TEST_P(DbFileFaults, ACorruptFile) {
  const Database& d = GetParam();
  makeCurrent(d);
  // The first 100 bytes are the SQLite file header and stay intact, so the file still looks like a
  // database. The damage begins right behind it, where the first page's b-tree header starts.
  std::string bytes = fileBytes(d.path());
  // Scribble over the b-tree header of the schema page.
  for (size_t i = 100; i < 140; ++i) bytes[i] = '\xFF';
  dbfixture::writeBytes(d.path(), bytes);
  EXPECT_EQ(openAndQuery(d), "open=4");
  EXPECT_EQ(fileBytes(d.path()), bytes);
}

TEST_P(DbFileFaults, AFileCutShortInsideItsHeader) {
  const Database& d = GetParam();
  makeCurrent(d);
  // 60 bytes is less than the 100 of the SQLite header, so even the header is incomplete.
  std::string bytes = fileBytes(d.path()).substr(0, 60);
  dbfixture::writeBytes(d.path(), bytes);
  EXPECT_EQ(openAndQuery(d), "open=4");
  EXPECT_EQ(fileBytes(d.path()), bytes);
}

TEST_P(DbFileFaults, AFileCutShortAfterItsFirstPage) {
  const Database& d = GetParam();
  makeCurrent(d);
  std::string bytes = fileBytes(d.path());
  FixtureDb probe(d.path());
  size_t pageSize = std::stoul(probe.column("PRAGMA page_size"));
  // With pages of 4096 bytes, for example, the file must be larger than 8192 and is then cut to
  // 4096. The first page survives whole and only the pages behind it are lost, which the open
  // itself has to notice, before any query runs.
  ASSERT_GT(bytes.size(), 2 * pageSize) << "the fixture must span several pages";
  bytes.resize(pageSize);
  dbfixture::writeBytes(d.path(), bytes);
  EXPECT_EQ(openAndQuery(d), "open=4");
  EXPECT_EQ(fileBytes(d.path()), bytes);
}

TEST_P(DbFileFaults, AFileLockedByAnotherConnectionPastTheTimeOut) {
  const Database& d = GetParam();
  makeCurrent(d);
  std::string before = fileBytes(d.path());
  FixtureDb holder(d.path());
  // The exclusive lock keeps other connections from reading, so the open under test can't get at
  // the file until the COMMIT below.
  holder.exec("BEGIN EXCLUSIVE");
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(openAndQuery(d), "open=14");
  // The open has to wait for the lock before it gives up; an immediate code 14 would fail here.
  // The transaction changes nothing, so its COMMIT leaves the bytes as they were.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1900));
  holder.exec("COMMIT");
  EXPECT_EQ(fileBytes(d.path()), before);
}

TEST_P(DbFileFaults, AFileOfATooNewSchema) {
  const Database& d = GetParam();
  if (d.tooNewCompatibility == nullptr) GTEST_SKIP() << "the media database is not versioned";
  makeCurrent(d);
  {
    // The inner block ends this connection before the file's bytes are read for the later
    // comparison.
    FixtureDb db(d.path());
    db.exec(std::string("UPDATE qmr_meta SET value = '") + d.tooNewCompatibility +
            "' WHERE key = 'schema_compatibility_version'");
  }
  std::string before = fileBytes(d.path());
  EXPECT_EQ(openAndQuery(d), "open=13");
  EXPECT_EQ(fileBytes(d.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Databases, DbFileFaults, ::testing::ValuesIn(kDatabases),
                         [](const ::testing::TestParamInfo<Database>& info) {
                           return info.param.name;
                         });

// A folder that the (unprivileged) user may read but not write.
void makeReadOnlyFolder(const std::string& folder) {
  // Files that belong in the folder must be there before this call, since without root the test
  // itself can no longer create any afterwards.
  dbfixture::giveToUnprivileged(folder);
  chmod(folder.c_str(), 0555);
}

TEST(DbReadOnlyFolder, AnOlderFileOpensAtItsVersionAndIsNotChanged) {
  // One step instead of the two of a current Vosk file, so the open finds an upgrade to do that it
  // can't write.
  dbfixture::makeDatabase(dbfixture::voskPath(), kVoskSchemaLists, 1);
  dbfixture::giveToUnprivileged(dbfixture::voskPath());
  makeReadOnlyFolder(dbfixture::voskDir());
  std::string before = fileBytes(dbfixture::voskPath());
  std::string out = dbfixture::runUnprivileged([] { return openAndQuery(kDatabases[0]); });
  EXPECT_EQ(out, "open=0 query=0 close=0");
  EXPECT_EQ(fileBytes(dbfixture::voskPath()), before) << "the upgrade could not be written";
}

TEST(DbReadOnlyFolder, AMissingFileIsPermissionForTheCreatingOpenAndCreatesNothing) {
  dbfixture::makeDirs(dbfixture::voskDir());
  makeReadOnlyFolder(dbfixture::voskDir());
  // The body runs in a forked child, so only the text it returns reaches the test. The four
  // results are joined into one string for that reason.
  std::string out = dbfixture::runUnprivileged([] {
    return openAndQuery(kDatabases[0]) + ", " + openAndQuery(kDatabases[1]) + ", " +
           openAndQuery(kDatabases[2]) + ", " + openAndQuery(kDatabases[4]);
  });
  // Only the opening that may create the file runs into the folder's permissions and answers 11.
  // The other three just find no file and answer 8.
  EXPECT_EQ(out, "open=11, open=8, open=8, open=8");
  EXPECT_TRUE(std::filesystem::is_empty(dbfixture::voskDir()));
}

TEST(DbReadOnlyFolder, AnEmptyPayloadFileStaysEmpty) {
  // SQLite accepts a file of zero bytes as an empty database, so the open does not fail as it does
  // for damaged content.
  dbfixture::writeBytes(dbfixture::pdbPath(), "");
  dbfixture::giveToUnprivileged(dbfixture::pdbPath());
  makeReadOnlyFolder(dbfixture::voskDir());
  std::string out = dbfixture::runUnprivileged([] { return openAndQuery(kDatabases[2]); });
  // The schema step cannot make its journal: it is rolled back and forgiven,
  // and the file without tables answers the query with 12.
  EXPECT_EQ(out, "open=0 query=12 close=0");
  EXPECT_EQ(fileBytes(dbfixture::pdbPath()), "");
}

TEST(DbReadOnlyFolder, MediaOnReadOnlyStorageIsRead) {
  std::string media = naxtest::sandboxDir() + "/media";
  dbfixture::makeMediaDb(media + "/Media_db.db", 3);
  chmod((media + "/Media_db.db").c_str(), 0444);
  chmod(media.c_str(), 0555);
  std::string before = fileBytes(media + "/Media_db.db");
  // Expectations inside the forked child would not be counted by the parent, so the codes and the
  // name travel back as text. Capturing by reference works because the child has its own copy of
  // the test's memory.
  std::string out = dbfixture::runUnprivileged([&] {
    DBHandle* handle = nullptr;
    int opened = mdbOpenSessionWithMediaDBFolderPath(&handle, media.c_str());
    if (opened != 0) return "open=" + std::to_string(opened);
    PayloadRecord record;
    int queried = mdbGetPayload(handle, dbfixture::payloadId(1).c_str(), &record);
    // Building a std::string from a null pointer is undefined, so a missing name is turned into
    // visible text first.
    std::string name = record.payload_name ? record.payload_name : "<null>";
    return "open=0 query=" + std::to_string(queried) + " " + name +
           " close=" + std::to_string(mdbCloseSession(handle));
  });
  EXPECT_EQ(out, "open=0 query=0 Payload 1 close=0");
  EXPECT_EQ(fileBytes(media + "/Media_db.db"), before);
}

}  // namespace
