/*
 * Checks how the utilities find the volume that holds a path, name it, and work out the space left
 * for a user. The fixture writes a mount table over real sandbox folders and serves it, with
 * quota, free space and label answers, through replaced probes that read one global Machine.
 * Lookups thus resolve real paths but match them against invented mounts. Many results are also
 * checked through the log, so tests compare counts before and after where a line may repeat. The
 * last tests use the parser and the machine's own mounts and folders directly.
 */
#include "utils/volumes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/logger.h"
#include "platform/machine_probes.h"
#include "platform/volumes.h"
#include "support/test_env.h"
#include "utils/log_lines.h"

namespace {

// What the replaced probes answer; each test sets what it needs.
struct Machine {
  std::string mountTable;
  // Counts how often the table is fetched, so a test can require a single read.
  int mountTableReads = 0;
  // Not root by default, because root is never asked for a quota.
  platform::UserId euid = 1000;
  // Errno value for the question whether quotas are on; quotaError is the one for reading the
  // user's own limits. 0 lets the call succeed.
  int infoError = 0;
  int quotaError = 0;
  platform::QuotaUsage usage;
  // Raised by both quota probes, so 0 proves that neither question was asked.
  int quotaCalls = 0;
  // An odd figure that no quota row produces, so seeing "5555" means the answer came from free
  // space.
  std::uint64_t freeBytes = 5555;
  int freeError = 0;
  // The one mount source that has a label; the probe answers false for any other.
  std::string labelledSource;
  std::string label;
};
// Shared by the probes and the tests. The lambdas read it at call time, so changes made in the
// middle of a test take effect at the next call.
Machine g_machine;

platform::MachineProbes fixtureProbes() {
  platform::MachineProbes probes = platform::defaultMachineProbes();
  probes.mountTableText = [](std::string* text) {
    ++g_machine.mountTableReads;
    *text = g_machine.mountTable;
    return true;
  };
  probes.effectiveUserId = [] { return g_machine.euid; };
  probes.userQuotaInfo = [](const std::string&) {
    // Counted before the error is looked at, so failing calls count too.
    ++g_machine.quotaCalls;
    return g_machine.infoError;
  };
  probes.userQuota = [](const std::string&, platform::UserId, platform::QuotaUsage* out) {
    ++g_machine.quotaCalls;
    if (g_machine.quotaError != 0) return g_machine.quotaError;
    *out = g_machine.usage;
    return 0;
  };
  probes.freeBytes = [](const std::string&, std::uint64_t* bytes) {
    if (g_machine.freeError != 0) return g_machine.freeError;
    *bytes = g_machine.freeBytes;
    return 0;
  };
  probes.volumeLabel = [](const std::string& source, std::string* label) {
    if (source != g_machine.labelledSource) return false;
    *label = g_machine.label;
    return true;
  };
  return probes;
}

// Lookups resolve links before they compare, so the table has to name the resolved folder. Had the
// sandbox been reached through a link, its mount points would otherwise never match.
std::string realSandbox() {
  std::string real;
  EXPECT_EQ(platform::realPathOf(naxtest::sandboxDir(), &real), 0);
  return real;
}

// A blank separates fields in the mount table, so one inside a path must be written as the octal
// escape or the rest of the line would shift by a field. Blanks are the one character handled
// here.
std::string withoutEscapes(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ') {
      out += "\\040";
    } else {
      out += c;
    }
  }
  return out;
}

