// The install-path commands through processMessage, on real payload and QMR
// databases and real chooser programs: a table per command, the chooser's
// answers and codes, the system-volume test (mount-table reads counted through
// the probe table), and the descriptors and files around the error paths.
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_fixture.h"
#include "databases/db_fixtures.h"
#include "platform/machine_probes.h"
#include "support/other_users.h"
#include "support/test_env.h"
#include "support/timing.h"
#include "utils/chooser_scripts.h"
#include "utils/log_lines.h"
#include "utils/volumes.h"

namespace commandtest {
namespace {

const std::string kProduct = naxsample::kSampleProductID;
// On Linux /dev/shm is a mount of its own, so its paths serve as the case off the system volume:
// the tests expect is_system_path "false" and the volume name "shm" for it.
constexpr const char kShm[] = "/dev/shm";

// The ID goes into the XML as it is. A text with markup characters must be passed already escaped,
// or it changes the argument document instead of the ID.
std::string payloadArgs(const std::string& id) {
  return naxargs("<payloadid>" + id + "</payloadid>");
}
std::string installPathArgs(const std::string& path) {
  return naxargs("<installpath>" + path + "</installpath>");
}

// The reply of a path: install_path, optionally browseErrorCode, then
// is_system_path and volumename when given.
std::string pathReply(const std::string& path, const std::optional<std::string>& code,
                      const std::optional<std::string>& system,
                      const std::optional<std::string>& volume) {
  // Replies are compared byte for byte, so the order of the children, the two-space indent and the
  // self-closing form of an empty element all have to match what the command prints.
  std::string children =
      path.empty() ? "  <install_path/>\n" : "  <install_path>" + path + "</install_path>\n";
  if (code) children += "  <browseErrorCode>" + *code + "</browseErrorCode>\n";
  if (system) children += "  <is_system_path>" + *system + "</is_system_path>\n";
  // No value and an empty value differ here: std::nullopt leaves the element out, while "" prints
  // <volumename/>. found("", "true", "") therefore gives <install_path/>, is_system_path "true"
  // and <volumename/>, but no browseErrorCode.
  if (volume) {
    children +=
        volume->empty() ? "  <volumename/>\n" : "  <volumename>" + *volume + "</volumename>\n";
  }
  return resultDocument(children);
}
std::string found(const std::string& path, const std::string& system, const std::string& volume) {
  return pathReply(path, std::nullopt, system, volume);
}

// The name of the volume that holds "/" on this machine (its label, else "/").
std::string rootVolumeName() {
  // The name depends on the machine the test runs on, so it is asked for at run time instead of
  // being written into the expected replies.
  std::string name;
  EXPECT_TRUE(utilGetVolumeNameOfPath("/", &name));
  return name;
}

// Mount-table reads through the probe table; the next failuresLeft fail.
struct MountTableReads {
  int reads = 0;
  int failuresLeft = 0;
};
// The counters live outside the probe table because that table is built only once, while each test
// starts its own count.
MountTableReads g_reads;

// Starts a fresh count and makes the next given number of reads fail. It is called after the
// session has started, so that reads made by startApplet are neither counted nor failed.
// InstallPathTest::TearDown puts the normal probes back.
void countMountTableReads(int failures) {
  g_reads = MountTableReads{0, failures};
  // Static because the address of the table is handed over below and has to stay valid after this
  // function returns. Later calls reuse the same table and only reset g_reads.
  static platform::MachineProbes probes = [] {
    platform::MachineProbes p = platform::defaultMachineProbes();
    // A failed read counts too. With one failure left, the first call raises reads to 1 and
    // returns false without touching text; the second raises it to 2 and returns the real mount
    // table.
    p.mountTableText = [](std::string* text) {
      ++g_reads.reads;
      if (g_reads.failuresLeft > 0) {
        --g_reads.failuresLeft;
        return false;
      }
      // The real table is fetched from the defaults and not through p, whose mountTableText is
      // this very function.
      return platform::defaultMachineProbes().mountTableText(text);
    };
    return p;
  }();
  platform::setMachineProbesForTesting(&probes);
}

class InstallPathTest : public CommandTest {
 protected:
  // The probe table and the chooser variable belong to the whole process, so they are reset here
  // or they would reach the next test. The base class then closes the sessions and finalises the
  // applet.
  void TearDown() override {
    platform::setMachineProbesForTesting(nullptr);
    unsetenv(platform::kFolderChooserVariable);
    CommandTest::TearDown();
  }

