// What lies beside a database in its folder: the files SQLite looks for next
// to it (the rollback journal, the WAL file, the WAL index) as whoever may
// write that folder leaves them. The media database is opened as read-only
// media, so nothing beside it is opened, and anything there refuses it; every
// other database refuses a side file that is a link, no regular file or
// another user's, refuses the super-journal a journal names, and never
// deletes or waits because of what it finds. Each open runs in a child process that must answer well within a
// bound; a FIFO that the open waited on shows as "<hung>".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "databases/db_as_user.h"
#include "databases/db_fixtures.h"
#include "databases/db_handle.h"
#include "databases/media_db.h"
#include "databases/payload_db.h"
#include "databases/payload_schema.h"
#include "databases/qmr_db.h"
#include "databases/qmr_schema.h"
#include "support/child_process.h"
#include "support/other_users.h"
#include "support/test_env.h"

namespace {

using dbfixture::fileBytes;

// Far beyond the busy time-out; an open that gets there waits for good.
constexpr std::chrono::seconds kBound(20);

std::string mediaFolder() { return naxtest::sandboxDir() + "/media"; }

// A root-owned file that must outlive every open.
std::string victimPath() { return naxtest::sandboxDir() + "/private/victim"; }
constexpr const char* kVictimText = "not a journal\n";

void makeVictim() {
  dbfixture::writePrivateFile(naxtest::sandboxDir() + "/private", "victim", kVictimText);
}

std::string closeResult(int code) { return " close=" + std::to_string(code); }

std::string openMedia() {
  DBHandle* handle = nullptr;
  int opened = mdbOpenSessionWithMediaDBFolderPath(&handle, mediaFolder().c_str());
  if (opened != 0) return "open=" + std::to_string(opened);
  PayloadRecord record;
  int queried = mdbGetPayload(handle, dbfixture::payloadId(1).c_str(), &record);
  std::string name = queried == 0 && record.payload_name != nullptr ? record.payload_name : "-";
  return "open=0 query=" + std::to_string(queried) + " " + name +
         closeResult(mdbCloseSession(handle));
}

// The QMR open, which also opens the cache database in its folder open to all.
std::string openQmr() {
  DBHandle* handle = nullptr;
  int opened = qmrOpenSessionNoCreate(&handle);
  if (opened != 0) {
    std::string out = "open=" + std::to_string(opened);
    if (handle != nullptr) {
      out += " with handle";
      qmrCloseSession(handle);
    }
    return out;
  }
  char* value = nullptr;
  int queried = qmrGetDomainData(handle, 1, "{P}", "RLMConfigPath", &value);
  std::string text = queried == 0 && value != nullptr ? value : "-";
  return "open=0 query=" + std::to_string(queried) + " " + text +
         closeResult(qmrCloseSession(handle));
}

std::string openPayload() {
  DBHandle* handle = nullptr;
  int opened = pdbOpenSessionNoCreate(&handle);
  if (opened != 0) return "open=" + std::to_string(opened);
  int state = -1;
  int queried = pdbGetInstallState(handle, "p", &state);
  return "open=0 query=" + std::to_string(queried) + closeResult(pdbCloseSession(handle));
}

struct Database {
  const char* name;
  std::string (*path)();
  std::string (*open)();
  void (*make)();
};

const Database kMedia = {"media", [] { return mediaFolder() + "/Media_db.db"; }, openMedia,
                         [] { dbfixture::makeMediaDb(mediaFolder() + "/Media_db.db", 3); }};

const Database kCache = {"cache", dbfixture::cachePath, openQmr, [] {
                           dbfixture::makeDatabase(dbfixture::qmrPath(), kQmrSchemaLists, 1);
                           dbfixture::FixtureDb(dbfixture::qmrPath())
                               .exec(
                                   "INSERT INTO domain_data VALUES ('1', '{P}', "
                                   "'RLMConfigPath', '/rlm')");
                           // The first open as root makes the cache: its folder
                           // 01777, cache.db 0666, as the machine has them.
                           ASSERT_EQ(openQmr(), "open=0 query=0 /rlm close=0");
                         }};

const Database kPayload = {"payload", dbfixture::pdbPath, openPayload, [] {
                             dbfixture::makeDatabase(dbfixture::pdbPath(), kPayloadSchemaLists, 1);
                           }};

// What is planted beside the database file at db.
void hotJournalNamingTheVictim(const std::string& db) {
  dbfixture::writeBytes(db + "-journal",
                        dbfixture::hotJournalNaming(victimPath(), dbfixture::pageCountOf(db)));
}
void fifoJournal(const std::string& db) {
  if (mkfifo((db + "-journal").c_str(), 0666) != 0) throw std::runtime_error("mkfifo");
}
void journalLinkedToTheVictim(const std::string& db) {
  if (symlink(victimPath().c_str(), (db + "-journal").c_str()) != 0) {
    throw std::runtime_error("symlink");
  }
}
void walFile(const std::string& db) { dbfixture::writeBytes(db + "-wal", std::string(4096, 'w')); }
// Bytes 18 and 19 of the header: the file format versions, 2 for WAL mode.
void walModeHeader(const std::string& db) {
  int fd = open(db.c_str(), O_WRONLY);
  bool written = fd >= 0 && pwrite(fd, "\x02\x02", 2, 18) == 2;
  if (fd >= 0) close(fd);
  if (!written) throw std::runtime_error("cannot write the header of " + db);
}
void walModeWithFifoIndex(const std::string& db) {
  walModeHeader(db);
  if (mkfifo((db + "-shm").c_str(), 0666) != 0) throw std::runtime_error("mkfifo");
}
void walModeWithFifoWalAndIndex(const std::string& db) {
  dbfixture::FixtureDb(db).exec("PRAGMA journal_mode=WAL");  // checkpointed at its close
  if (mkfifo((db + "-wal").c_str(), 0666) != 0 || mkfifo((db + "-shm").c_str(), 0666) != 0) {
    throw std::runtime_error("mkfifo");
  }
}

struct SideFileCase {
  const char* label;
  const Database* database;
  bool byStranger;  // planted by "nobody", as another local user would
  void (*plant)(const std::string& db);
  std::string outcome;  // of two opens one after the other
};

void PrintTo(const SideFileCase& c, std::ostream* os) { *os << c.label; }

const std::string kMediaRefused = "open=4";
const std::string kQmrRead = "open=0 query=0 /rlm close=0";
const std::string kCacheRefused = "open=11 with handle";

const SideFileCase kCases[] = {
    // The media: whoever made it planted these. None of them is opened, and
    // the media is refused as a file that cannot be read: what its database
    // says without them is not what it holds.
    {"MediaHotJournalNamingAFileElsewhere", &kMedia, false, hotJournalNamingTheVictim,
     kMediaRefused + "; " + kMediaRefused},
    {"MediaFifoJournal", &kMedia, false, fifoJournal, kMediaRefused + "; " + kMediaRefused},
    {"MediaJournalLinkedElsewhere", &kMedia, false, journalLinkedToTheVictim,
     kMediaRefused + "; " + kMediaRefused},
    {"MediaInWalModeWithFifoWalAndIndex", &kMedia, false, walModeWithFifoWalAndIndex,
     kMediaRefused + "; " + kMediaRefused},
    // The cache folder, written by another local user: the open fails as a
    // cache that cannot be opened, every time, and touches nothing.
    {"CacheStrangersHotJournalNamingRootsFile", &kCache, true, hotJournalNamingTheVictim,
     kCacheRefused + "; " + kCacheRefused},
    {"CacheStrangersFifoJournal", &kCache, true, fifoJournal, kCacheRefused + "; " + kCacheRefused},
    {"CacheJournalLinkedToRootsFile", &kCache, true, journalLinkedToTheVictim,
     kCacheRefused + "; " + kCacheRefused},
    {"CacheStrangersWalFile", &kCache, true, walFile, kCacheRefused + "; " + kCacheRefused},
    // cache.db is writable by every user, so its mode is too; its WAL index
    // would be.
    {"CacheSwitchedToWalMode", &kCache, true, walModeHeader, kCacheRefused + "; " + kCacheRefused},
    {"CacheInWalModeWithStrangersFifoIndex", &kCache, true, walModeWithFifoIndex,
     kCacheRefused + "; " + kCacheRefused},
    // A folder only root writes: a journal left by a commit across several
    // databases is played back, but the super-journal it names is neither
    // read nor deleted, so that open fails and the next one reads the file.
    {"PayloadHotJournalNamingAFileElsewhere", &kPayload, false, hotJournalNamingTheVictim,
     "open=11; open=0 query=8 close=0"},
    {"PayloadFifoJournal", &kPayload, false, fifoJournal, "open=11; open=11"},
    // WAL stays as the other installer programs may choose it there; its
    // index passes the same test as every side file.
    {"PayloadInWalMode", &kPayload, false, walModeHeader,
     "open=0 query=8 close=0; open=0 query=8 close=0"},
    {"PayloadInWalModeWithFifoIndex", &kPayload, false, walModeWithFifoIndex, "open=11; open=11"},
};

class DbSideFiles : public ::testing::TestWithParam<SideFileCase> {};

TEST_P(DbSideFiles, NothingBesideTheDatabaseDeletesWaitsOrIsTrusted) {
  const SideFileCase& c = GetParam();
  if (c.byStranger && !dbfixture::runningAsRoot()) GTEST_SKIP() << "needs root for a stranger";
  makeVictim();
  c.database->make();
  const std::string db = c.database->path();
  if (c.byStranger) {
    chmod(naxtest::sandboxDir().c_str(), 0755);  // the stranger reaches the cache folder
    ASSERT_EQ(naxtest::runAsUser(naxtest::kStrangerUid,
                                 [&] {
                                   c.plant(db);
                                   return 0;
                                 }),
              0);
  } else {
    c.plant(db);
  }
  const std::string mainBefore = fileBytes(db);

  std::string outcome = naxtest::childOutputWithin(kBound, [&] {
    std::string first = c.database->open();
    return first + "; " + c.database->open();
  });

  EXPECT_EQ(outcome, c.outcome);
  EXPECT_EQ(fileBytes(victimPath()), kVictimText) << "the named file was deleted or written";
  if (c.database == &kMedia) {
    EXPECT_EQ(fileBytes(db), mainBefore) << "the media was written";
  }
}

INSTANTIATE_TEST_SUITE_P(Plants, DbSideFiles, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SideFileCase>& info) {
                           return info.param.label;
                         });