// A mount table over sandbox folders: an external volume, a name with a blank
// ("\040" in the file), a bind mount, two mounts stacked on one folder, and
// names that share a text prefix with a mount point but not a component.
class VolumesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_machine = Machine();
    s_ = realSandbox();
    for (const char* folder : {"/vol/ext", "/vol/with space", "/vol/bind", "/vol/stacked",
                               "/vol/ex", "/vol/extra"}) {
      naxtest::makeDirs(s_ + folder);
    }
    // A plain file used as if it were a folder by the "through a file" case.
    naxtest::writeFile(s_ + "/vol/file", "x");
    // Takes the error of a link that already exists, which would otherwise throw.
    std::error_code exists;
    std::filesystem::create_directory_symlink(s_ + "/vol/ext", s_ + "/link", exists);
    g_machine.mountTable =
        "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "30 22 8:17 / " + s_ + "/vol/ext rw - ext4 /dev/sdb1 rw\n" +
        "31 22 0:40 / " + withoutEscapes(s_ + "/vol/with space") + " rw - tmpfs tmpfs rw\n" +
        "32 22 254:0 /srv/data " + s_ + "/vol/bind rw - ext4 /dev/sda1 rw\n" +
        "33 22 8:33 / " + s_ + "/vol/stacked rw - ext4 /dev/sdc1 rw\n" +
        "34 33 8:49 / " + s_ + "/vol/stacked rw - xfs /dev/sdd1 rw\n" +
        "35 22 8:65 / " + s_ + "/vol/ex rw - ext4 /dev/sde1 rw\n";
    probes_ = fixtureProbes();
    platform::setMachineProbesForTesting(&probes_);
    naxtest::writeFile(naxtest::homeDir() + "/Library/Logs/wox.buffer", "");
    // Verbosity 9 instead of the 4 used elsewhere, because these tests look for DEBUG and TRACE
    // lines as well.
    Logger::getInstance()->setVerbosity(9, nullptr);
  }
  // The probe table is a member of the fixture, so it must be taken out before the fixture object
  // goes away.
  void TearDown() override {
    platform::setMachineProbesForTesting(nullptr);
    Logger::freeInstance();
  }

  static std::string line(const std::string& level, const std::string& message) {
    return "\t[" + level + "] NAXNative - " + message + "\n";
  }

  std::string s_;
  platform::MachineProbes probes_;
};

// A path that does not exist yet is answered from its nearest existing folder, so an install
// target can be asked about before it is made. Matching goes by whole components and picks the
// deepest mount.
TEST_F(VolumesTest, MountPointOfExistingAndMissingPaths) {
  // Grown past 5000 characters, beyond the 4096 that Linux accepts for a path. The system refuses
  // it as a whole, yet the lookup must still find the part that exists.
  std::string longPath = s_ + "/vol/ext";
  while (longPath.size() < 5000) longPath += "/abcdefgh";
  struct Case {
    std::string path;
    std::string mountPoint;
  } cases[] = {
      {s_ + "/vol/ext", s_ + "/vol/ext"},
      {s_ + "/vol/ext/", s_ + "/vol/ext"},
      {s_ + "/vol/ext/not/yet/made/deep", s_ + "/vol/ext"},
      {s_ + "/vol/with space/new folder", s_ + "/vol/with space"},
      {s_ + "/vol/bind/x", s_ + "/vol/bind"},
      {s_ + "/vol/stacked/x", s_ + "/vol/stacked"},
      {s_ + "/vol/extra/x", "/"},  // "ext" and "ex" are no components of it
      {s_ + "/vol", "/"},
      {s_ + "/link/new", s_ + "/vol/ext"},  // resolved, not compared as text
      {s_ + "/vol/ext/" + std::string(300, 'n') + "/x", s_ + "/vol/ext"},  // ENAMETOOLONG
      {longPath, s_ + "/vol/ext"},
      {"/", "/"},
  };
  for (const Case& c : cases) {
    std::string mountPoint = "untouched";
    EXPECT_TRUE(util_getVolumePath(c.path, &mountPoint)) << c.path;
    EXPECT_EQ(mountPoint, c.mountPoint) << c.path;
    // Cleared so that the second function has to fill the string itself and cannot pass on the
    // answer of the first.
    mountPoint.clear();
    EXPECT_TRUE(utilGetVolumePathOfPath(c.path, &mountPoint));
    EXPECT_EQ(mountPoint, c.mountPoint) << c.path;
  }
  // The error line for a failed lookup ends with this text, so a count of 0 shows that none of the
  // successful lookups logged one.
  EXPECT_EQ(utilstest::countOf(utilstest::logText(), "util_getVolumePath\n"), 0);

  platform::MountEntry mount;
  ASSERT_TRUE(utilFindVolumeMount(s_ + "/vol/stacked/x", &mount));
  EXPECT_EQ(mount.source, "/dev/sdd1");  // the top of the stack
  EXPECT_EQ(mount.fsType, "xfs");
  ASSERT_TRUE(utilFindVolumeMount(s_ + "/vol/with space", &mount));
  EXPECT_EQ(mount.source, "tmpfs");
}