  // The sample media and a machine whose payloads store the given paths.
  void writeMachineStoring(const std::string& badBytes = "\xff\xfe/bad") {
    // Stores each path under both INSTALLDIR and RLMConfigPath, so that one machine serves the
    // tests of both payload-database commands. It has to run before startInstall, which opens the
    // session on what is already on disk.
    naxsample::MachineContent machine = naxsample::sampleMachine();
    // The folder is not created. It shows that a stored path that does not exist still gets the
    // facts of the volume it would lie on.
    const std::string systemPath = naxtest::rootDir() + "/Applications/Tool/not/yet";
    struct Stored {
      const char* id;
      naxsample::Cell path;
    };
    // {P-NULL} has a row whose value is null, which is a different case from an ID without a row:
    // the commands log code 0 for the first and code 8 for the second. {P-BAD} holds bytes that
    // are not UTF-8, which makes the reply's XML fail after a successful lookup.
    const std::vector<Stored> stored = {
        {"{P-SHM}", std::string(kShm)}, {"{P-SYS}", systemPath},
        {"{P-EMPTY}", std::string()},   {"{P-REL}", std::string("relative/dir")},
        {"{P-NULL}", std::nullopt},     {"{P-BAD}", badBytes},
        {"", std::string("/empty/id")},
    };
    for (const Stored& s : stored) {
      machine.payloads.push_back({s.id, "F", "N", "1", std::nullopt, 1, std::nullopt});
      machine.payloadData.push_back({s.id, "0", "INSTALLDIR", s.path});
      machine.payloadData.push_back({s.id, "0", "RLMConfigPath", s.path});
    }
    writeMedia(naxsample::sampleMedia());
    writeMachine(machine);
  }

  // Without this call the machine has no qmr.db, which is itself a case under test.
  void writeQmr(const naxsample::QmrContent& content) {
    std::string path, error;
    ASSERT_TRUE(naxsample::machineQmrDatabasePath(&path));
    ASSERT_TRUE(naxsample::writeQmrDatabase(path, content, &error)) << error;
  }

  // An empty level means that only the reply is checked. Several failures share the reply
  // kGeneric, and then the log line is what tells them apart.
  struct Row {
    std::string command;
    std::string arguments;  // "-": no xmlData at all
    std::string reply;
    std::string level;  // with message: a log line the command writes
    std::string message;
  };
  // Sends every row (afterEach runs after each reply), then reads the log
  // once and looks for every row's line.
  void expectRows(
      const std::vector<Row>& rows, const std::function<void()>& afterEach = [] {}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.command + " " + row.arguments);
      std::string reply =
          row.arguments == "-" ? sendWithoutXmlData(row.command) : send(row.command, row.arguments);
      EXPECT_EQ(reply, row.reply);
      // Runs while the applet is still initialised, so a check such as the descriptor count sees
      // the state the command itself left.
      afterEach();
    }
    // This ends the session and finalises the applet, because the log is read back only
    // afterwards. A test can therefore send no further command after expectRows unless it
    // initialises again.
    std::string log = finishAndReadLog();
    for (const Row& row : rows) {
      if (row.level.empty()) continue;
      EXPECT_TRUE(hasLine(log, row.level, row.message)) << row.level << " " << row.message;
    }
  }
};

// ---- nax_getDefaultInstallPath ----

TEST_F(InstallPathTest, DefaultPathInInstallModeIsTheApplicationsFolderMadeWhenMissing) {
  writeMedia(naxsample::sampleMedia());  // no payload database on the machine
  initialize();
  ASSERT_EQ(startInstall(), resultOne("media_signature", kProduct));
  const std::string applications = naxtest::rootDir() + "/Applications";
  // The folder has to be missing at this point, or its existence after the command would prove
  // nothing.
  ASSERT_FALSE(naxtest::pathExists(applications));
  // This command's reply carries is_system_path but no volumename element, hence the last
  // std::nullopt.
  const std::string expected = pathReply(applications, std::nullopt, "true", std::nullopt);
  EXPECT_EQ(send("nax_getDefaultInstallPath"), expected);
  EXPECT_TRUE(naxtest::pathExists(applications));
  // The message is not read.
  EXPECT_EQ(send("nax_getDefaultInstallPath", "&lt;broken"), expected);
  EXPECT_EQ(sendWithoutXmlData("nax_getDefaultInstallPath"), expected);
}

