/*
 * Tests opening, closing and reading the QMR database together with the cache database that the
 * same open brings up, using SQLite files inside a sandbox. Tests lay out files, owners and links
 * through the dbfixture helpers, open a handle, then check the result code, the out pointer and
 * the state left on disk. A cache failure can come with a usable QMR handle, so several tests
 * close the handle even after an error. The domain data tests share one handle, opened in SetUp
 * over seeded rows and closed in TearDown.
 */
#include "databases/qmr_db.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "databases/db_as_user.h"
#include "databases/db_fixtures.h"
#include "databases/db_result.h"
#include "databases/qmr_schema.h"
#include "support/test_env.h"

namespace {

using dbfixture::cacheDir;
using dbfixture::cachePath;
using dbfixture::FixtureDb;
using dbfixture::qmrPath;
using dbfixture::storedVersions;

// Neither null nor a real handle, so a test can tell an out pointer left alone from one set to
// null. It is compared but not dereferenced.
DBHandle* const kUntouched = reinterpret_cast<DBHandle*>(0x1);

// Gives the permission bits with the sticky and set-id bits. A failed stat gives 0xFFFFFFFF, which
// is above the largest masked value 07777, so a missing path cannot match an expected mode.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0xFFFFFFFF;
  return st.st_mode & 07777;
}

TEST(QmrOpen, WithoutTheFileNothingIsTouched) {
  DBHandle* handle = kUntouched;
  EXPECT_EQ(qmrOpenSessionNoCreate(&handle), kVoskErrNotFound);
  EXPECT_EQ(handle, kUntouched);
  // The failed open must not create even the parent folder.
  EXPECT_FALSE(naxtest::pathExists(dbfixture::orvexDir()));
  EXPECT_EQ(qmrOpenSession(nullptr), kVoskErrInvalidArgument);
  EXPECT_EQ(qmrOpenCacheSession(nullptr), kVoskErrInvalidArgument);
  EXPECT_EQ(qmrCloseSession(nullptr), kVoskErrInvalidArgument);
}

// Only the QMR file exists beforehand, so the open itself has to make the cache folder, its file
// and its tables.
TEST(QmrOpen, AsRootMakesTheCacheOpenToEveryUser) {
  if (!dbfixture::runningAsRoot()) GTEST_SKIP() << "folder creation is root only";
  dbfixture::makeDatabase(qmrPath(), kQmrSchemaLists, 1);
  DBHandle* handle = nullptr;
  ASSERT_EQ(qmrOpenSessionNoCreate(&handle), 0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->kind, kDBKindQMR);
  EXPECT_EQ(qmrCloseSession(handle), 0);
  // The sticky bit in 01777 lets every user add files but not remove those of others. The
  // comparison is exact: under a umask of 022, a plain create with 0666 would end as 0644 and fail
  // the next check.
  EXPECT_EQ(modeOf(cacheDir()), 01777u);
  EXPECT_EQ(modeOf(cachePath()), 0666u);
  EXPECT_EQ(storedVersions(cachePath()), "1/1");
  FixtureDb cache(cachePath());
  EXPECT_EQ(cache.column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            "domain_data|qmr_meta");
}

TEST(QmrOpen, AUserThatIsNotRootWithoutTheCacheFolderGetsPermissionWithTheHandle) {
  dbfixture::makeDatabase(qmrPath(), kQmrSchemaLists, 1);
  // The user gets the QMR folder and file, so what remains out of reach is the cache folder.
  dbfixture::giveToUnprivileged(dbfixture::qmrDir());
  dbfixture::giveToUnprivileged(qmrPath());
  std::string out = dbfixture::runUnprivileged([] {
    DBHandle* handle = nullptr;
    int opened = qmrOpenSessionNoCreate(&handle);
    std::string result = std::to_string(opened);
    if (handle != nullptr) result += " handle close=" + std::to_string(qmrCloseSession(handle));
    return result;
  });
  // The error code 11 arrives together with a handle that closes with 0: a caller has to close it
  // despite the failed result.
  EXPECT_EQ(out, "11 handle close=0");
  EXPECT_FALSE(naxtest::pathExists(cacheDir()));
}

TEST(QmrOpen, VersionOneStaysAtVersionOne) {
  dbfixture::makeDatabase(qmrPath(), kQmrSchemaLists, 1);
  dbfixture::makeDatabase(cachePath(), kCacheSchemaLists, 1);
  // The second pass opens files the first pass has already handled, so a delayed upgrade would
  // show too.
  for (int open = 0; open < 2; ++open) {
    DBHandle* handle = nullptr;
    ASSERT_EQ(qmrOpenSessionNoCreate(&handle), 0);
    qmrCloseSession(handle);
    EXPECT_EQ(storedVersions(qmrPath()), "1/1");
    EXPECT_EQ(storedVersions(cachePath()), "1/1");
  }
}