// Each of these paths has to fail in all four functions built on the lookup, and every output has
// to keep its seed.
TEST_F(VolumesTest, PathsWithoutAVolume) {
  const std::string errorLine = line("ERROR", "Error in getting ... util_getVolumePath");
  std::string uncovered = s_ + "/vol/ext/x";
  struct Case {
    const char* what;
    std::string path;
    // The replaced table is not put back within the loop, so a row that sets this must stay last.
    bool tableWithoutRoot;
  } cases[] = {
      {"empty", "", false},
      {"relative", "relative/folder", false},
      {"dot-dot", "../x", false},
      {"through a file", s_ + "/vol/file/x", false},
      {"no covering mount", s_ + "/vol", true},
  };
  for (const Case& c : cases) {
    if (c.tableWithoutRoot) g_machine.mountTable = "30 22 8:17 / /nowhere rw - ext4 /dev/sdb1 rw\n";
    // The log keeps growing over the rows, so the line is counted before the call and must appear
    // exactly once more after it.
    int before = utilstest::countOf(utilstest::logText(), errorLine);
    std::string mountPoint = "untouched";
    EXPECT_FALSE(util_getVolumePath(c.path, &mountPoint)) << c.what;
    EXPECT_EQ(mountPoint, "untouched") << c.what;
    EXPECT_EQ(utilstest::countOf(utilstest::logText(), errorLine), before + 1) << c.what;
    platform::MountEntry mount;
    EXPECT_FALSE(utilFindVolumeMount(c.path, &mount)) << c.what;
    // Seeded with true, since false could also be the answer of a call that wrote its output
    // despite failing.
    bool isRoot = true;
    EXPECT_FALSE(utilIsVolumeRootPath(c.path.c_str(), &isRoot)) << c.what;
    EXPECT_TRUE(isRoot) << c.what;
    std::string bytes = "untouched";
    EXPECT_FALSE(utilGetDiskSpace(c.path, &bytes)) << c.what;
    EXPECT_EQ(bytes, "untouched");
  }
  EXPECT_NE(utilstest::logText().find(
                line("FATAL", "Error util_getVolumePath failed to get the volume path.")),
            std::string::npos);
  // Nothing was made on the way.
  EXPECT_FALSE(naxtest::pathExists(s_ + "/vol/ext/x"));
}

// The path is compared with the mount point as text. A trailing slash or a link to the mount point
// is therefore not a root, although both lead to the same folder, and the call still succeeds for
// them.
TEST_F(VolumesTest, VolumeRoots) {
  struct Case {
    std::string path;
    bool isRoot;
  } cases[] = {
      {s_ + "/vol/ext", true},
      {s_ + "/vol/ext/", false},
      {s_ + "/vol/ext/inner", false},
      {s_ + "/link", false},  // another way of writing the mount point
      {"/", true},
      {s_ + "/vol/with space", true},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so a call that writes nothing cannot pass.
    bool isRoot = !c.isRoot;
    EXPECT_TRUE(utilIsVolumeRootPath(c.path.c_str(), &isRoot)) << c.path;
    EXPECT_EQ(isRoot, c.isRoot) << c.path;
  }
  bool isRoot = true;
  // A null path is refused with false and not read.
  EXPECT_FALSE(utilIsVolumeRootPath(nullptr, &isRoot));
}

// The sandbox's Applications folder lies under none of the invented volumes, so the root mount
// answers. The lookup must not create the folder, and one read of the mount table has to be
// enough.
TEST_F(VolumesTest, SystemVolumeIsTheMountOfRootApplications) {
  std::string mountPoint;
  ASSERT_TRUE(utilGetSystemVolumePath(&mountPoint));
  EXPECT_EQ(mountPoint, "/");
  EXPECT_FALSE(naxtest::pathExists(naxtest::rootDir() + "/Applications"));
  EXPECT_EQ(g_machine.mountTableReads, 1);
}