TEST_F(InstallPathTest, DefaultPathOutsideInstallModeIsTheProductsStoredFolder) {
  writeMedia(naxsample::sampleMedia());
  writeMachine(naxsample::sampleMachineWithProduct());
  // The verbosity is raised because a DEBUG line is looked for below.
  initialize(true);
  ASSERT_EQ(startInstall(), resultOne("media_signature", kProduct));
  // startInstall asks for mode Install, but the product is already in the payload database, so the
  // session runs as a reinstall. That sends the command to the stored folder instead of the
  // Applications folder.
  ASSERT_EQ(applet()->currentMode, NaxApplet::kModeReInstall);
  EXPECT_EQ(send("nax_getDefaultInstallPath"),
            pathReply("/Applications/Studio Suite 2.0", std::nullopt, "true", std::nullopt));

  // A product without the row: not a not-found reply.
  applet()->currentProductID = "{NO-SUCH-PRODUCT}";
  // The fields are set directly to reach the lookup of a product without a row. The payload
  // database is still open here, so the failure comes from the lookup, with code 8.
  applet()->currentMode = NaxApplet::kModeUnInstall;
  EXPECT_EQ(send("nax_getDefaultInstallPath"), kGeneric);
  // With the sessions closed and the mode still not Install, the same command now stops at the
  // missing pdbSession. Both failures answer kGeneric, so the two log lines below prove which path
  // each one took.
  applet()->closeSessions();
  EXPECT_EQ(send("nax_getDefaultInstallPath"), kGeneric);
  std::string log = finishAndReadLog();
  EXPECT_TRUE(hasLine(log, "DEBUG",
                      "Error in pdbGetPayloadData for key-\"INSTALLDIR\" and "
                      "currentProductID-{NO-SUCH-PRODUCT} 8"));
  EXPECT_TRUE(hasLine(log, "FATAL",
                      "Error in nax_getDefaultInstallPath, pdbSession is NULL(in not install "
                      "scenario), should have been detected in open session."));
}

// ---- the payload-database commands ----

TEST_F(InstallPathTest, InstalledPathOfPayload) {
  writeMachineStoring();
  initialize(true);
  ASSERT_EQ(startInstall(), resultOne("media_signature", kProduct));
  const std::string root = rootVolumeName();
  const std::string cmd = "nax_getInstalledPathOfPayload";
  // An empty or relative path lies on no volume that can be named; it still answers, with
  // is_system_path "true" and an empty volumename. A document that parses but lacks payloadid
  // gives kInvalid, and the element name is case-sensitive, so PayloadID counts as lacking. A
  // document that does not parse, or none at all, gives kGeneric.
  expectRows({
      {cmd, payloadArgs("{P-SHM}"), found(kShm, "false", "shm"), "", ""},
      {cmd, payloadArgs("{P-SYS}"),
       found(naxtest::rootDir() + "/Applications/Tool/not/yet", "true", root), "", ""},
      {cmd, payloadArgs("{SHARED-RUNTIME-3.2}"), found("/Library/Shared Runtime", "true", root), "",
       ""},
      {cmd, payloadArgs("{P-EMPTY}"), found("", "true", ""), "WARN",
       "Error in GetVolumeNameOfPath"},
      {cmd, payloadArgs("{P-REL}"), found("relative/dir", "true", ""), "", ""},
      // An empty ID is looked up like any other.
      {cmd, payloadArgs(""), found("/empty/id", "true", root), "", ""},
      {cmd, payloadArgs("{P-NULL}"), kGeneric, "WARN",
       "Install dir is NULL or pdbGetPayloadData error 0 for key-INSTALLDIR and payload "
       "id-{P-NULL}"},
      {cmd, payloadArgs("{P-MISSING}"), kGeneric, "WARN",
       "Install dir is NULL or pdbGetPayloadData error 8 for key-INSTALLDIR and payload "
       "id-{P-MISSING}"},
      {cmd, payloadArgs("{P-BAD}"), kGeneric, "ERROR", "Error in generating xml"},
      {cmd, naxargs(""), kInvalid, "ERROR", "Error in fetching kXQ_PayloadID ..."},
      {cmd, naxargs("<PayloadID>{P-SHM}</PayloadID>"), kInvalid, "", ""},
      {cmd, "&lt;naxargs&gt;&lt;payloadid&gt;", kGeneric, "ERROR",
       "could not create the xml from the arguments xml data"},
      {cmd, "-", kGeneric, "", ""},
  });
}

TEST_F(InstallPathTest, RlmConfigPathFromThePayloadDatabase) {
  writeMachineStoring();
  initialize(true);
  ASSERT_EQ(startInstall(), resultOne("media_signature", kProduct));
  const std::string cmd = "nax_getRLMConfigPathofPayloadFromPDB";
  // Unlike nax_getInstalledPathOfPayload, this command refuses an empty payload ID with kInvalid
  // before any lookup, although the machine stores a path under the empty ID.
  expectRows({
      {cmd, payloadArgs("{P-SHM}"), found(kShm, "false", "shm"), "", ""},
      {cmd, payloadArgs("{SHARED-RUNTIME-3.2}"),
       found("/Library/Shared Runtime/rlm/runtime.cfg", "true", rootVolumeName()), "", ""},
      {cmd, payloadArgs("{P-REL}"), found("relative/dir", "true", ""), "", ""},
      // The line names the session's product, not the payload.
      {cmd, payloadArgs("{P-MISSING}"), kGeneric, "DEBUG",
       "Error in pdbGetPayloadData for key-\"RLMConfigPath\" and currentProductID-" + kProduct +
           " 8"},
      {cmd, payloadArgs("{P-NULL}"), kGeneric, "DEBUG",
       "Error in pdbGetPayloadData for key-\"RLMConfigPath\" and currentProductID-" + kProduct +
           " 0"},
      {cmd, payloadArgs("{P-BAD}"), kGeneric, "ERROR", "Error in generating xml"},
      {cmd, payloadArgs(""), kInvalid, "ERROR",
       "Error in fetching nax_getInstalledPathOfPayloadFromQMR payload ID is empty..."},
      {cmd, naxargs(""), kInvalid, "ERROR", "Error in fetching kXQ_PayloadID ..."},
      {cmd, "-", kGeneric, "ERROR", "could not create the xml from the arguments xml data"},
  });
}