// A media folder whose name holds the characters a file URI gives meaning to
// opens that folder's database, not one that a decoded name would reach.
TEST(DbMediaPath, CharactersOfAUriInTheFolderNameAreTakenAsThemselves) {
  const std::string media = naxtest::sandboxDir() + "/media %41?immutable=0&mode=rw#top";
  dbfixture::makeMediaDb(media + "/Media_db.db", 6);
  dbfixture::makeMediaDb(naxtest::sandboxDir() + "/media A/Media_db.db", 3);
  DBHandle* handle = nullptr;
  ASSERT_EQ(mdbOpenSessionWithMediaDBFolderPath(&handle, media.c_str()), 0);
  PayloadRecord record;
  EXPECT_EQ(mdbGetPayload(handle, dbfixture::payloadId(5).c_str(), &record), 0);
  EXPECT_EQ(mdbCloseSession(handle), 0);
}

// The host may use SQLite too: opening our databases leaves its default file
// layer as it was.
TEST(DbFileLayer, TheProcessDefaultIsLeftAlone) {
  sqlite3_vfs* before = sqlite3_vfs_find(nullptr);
  ASSERT_NE(before, nullptr);
  kPayload.make();
  EXPECT_EQ(openPayload(), "open=0 query=8 close=0");
  EXPECT_EQ(sqlite3_vfs_find(nullptr), before);
}

}  // namespace