TEST_F(VolumesTest, VolumeNames) {
  // This is the source of "/vol/ext", so that volume alone gets a label.
  g_machine.labelledSource = "/dev/sdb1";
  g_machine.label = "Backup Disk";
  struct Case {
    std::string path;
    // Without a label the name is the last component of the mount point, and "/" stays as it is
    // because it has none. The first path does not exist, so its name comes from the volume and
    // not from the path.
    std::string name;
  } cases[] = {
      {s_ + "/vol/ext/new", "Backup Disk"},
      {s_ + "/vol/with space", "with space"},
      {s_ + "/vol/stacked", "stacked"},
      {"/", "/"},
  };
  for (const Case& c : cases) {
    std::string name;
    EXPECT_TRUE(utilGetVolumeNameOfPath(c.path, &name)) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
  }
  std::string name = "untouched";
  EXPECT_FALSE(utilGetVolumeNameOfPath("", &name));
  EXPECT_FALSE(utilGetVolumeNameOfPath("relative", &name));
  EXPECT_EQ(name, "untouched");
  std::string log = utilstest::logText();
  // Both failures return false; the log line tells an empty path from one whose volume was not
  // found.
  EXPECT_NE(log.find(utilstest::utilsLine("DEBUG", "utilGetVolumeNameOfPath empty path")),
            std::string::npos);
  EXPECT_NE(log.find(utilstest::utilsLine("DEBUG",
                                          "utilGetVolumeNameOfPath failed to get volume path.")),
            std::string::npos);
}

TEST_F(VolumesTest, QuotaLimits) {
  struct Case {
    const char* what;
    // The values are hard limit, soft limit and bytes used. The soft limit decides if it is set,
    // else the hard one: {5000, 1000, 400} gives 1000 - 400 = 600. Usage above the limit gives 0
    // and does not wrap around, as in {0, 1000, 1200}. The result is not capped by the free space
    // of 5555, so {0, 90000, 0} gives 90000.
    platform::QuotaUsage usage;
    std::string bytes;
    std::string line;
  } cases[] = {
      {"soft limit, below", {0, 1000, 400}, "600", line("INFO", "availableQuotaSize ... 600")},
      {"soft limit, passed", {0, 1000, 1200}, "0", line("INFO", "availableQuotaSize ... 0")},
      {"soft limit, reached", {2000, 1000, 1000}, "0", line("INFO", "availableQuotaSize ... 0")},
      {"hard limit only", {1000, 0, 400}, "600", line("INFO", "availableQuotaSize ... 600")},
      {"soft before hard", {5000, 1000, 400}, "600", line("INFO", "availableQuotaSize ... 600")},
      {"above the free space", {0, 90000, 0}, "90000",
       line("INFO", "availableQuotaSize ... 90000")},
      {"no limits", {0, 0, 400}, "5555",
       line("INFO",
            "Note there is Quota on system and not configured or zero quotaLimit specified for "
            "this user. Treating as quota not enabled.")},
  };
  for (const Case& c : cases) {
    g_machine.usage = c.usage;
    std::string bytes;
    // The folder does not exist, so the quota is asked for the volume's mount point found from it.
    EXPECT_TRUE(utilGetDiskSpace(s_ + "/vol/ext/missing", &bytes)) << c.what;
    EXPECT_EQ(bytes, c.bytes) << c.what;
    std::string log = utilstest::logText();
    EXPECT_NE(log.find(c.line), std::string::npos) << c.what;
    std::uint64_t remaining = 77;
    int status = util_GetQuotaSize(s_ + "/vol/ext", &remaining);
    // The status is 1 when a limit applies and 0 when there is none. The sum of both limits is 0
    // exactly when neither is set, since they are unsigned and small here.
    EXPECT_EQ(status, c.usage.softLimitBytes + c.usage.hardLimitBytes == 0 ? 0 : 1) << c.what;
    if (status == 1) {
      EXPECT_EQ(std::to_string(remaining), c.bytes) << c.what;
    }
  }
  // Read once after the loop, because these lines do not depend on the row.
  std::string log = utilstest::logText();
  EXPECT_NE(log.find(line("TRACE", "isQutoaEnabled 1 userID 1000 ")), std::string::npos);
  EXPECT_NE(log.find(line("TRACE", "utilGetDiskSpace ->util_getVolumePath " + s_ + "/vol/ext")),
            std::string::npos);
  EXPECT_NE(log.find(line("TRACE", "kUtilQuotaStatus ... 1")), std::string::npos);
  EXPECT_NE(log.find(line("INFO", "freeDiskSpace ... 5555")), std::string::npos);
  // A user without limits is a normal case and must not be logged as an error.
  EXPECT_EQ(log.find("FATAL"), std::string::npos);
}