TEST_F(InstallPathTest, PayloadDatabaseCommandsWithoutASession) {
  writeMedia(naxsample::sampleMedia());
  initialize();
  // The start succeeds without a payload database and leaves pdbSession null, which is the state
  // both commands have to cope with.
  ASSERT_EQ(startInstall(), resultOne("media_signature", kProduct));
  const auto before = treeSnapshot(naxtest::sandboxDir());
  expectRows({
      {"nax_getInstalledPathOfPayload", payloadArgs("{P-SHM}"), kGeneric, "ERROR",
       "Error in nax_getInstalledPathOfPayload, pdbSession is NULL."},
      {"nax_getRLMConfigPathofPayloadFromPDB", payloadArgs("{P-SHM}"), kGeneric, "FATAL",
       "Error in nax_getRLMConfigPathFromPDB, pdbSession is NULL"},
  });
  auto after = treeSnapshot(naxtest::sandboxDir());
  // The log file grows with each command, so it is taken out of both snapshots. What remains must
  // be equal, which shows that the commands did not create the missing database.
  after.erase(naxtest::logFilePath());
  auto expected = before;
  expected.erase(naxtest::logFilePath());
  // endApplet removed the session's temporary folder, which is outside the sandbox.
  EXPECT_EQ(after, expected);
}

// ---- the QMR command ----

TEST_F(InstallPathTest, RlmConfigPathFromQmrNeedsNoSessionAndClosesItsOwn) {
  // Two rows are near misses. {p-shm} differs from {P-SHM} only in case, so a lookup that ignored
  // case could answer /other/case. {P-OTHER} exists only with "2" in the first field and must come
  // out as not found, code 8.
  writeQmr({{
      {"1", "{P-SHM}", "RLMConfigPath", std::string(kShm)},
      {"1", "{P-NULL}", "RLMConfigPath", std::nullopt},
      {"1", "{P-EMPTY}", "RLMConfigPath", std::string()},
      {"1", "{p-shm}", "RLMConfigPath", std::string("/other/case")},
      {"2", "{P-OTHER}", "RLMConfigPath", std::string("/other/domain")},
      {"1", "{P-BAD}", "RLMConfigPath", std::string("\xc3(/bad")},
  }});
  // Only the applet is initialised: no media is written and startApplet is not sent, since this
  // command opens the QMR database by itself.
  initialize(true);
  const std::string cmd = "nax_getRLMConfigPathOfPayloadFromQMR";
  send(cmd, payloadArgs("{P-SHM}"));  // the log file and the library's first descriptors
  // The baseline is taken after one complete command, so descriptors that are opened once and kept
  // do not look like a leak in the rows below.
  const int descriptors = choosertest::openDescriptorCount();
  expectRows(
      {
          {cmd, payloadArgs("{P-SHM}"), found(kShm, "false", "shm"), "", ""},
          {cmd, payloadArgs("{P-EMPTY}"), found("", "true", ""), "WARN",
           "Error in GetVolumeNameOfPath"},
          {cmd, payloadArgs("{P-NULL}"), kGeneric, "ERROR",
           "Error Failed to get RLMConfigPath 0 or NULL"},
          {cmd, payloadArgs("{P-OTHER}"), kGeneric, "ERROR",
           "Error Failed to get RLMConfigPath 8 or NULL"},
          {cmd, payloadArgs("{P-BAD}"), kGeneric, "ERROR", "Error in generating xml"},
          {cmd, payloadArgs(""), kInvalid, "ERROR",
           "Error in fetching nax_getInstalledPathOfPayloadFromQMR payload ID is empty..."},
          {cmd, naxargs("<payload>x</payload>"), kInvalid, "ERROR",
           "Error in fetching kXQ_PayloadID ..."},
          {cmd, "not xml", kGeneric, "ERROR",
           "could not create the xml from the arguments xml data"},
      },
      [&] {
        // Checked after the failing rows as well, so an early return that skips closing the
        // session shows up at the row that caused it.
        EXPECT_EQ(choosertest::openDescriptorCount(), descriptors) << "a session stayed open";
      });
}