// The cache folder is writable by every user: a cache.db planted there as a
// link must not make root create, fill or re-own the file it points to.
TEST(QmrOpen, ACacheFileThatIsALinkIsRefused) {
  dbfixture::makeDatabase(qmrPath(), kQmrSchemaLists, 1);
  dbfixture::makeDirs(cacheDir());
  std::string victim = naxtest::sandboxDir() + "/victim";
  // An empty file is a valid new database to SQLite, so an open that followed the link could fill
  // it. The bytes and the 0600 mode checked below would reveal that.
  dbfixture::writeBytes(victim, "");
  chmod(victim.c_str(), 0600);
  ASSERT_EQ(symlink(victim.c_str(), cachePath().c_str()), 0);
  DBHandle* handle = nullptr;
  EXPECT_EQ(qmrOpenSessionNoCreate(&handle), kVoskErrPermission);
  ASSERT_NE(handle, nullptr) << "the QMR handle comes back with the cache's failure";
  qmrCloseSession(handle);
  EXPECT_EQ(dbfixture::fileBytes(victim), "");
  EXPECT_EQ(modeOf(victim), 0600u);

  // With a dangling link, a check that follows links sees no file, and a create through it would
  // make the target. The open must refuse here as well.
  std::string dangling = naxtest::sandboxDir() + "/not-there";
  ASSERT_EQ(unlink(cachePath().c_str()), 0);
  ASSERT_EQ(symlink(dangling.c_str(), cachePath().c_str()), 0);
  handle = nullptr;
  EXPECT_EQ(qmrOpenSessionNoCreate(&handle), kVoskErrPermission);
  qmrCloseSession(handle);
  EXPECT_FALSE(naxtest::pathExists(dangling));
}

TEST(QmrOpen, ACacheThatIsAFileIsAnIOError) {
  if (!dbfixture::runningAsRoot()) GTEST_SKIP() << "the cache folder is made by root only";
  dbfixture::makeDatabase(qmrPath(), kQmrSchemaLists, 1);
  // A regular file stands where the folder belongs, which is reported as an I/O error rather than
  // as missing permission.
  dbfixture::writeBytes(cacheDir(), "not a folder");
  DBHandle* handle = nullptr;
  EXPECT_EQ(qmrOpenSessionNoCreate(&handle), kVoskErrIO);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(qmrCloseSession(handle), 0);
}

class QmrDomainData : public ::testing::Test {
 protected:
  void SetUp() override {
    dbfixture::makeDatabase(qmrPath(), kQmrSchemaLists, 1);
    dbfixture::makeDatabase(cachePath(), kCacheSchemaLists, 1);
    FixtureDb db(qmrPath());
    // The doubled quote is SQL escaping: the stored subdomain is it's. Its value is NULL, to tell
    // a row without a value from no row at all.
    db.exec(
        "INSERT INTO domain_data VALUES ('1', '{PAYLOAD}', 'RLMConfigPath', '/etc/rlm');"
        "INSERT INTO domain_data VALUES ('1', '{payload-lower}', 'RLMConfigPath', '/lower');"
        "INSERT INTO domain_data VALUES ('1', 'it''s', 'RLMConfigPath', NULL);");
    ASSERT_EQ(qmrOpenSessionNoCreate(&handle_), 0);
  }
  void TearDown() override {
    // TearDown also runs when SetUp failed, and then the handle may still be null.
    if (handle_ != nullptr) qmrCloseSession(handle_);
  }
  DBHandle* handle_ = nullptr;
};

// A row holding NULL answers 0 with a null pointer, while an absent row answers not found. The
// subdomain with OR '1'='1' would match rows if it were spliced into the SQL text, so not found
// shows that it is compared as plain data.
TEST_F(QmrDomainData, ValuesAreComparedExactly) {
  struct Case {
    int domain;
    const char* subdomain;
    int result;
    const char* value;
  } cases[] = {
      {1, "{PAYLOAD}", 0, "/etc/rlm"},
      {1, "{payload}", kVoskErrNotFound, nullptr},  // only another letter case exists
      {2, "{PAYLOAD}", kVoskErrNotFound, nullptr},
      {1, "it's", 0, nullptr},
      {1, "{PAYLOAD}' OR '1'='1", kVoskErrNotFound, nullptr},
  };
  for (const Case& c : cases) {
    char* value = nullptr;
    EXPECT_EQ(qmrGetDomainData(handle_, c.domain, c.subdomain, "RLMConfigPath", &value), c.result)
        << c.subdomain;
    if (c.value) {
      EXPECT_STREQ(value, c.value);
    } else {
      EXPECT_EQ(value, nullptr) << c.subdomain;
    }
  }
  char* value = nullptr;
  EXPECT_EQ(qmrGetDomainData(nullptr, 1, "s", "k", &value), kVoskErrInvalidArgument);
  EXPECT_EQ(qmrGetDomainData(handle_, 1, nullptr, "k", &value), kVoskErrInvalidArgument);
  EXPECT_EQ(qmrGetDomainData(handle_, 1, "s", nullptr, &value), kVoskErrInvalidArgument);
  EXPECT_EQ(qmrGetDomainData(handle_, 1, "s", "k", nullptr), kVoskErrInvalidArgument);
}

}  // namespace