// The errno decides between "no quota here" and a real failure. The first seven rows mean that
// quotas are off, unsupported or unknown for this user, so the answer falls back to the free
// space. The others make the whole call fail, because a limit might exist that could not be read.
TEST_F(VolumesTest, QuotaErrors) {
  struct Case {
    int infoError;
    int quotaError;
    bool fails;
    std::string fatalLine;
  } cases[] = {
      {ESRCH, 0, false, ""},
      {ENOSYS, 0, false, ""},
      {EOPNOTSUPP, 0, false, ""},
      {ENOTBLK, 0, false, ""},
      {ENODEV, 0, false, ""},
      {ENOENT, 0, false, ""},
      {0, ESRCH, false, ""},
      {EIO, 0, true, "Error util_GetQuotaSize got (-1) while querying isQutoaEnabled."},
      {EACCES, 0, true, "Error util_GetQuotaSize got (-1) while querying isQutoaEnabled."},
      {EPERM, 0, true, "Error util_GetQuotaSize got (-1) while querying isQutoaEnabled."},
      {0, EIO, true, "Error util_GetQuotaSize got error (-1) while querying quota information."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("info errno " + std::to_string(c.infoError) + ", quota errno " +
                 std::to_string(c.quotaError));
    g_machine.infoError = c.infoError;
    g_machine.quotaError = c.quotaError;
    // A usable limit with 600 bytes left. If an error were ignored, "600" would appear in place of
    // "5555" or the seed.
    g_machine.usage = {0, 1000, 400};
    // The info question comes first, so its error is the one reported when it is set.
    int error = c.infoError != 0 ? c.infoError : c.quotaError;
    std::string errnoLine = line("FATAL", "Error util_GetQuotaSize got global errorno (" +
                                              std::to_string(error) + "). error msg -- " +
                                              std::strerror(error));
    // Earlier rows log the same FATAL texts, so the checks below compare counts with this
    // snapshot.
    std::string before = utilstest::logText();
    std::string bytes = "untouched";
    EXPECT_EQ(utilGetDiskSpace(s_ + "/vol/ext", &bytes), !c.fails);
    EXPECT_EQ(bytes, c.fails ? "untouched" : "5555");
    std::uint64_t remaining = 77;
    EXPECT_EQ(util_GetQuotaSize(s_ + "/vol/ext", &remaining), c.fails ? -1 : 0);
    // Set to 0 on the fallback and on failure alike, so the status and not this value tells the
    // two apart.
    EXPECT_EQ(remaining, 0u);
    std::string log = utilstest::logText();
    if (!c.fails) {
      // Treating quotas as off must not add a FATAL line.
      EXPECT_EQ(utilstest::countOf(log, "[FATAL]"), utilstest::countOf(before, "[FATAL]"));
      continue;
    }
    // One pair from utilGetDiskSpace, one from util_GetQuotaSize.
    EXPECT_EQ(utilstest::countOf(log, line("FATAL", c.fatalLine)),
              utilstest::countOf(before, line("FATAL", c.fatalLine)) + 2);
    EXPECT_EQ(utilstest::countOf(log, errnoLine), utilstest::countOf(before, errnoLine) + 2);
    EXPECT_NE(log.find(line("FATAL", "Error util_GetQuotaSize got error.")), std::string::npos);
    EXPECT_NE(log.find(line("TRACE", "kUtilQuotaStatus ... -1")), std::string::npos);
  }
}

TEST_F(VolumesTest, NoQuotaQuestionForRootOrNonDeviceSources) {
  // A limit that would give "600", so "5555" below proves that it was not used.
  g_machine.usage = {0, 1000, 400};
  g_machine.euid = 0;
  std::string bytes;
  EXPECT_TRUE(utilGetDiskSpace(s_ + "/vol/ext", &bytes));
  EXPECT_EQ(bytes, "5555");
  std::uint64_t remaining = 77;
  EXPECT_EQ(util_GetQuotaSize(s_ + "/vol/ext", &remaining), 0);
  EXPECT_EQ(remaining, 77u);  // root: untouched
  // Back to an ordinary user, so that the next case rests on the source alone: "tmpfs" is no
  // device, so there is no quota to ask for.
  g_machine.euid = 1000;
  EXPECT_TRUE(utilGetDiskSpace(s_ + "/vol/with space", &bytes));  // tmpfs
  EXPECT_EQ(bytes, "5555");
  EXPECT_EQ(g_machine.quotaCalls, 0);
  // Free space that cannot be read counts as none.
  g_machine.freeError = EIO;
  // The call succeeds all the same, so a caller sees "0" and not a failure.
  EXPECT_TRUE(utilGetDiskSpace(s_ + "/vol/with space", &bytes));
  EXPECT_EQ(bytes, "0");
}

// Runs the real mount table, quota and free space calls. Replacing the user matters when the tests
// run as root, since root would skip the quota question altogether.
TEST_F(VolumesTest, RealQuotactlWithOnlyTheUserReplaced) {
  platform::MachineProbes probes = platform::defaultMachineProbes();
  probes.effectiveUserId = [] { return static_cast<platform::UserId>(65534); };
  platform::setMachineProbesForTesting(&probes);
  std::string bytes;
  ASSERT_TRUE(utilGetDiskSpace(naxtest::sandboxDir() + "/not/yet", &bytes));
  std::uint64_t free = 0;
  ASSERT_EQ(platform::statvfsFreeBytes(naxtest::sandboxDir(), &free), 0);
  // The volume is shared with the other tests: its free space moves a little.
  std::uint64_t answered = std::strtoull(bytes.c_str(), nullptr, 10);
  // Both numbers are unsigned, so the smaller is taken from the larger to keep the difference from
  // wrapping. The limit is 512 MiB.
  EXPECT_LT(answered > free ? answered - free : free - answered, 512ull << 20);
  EXPECT_EQ(utilstest::logText().find("FATAL"), std::string::npos);
}

// Lines libmount cannot read are left out, not fatal to the table.
TEST(MountTableTest, ParsesEscapesStacksAndBinds) {
  std::vector<platform::MountEntry> table;
  ASSERT_TRUE(platform::parseMountTable(
      "22 1 254:0 / / rw - ext4 /dev/sda1 rw\n"
      "30 22 0:40 / /media/My\\040Disk rw - vfat /dev/sdb1 rw\n"
      "a line that is no mount\n"
      "31 22 254:0 /srv /mnt/bind rw - ext4 /dev/sda1 rw\n"
      "32 22 8:1 / /mnt/s rw - ext4 /dev/sdc1 rw\n"
      "33 32 8:2 / /mnt/s rw - xfs /dev/sdd1 rw\n",
      &table));
  // Six lines go in and five entries come out. The bad line leaves no gap, so the bind mount
  // written after it is entry 2.
  ASSERT_EQ(table.size(), 5u);
  EXPECT_EQ(table[1].target, "/media/My Disk");
  EXPECT_EQ(table[1].source, "/dev/sdb1");
  EXPECT_EQ(table[2].target, "/mnt/bind");
  platform::MountEntry mount;
  // Two entries share this mount point, and the one mounted later hides the other, so its source
  // is expected.
  ASSERT_TRUE(platform::mountHoldingPath(table, "/mnt/s/a", &mount));
  EXPECT_EQ(mount.source, "/dev/sdd1");
  // "/mnt/sx" begins with the text "/mnt/s" but is a different folder, so it falls through to the
  // root mount.
  ASSERT_TRUE(platform::mountHoldingPath(table, "/mnt/sx", &mount));
  EXPECT_EQ(mount.target, "/");
  ASSERT_TRUE(platform::mountHoldingPath(table, "/media/My Disk", &mount));
  EXPECT_EQ(mount.fsType, "vfat");
  // An empty text is a valid table with no mounts, and the entries from the earlier parse must be
  // gone.
  EXPECT_TRUE(platform::parseMountTable("", &table));
  EXPECT_TRUE(table.empty());
  // Without a root entry nothing covers "/", so the lookup fails and does not assume a default.
  EXPECT_FALSE(platform::mountHoldingPath(table, "/", &mount));

  // This machine's own table always covers "/".
  ASSERT_TRUE(platform::lookUpMount("/", &mount));
  EXPECT_EQ(mount.target, "/");
}

// Facts have three answers. A path or device that cannot be examined gives kUnknown, so a caller
// can tell "no" from "could not find out".
TEST(FolderFactsTest, ThisMachine) {
  std::string folder = naxtest::sandboxDir() + "/plain";
  naxtest::makeDirs(folder);
  EXPECT_EQ(platform::mountIsReadOnly(folder), platform::FactState::kNo);
  EXPECT_EQ(platform::mountIsReadOnly(folder + "/missing"), platform::FactState::kUnknown);
  EXPECT_EQ(platform::folderIsImmutable(folder), platform::FactState::kNo);
  EXPECT_EQ(platform::folderIsImmutable(folder + "/missing"), platform::FactState::kUnknown);
  // procfs keeps no inode flags: nothing there is locked.
  EXPECT_EQ(platform::folderIsImmutable("/proc/self"), platform::FactState::kNo);
  // A plain name, a missing node, a character device and an empty text: none is a block device.
  for (const char* source : {"tmpfs", "/dev/root-missing", "/dev/null", ""}) {
    EXPECT_EQ(platform::blockDeviceRemovable(source), platform::FactState::kUnknown) << source;
    EXPECT_EQ(platform::blockDeviceReadOnly(source), platform::FactState::kUnknown) << source;
    std::string label = "untouched";
    EXPECT_FALSE(platform::blockDeviceLabel(source, &label)) << source;
    EXPECT_EQ(label, "untouched");
  }
  // The device of "/" where it is a block device node with a sysfs entry.
  platform::MountEntry root;
  ASSERT_TRUE(platform::lookUpMount("/", &root));
  // In a container or on a virtual file system the root source may not be a block device, so the
  // checks run only where the facts can be read. Where one fact is known, the other must be too.
  if (platform::blockDeviceReadOnly(root.source) != platform::FactState::kUnknown) {
    EXPECT_EQ(platform::blockDeviceReadOnly(root.source), platform::FactState::kNo);
    EXPECT_NE(platform::blockDeviceRemovable(root.source), platform::FactState::kUnknown);
  }
}

TEST(FolderFactsTest, ImmutableFolder) {
  std::string folder = naxtest::sandboxDir() + "/locked";
  naxtest::makeDirs(folder);
  std::string command = "chattr +i '" + folder + "' 2>/dev/null";
  // Setting the flag takes privileges and a file system that supports it, so the test is skipped
  // where chattr fails.
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "chattr +i is not possible here";
  // The answer is kept and checked after the undo. The flag has to come off first, because an
  // immutable folder cannot be deleted and would stay behind in the sandbox.
  platform::FactState state = platform::folderIsImmutable(folder);
  std::string undo = "chattr -i '" + folder + "'";
  EXPECT_EQ(std::system(undo.c_str()), 0);
  EXPECT_EQ(state, platform::FactState::kYes);
  // Asked again after the undo, so a remembered answer would be noticed.
  EXPECT_EQ(platform::folderIsImmutable(folder), platform::FactState::kNo);
}

}  // namespace