TEST_F(InstallPathTest, QmrFailuresToOpenLeaveNothingOpen) {
  initialize(true);
  const std::string cmd = "nax_getRLMConfigPathOfPayloadFromQMR";
  // A first call to settle the descriptor count. There is no qmr.db yet, so it fails too and adds
  // to the count of log lines at the end.
  send(cmd, payloadArgs("{P}"));
  const int descriptors = choosertest::openDescriptorCount();

  // No qmr.db: nothing is made.
  const auto before = treeSnapshot(naxtest::rootDir());
  EXPECT_EQ(send(cmd, payloadArgs("{P}")), kGeneric);
  EXPECT_EQ(treeSnapshot(naxtest::rootDir()), before);
  EXPECT_EQ(choosertest::openDescriptorCount(), descriptors);

  // qmr.db opens but its cache cannot (a file where the cache folder goes):
  // the handle that comes back with the code is closed too.
  writeQmr({{{"1", "{P}", "RLMConfigPath", std::string("/p")}}});
  std::string qmr;
  ASSERT_TRUE(naxsample::machineQmrDatabasePath(&qmr));
  // The cache folder sits beside qmr.db. It is cleared first, so that a plain file can take its
  // name and stop the folder from being made or used.
  const std::string cache = qmr.substr(0, qmr.rfind('/')) + "/cache";
  std::filesystem::remove_all(cache);
  naxtest::writeFile(cache, "not a folder");
  EXPECT_EQ(send(cmd, payloadArgs("{P}")), kGeneric);
  EXPECT_EQ(choosertest::openDescriptorCount(), descriptors);

  // A qmr.db that is no database.
  std::filesystem::remove(cache);
  naxtest::writeFile(qmr, std::string(4096, 'x'));
  EXPECT_EQ(send(cmd, payloadArgs("{P}")), kGeneric);
  EXPECT_EQ(choosertest::openDescriptorCount(), descriptors);

  std::string log = finishAndReadLog();
  EXPECT_TRUE(hasLine(log, "ERROR", "Error qmrOpenSessionNoCreate 8"));
  // Four failed opens: the first call, the missing qmr.db, the blocked cache and the file that is
  // no database. All four answer kGeneric, so the count confirms that each one failed while
  // opening.
  EXPECT_EQ(utilstest::countOf(log, "Error qmrOpenSessionNoCreate "), 4);
}

// A journal that another local user left in the cache folder (which every
// user may write): one naming root's private file as its super-journal, and
// a FIFO. The command fails as for a cache that cannot be opened, at once,
// and the named file stays; once the journal is gone it answers as before.
enum class StrangersJournal { kNamingRootsFile, kFifo };

class QmrCacheJournalTest : public InstallPathTest,
                            public ::testing::WithParamInterface<StrangersJournal> {};

TEST_P(QmrCacheJournalTest, FailsTheCommandAndTouchesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for another user";
  writeQmr({{{"1", "{P}", "RLMConfigPath", std::string(kShm)}}});
  initialize(true);
  const std::string cmd = "nax_getRLMConfigPathOfPayloadFromQMR";
  const std::string answer = send(cmd, payloadArgs("{P}"));  // makes the cache, 01777
  ASSERT_EQ(answer, found(kShm, "false", "shm"));

  std::string qmr;
  ASSERT_TRUE(naxsample::machineQmrDatabasePath(&qmr));
  const std::string cache = qmr.substr(0, qmr.rfind('/')) + "/cache/cache.db";
  const std::string journal = cache + "-journal";
  const std::string victim =
      dbfixture::writePrivateFile(naxtest::sandboxDir() + "/private", "victim", "kept\n");
  ::chmod(naxtest::sandboxDir().c_str(), 0755);  // the stranger reaches the cache folder
  const bool fifo = GetParam() == StrangersJournal::kFifo;
  const std::string hot = dbfixture::hotJournalNaming(victim, dbfixture::pageCountOf(cache));
  ASSERT_EQ(naxtest::runAsUser(naxtest::kStrangerUid,
                               [&] {
                                 if (fifo) return ::mkfifo(journal.c_str(), 0666) == 0 ? 0 : 1;
                                 naxtest::writeFile(journal, hot);
                                 return 0;
                               }),
            0);
  FifoReleaser releaser({journal}, fifo);

  EXPECT_EQ(send(cmd, payloadArgs("{P}")), kGeneric);
  releaser.release();
  EXPECT_EQ(releaser.readersReleased(), 0) << "the command waited on the FIFO";
  EXPECT_EQ(naxtest::readFile(victim), "kept\n") << "the named file was deleted";

  ASSERT_EQ(::unlink(journal.c_str()), 0);
  EXPECT_EQ(send(cmd, payloadArgs("{P}")), answer);
  EXPECT_TRUE(hasLine(finishAndReadLog(), "ERROR", "Error qmrOpenSessionNoCreate 11"));
}

INSTANTIATE_TEST_SUITE_P(InstallPathQmr, QmrCacheJournalTest,
                         ::testing::Values(StrangersJournal::kNamingRootsFile,
                                           StrangersJournal::kFifo),
                         [](const ::testing::TestParamInfo<StrangersJournal>& info) {
                           return info.param == StrangersJournal::kFifo ? "fifo"
                                                                        : "naming_roots_file";
                         });

// The machine's folders reached through symbolic links, as /home or /opt
// often are: the QMR lookup opens its cache below them as anywhere else.
// Only a link at cache.db itself, in the folder that every user may write, is
// refused, as a cache that cannot be opened.
struct LinkedFolderCase {
  const char* label;
  // Moves what lies at the relative path below Orvex elsewhere and puts a
  // link to it in its place; "" makes NAXNATIVE_ROOT itself a link.
  const char* linked;
  bool answers;
};

void PrintTo(const LinkedFolderCase& c, std::ostream* os) { *os << c.label; }

class QmrLinkedFolderTest : public InstallPathTest,
                            public ::testing::WithParamInterface<LinkedFolderCase> {
 protected:
  void TearDown() override {
    setenv("NAXNATIVE_ROOT", naxtest::rootDir().c_str(), 1);
    InstallPathTest::TearDown();
  }
};

TEST_P(QmrLinkedFolderTest, OnlyALinkAtTheCacheFileIsRefused) {
  const LinkedFolderCase& c = GetParam();
  writeQmr({{{"1", "{P}", "RLMConfigPath", std::string(kShm)}}});
  initialize(true);
  const std::string cmd = "nax_getRLMConfigPathOfPayloadFromQMR";
  const std::string answer = send(cmd, payloadArgs("{P}"));  // makes cache.db
  ASSERT_EQ(answer, found(kShm, "false", "shm"));

  const std::string elsewhere = naxtest::sandboxDir() + "/elsewhere";
  naxtest::makeDirs(elsewhere);
  if (std::string(c.linked).empty()) {
    const std::string link = naxtest::sandboxDir() + "/root-link";
    ASSERT_EQ(::symlink(naxtest::rootDir().c_str(), link.c_str()), 0);
    setenv("NAXNATIVE_ROOT", link.c_str(), 1);
  } else {
    const std::string path = dbfixture::orvexDir() + "/" + c.linked;
    const std::string moved = elsewhere + "/moved";
    std::filesystem::rename(path, moved);
    ASSERT_EQ(::symlink(moved.c_str(), path.c_str()), 0);
  }

  EXPECT_EQ(send(cmd, payloadArgs("{P}")), c.answers ? answer : std::string(kGeneric));
  EXPECT_EQ(hasLine(finishAndReadLog(), "ERROR", "Error qmrOpenSessionNoCreate 11"), !c.answers);
}

INSTANTIATE_TEST_SUITE_P(
    InstallPathQmr, QmrLinkedFolderTest,
    ::testing::Values(LinkedFolderCase{"machine_root", "", true},
                      LinkedFolderCase{"orvex_qmr_folder", "Orvex QMR", true},
                      LinkedFolderCase{"cache_folder", "Orvex QMR/cache", true},
                      LinkedFolderCase{"cache_file", "Orvex QMR/cache/cache.db", false}),
    [](const ::testing::TestParamInfo<LinkedFolderCase>& info) { return info.param.label; });

// ---- nax_getInstallPath ----

class InstallPathChooserTest : public InstallPathTest {
 protected:
  void SetUp() override {
    // No dialog of this machine answers in place of the test's chooser.
    unsetenv("PATH");
    // The applet is initialised but no session is started; nax_getInstallPath works without one.
    writeSample();
    initialize(true);
  }
  std::string choose(const std::string& installPath) {
    return send("nax_getInstallPath", installPathArgs(installPath));
  }
};

TEST_F(InstallPathChooserTest, AChosenFolderWithoutObjectionGetsItsVolumeFacts) {
  const std::string picked = naxtest::sandboxDir() + "/Picked Folder";
  // The folder must exist before it is picked, since a missing one is answered with code 7 and
  // without the volume facts.
  naxtest::makeDirs(picked);
  std::string script = choosertest::chooserAnswering(picked);
  const std::string expected = pathReply(picked, "0", "true", rootVolumeName());
  EXPECT_EQ(choose("/Applications"), expected);
  // The chooser gets the start folder as its only argument; the first entry is the script's own
  // path.
  EXPECT_EQ(choosertest::receivedArgv(script), (std::vector<std::string>{script, "/Applications"}));
  std::string log = finishAndReadLog();
  EXPECT_TRUE(hasLine(log, "INFO", "nax_getInstallPath retValue " + expected));
}

TEST_F(InstallPathChooserTest, CancelEchoesTheStartFolderWithCodeZero) {
  const std::string start = naxtest::sandboxDir();
  struct Answer {
    const char* name;
    std::string body;
  };
  // Only one absolute path on a single line counts as a choice. A failing exit code, a control
  // character, a relative path, two lines or no output at all are each treated as Cancel, so the
  // reply names the start folder and not what the program printed.
  for (const Answer& answer : std::vector<Answer>{{"cancel", "exit 1"},
                                                  {"garbage", "printf '\\001garbage'"},
                                                  {"relative", "echo some/folder"},
                                                  {"two lines", "printf '/a\\n/b\\n'"},
                                                  {"nothing", "true"}}) {
    SCOPED_TRACE(answer.name);
    choosertest::useChooser(answer.body);
    EXPECT_EQ(choose(start), pathReply(start, "0", "true", rootVolumeName()));
  }
  // An empty start folder: "" on no volume stays "true", without a name.
  EXPECT_EQ(choose(""), pathReply("", "0", "true", ""));
  // An option-like start never reaches the program; it comes back as it was.
  std::string script = choosertest::useChooser("exit 1");
  EXPECT_EQ(choose("-x"), pathReply("-x", "0", "true", ""));
  // The recorded arguments hold the script alone, so the chooser did run, but without a start
  // folder.
  EXPECT_EQ(choosertest::receivedArgv(script), std::vector<std::string>{script});
  // Without any chooser: Cancel too, and nothing of the chooser is logged.
  unsetenv(platform::kFolderChooserVariable);
  EXPECT_EQ(choose(start), pathReply(start, "0", "true", rootVolumeName()));
  // A start folder on another volume shows that the volume facts after Cancel are worked out for
  // the start folder and are not fixed values.
  EXPECT_EQ(choose(kShm), pathReply(kShm, "0", "false", "shm"));
}

// A chooser may leave a process of its own running that holds its output (a
// dialog's session helper). Here that holder keeps the output until the test
// releases it, or for at most 8 s, so that a library that reads the output to
// its end still answers; it notes when it lets go. The answer must come while
// the holder still holds, and be what the chooser printed before it ended.
TEST_F(InstallPathChooserTest, TheChoosersOwnEndEndsItsAnswerWhateverStillHoldsItsOutput) {
  const std::string start = naxtest::sandboxDir();
  const std::string picked = naxtest::sandboxDir() + "/Picked Folder";
  naxtest::makeDirs(picked);
  const std::string print = "printf '%s\\n' '" + picked + "'";
  struct Case {
    const char* name;
    std::string before;  // what the chooser does before it starts the holder
    std::string after;   // and afterwards, before it exits
    std::string reply;
  };
  const std::string chosen = pathReply(picked, "0", "true", rootVolumeName());
  const std::string cancelled = pathReply(start, "0", "true", rootVolumeName());
  const std::vector<Case> cases = {
      {"prints, then leaves the holder", print, "", chosen},
      {"prints only just before it exits", "", "/bin/sleep 0.2; " + print, chosen},
      {"more than is kept", "printf '/%05000d\\n' 0", "", cancelled},
      {"a non-zero status", print, "exit 1", cancelled},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string release = naxtest::sandboxDir() + "/release" + std::to_string(i);
    const std::string letGo = naxtest::sandboxDir() + "/let-go" + std::to_string(i);
    const std::string holder = "( n=0; while [ ! -e '" + release + "' ] && [ $n -lt 160 ]; do " +
                               "/bin/sleep 0.05; n=$((n + 1)); done; : > '" + letGo + "' ) &";
    choosertest::useChooser(c.before + "\n" + holder + "\n" + c.after);
    const int descriptors = choosertest::openDescriptorCount();
    EXPECT_EQ(choose(start), c.reply);
    EXPECT_FALSE(naxtest::pathExists(letGo)) << "the answer waited for the holder";
    EXPECT_EQ(choosertest::openDescriptorCount(), descriptors) << "the pipe stayed open";
    naxtest::writeFile(release, "");
    EXPECT_TRUE(naxtest::eventually([&] { return naxtest::pathExists(letGo); }))
        << "the holder did not end";
  }
}

TEST_F(InstallPathChooserTest, AnObjectionGivesOnlyThePathAndTheCode) {
  const std::string sandbox = naxtest::sandboxDir();
  naxtest::writeFile(sandbox + "/file", "x");
  naxtest::makeDirs(sandbox + "/Tool.app");
  struct Pick {
    std::string folder;
    std::string code;
  };
  // The reply names the folder that was picked, not the start folder, so the caller can tell what
  // was refused. Code 7 covers three cases: a plain file, a folder ending in .app and a path that
  // does not exist.
  for (const Pick& pick : std::vector<Pick>{{"/", "1"},
                                            {kShm, "4"},
                                            {sandbox + "/file", "7"},
                                            {sandbox + "/Tool.app", "7"},
                                            {sandbox + "/missing", "7"}}) {
    SCOPED_TRACE(pick.folder);
    choosertest::chooserAnswering(pick.folder);
    EXPECT_EQ(choose(sandbox), pathReply(pick.folder, pick.code, std::nullopt, std::nullopt));
  }
}

TEST_F(InstallPathChooserTest, ALockedFolderGivesCodeSix) {
  const std::string locked = naxtest::sandboxDir() + "/locked";
  naxtest::makeDirs(locked);
  // Setting the immutable flag needs privileges and a file system that supports it, so the test is
  // skipped where chattr fails.
  if (std::system(("chattr +i '" + locked + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "chattr +i is not possible here";
  }
  choosertest::chooserAnswering(locked);
  std::string reply = choose("/");
  // The flag is cleared before the reply is checked. While it is set the folder cannot be deleted,
  // which would get in the way of cleaning up the sandbox.
  std::system(("chattr -i '" + locked + "'").c_str());
  EXPECT_EQ(reply, pathReply(locked, "6", std::nullopt, std::nullopt));
}

TEST_F(InstallPathChooserTest, BadArguments) {
  const auto before = treeSnapshot(naxtest::rootDir());
  // This chooser would answer "/" and record its arguments, so an empty record after the rows
  // proves that it was never started.
  std::string script = choosertest::useChooser("echo /");
  // The last row unescapes to an opening tag without its end, so it fails as a document and gives
  // kGeneric. The first two parse but have no installpath element, which gives kInvalid.
  expectRows({
      {"nax_getInstallPath", naxargs(""), kInvalid, "ERROR",
       "install path does not exits in args..."},
      {"nax_getInstallPath", naxargs("<InstallPath>/x</InstallPath>"), kInvalid, "", ""},
      {"nax_getInstallPath", "-", kGeneric, "ERROR",
       "could not create the xml from the arguments xml data"},
      {"nax_getInstallPath", "&lt;naxargs&gt;", kGeneric, "", ""},
  });
  EXPECT_TRUE(choosertest::receivedArgv(script).empty()) << "no chooser for bad arguments";
  EXPECT_EQ(treeSnapshot(naxtest::rootDir()), before);
}

// ---- the system-volume test ----

TEST_F(InstallPathTest, TheSystemVolumeIsLookedUpOnceAndAgainAfterAFailure) {
  writeMachineStoring();
  initialize();
  ASSERT_EQ(startInstall(), resultOne("media_signature", kProduct));
  const std::string shm = payloadArgs("{P-SHM}");
  const std::string cmd = "nax_getInstalledPathOfPayload";

  // The first test cannot read the mount table: the path counts as "true".
  countMountTableReads(1);
  EXPECT_EQ(send(cmd, shm), found(kShm, "true", "shm"));
  // After the system volume cannot be read, the path's own volume is not looked up, as there is
  // nothing to compare it with. The second read, for the name, succeeds because only one failure
  // was set.
  EXPECT_EQ(g_reads.reads, 2) << "the system volume (failed) and the volume name";
  // A failure must not be stored, or later paths would be judged by it for as long as the applet
  // lives.
  EXPECT_TRUE(applet()->systemVolumePath.empty());

  // The next one looks the system volume up again, then keeps it.
  g_reads.reads = 0;
  // No failures are left, so this call gets the real answer: the same path changes from "true" to
  // "false" once the system volume is known.
  EXPECT_EQ(send(cmd, shm), found(kShm, "false", "shm"));
  EXPECT_EQ(g_reads.reads, 3) << "the system volume, the path's volume and its name";
  const std::string systemVolume = applet()->systemVolumePath;
  EXPECT_FALSE(systemVolume.empty());

  for (int i = 0; i < 3; ++i) {
    g_reads.reads = 0;
    EXPECT_EQ(send(cmd, shm), found(kShm, "false", "shm"));
    EXPECT_EQ(g_reads.reads, 2) << "the path's volume and its name only";
  }
  // Kept across sessions, never refreshed.
  send("endApplet");
  ASSERT_EQ(startInstall(), resultOne("media_signature", kProduct));
  // Reset after the new start, so that only the reads of the next command are counted.
  g_reads.reads = 0;
  send("nax_getDefaultInstallPath");
  // The one read is for the path's volume. The system volume is already kept, and this reply has
  // no volumename that would need another read.
  EXPECT_EQ(g_reads.reads, 1);
  EXPECT_EQ(applet()->systemVolumePath, systemVolume);
}

}  // namespace
}  // namespace commandtest
