/*
 * Puts different things at one sandbox path and checks which of them OwnFolder agrees to open,
 * then checks where files written through an open folder end up. The parameterised test plants an
 * object, tries openExisting before openOrMake, since the second may create the folder, and
 * compares modes before and after. The later tests read the results back through ordinary paths,
 * independently of the object under test. They share two sandbox paths and count on a sandbox
 * where neither exists yet, so the loops that reuse the folder remove it between rounds.
 */
#include "platform/own_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/other_users.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

using platform::FileDurability;
using platform::OwnFolder;

std::string place() { return naxtest::sandboxDir() + "/session"; }
std::string elsewhere() { return naxtest::sandboxDir() + "/elsewhere"; }

// Uses lstat, so a link reports its own mode and not its target's. The mask drops the file type
// but keeps the sticky bit, so 01777 comes back whole. A path with nothing at it gives 0, which
// lets the tests compare before and after even when the folder is missing.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
}

// Hidden names are listed too, so a leftover temporary file shows up. The iteration order is
// unspecified, which is why callers compare against no more than one expected name.
std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// mkdir filters its mode through the umask while chmod does not, so modes such as 0775 need the
// second call to come out exact. A failed ASSERT returns from this helper alone; the test has to
// look at HasFatalFailure itself.
void makeFolder(const std::string& path, unsigned mode) {
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// What may stand at the folder's path, and whether each way of opening takes
// it. Only a missing folder is made (with the mode asked for); whatever stood
// there keeps its mode.
struct StandingCase {
  const char* label;
  // A plain function pointer, so the planting lambdas cannot capture anything and get the path as
  // an argument.
  void (*plant)(const std::string& path);
  bool existingOpens;
  bool makingOpens;
};

// Found by GoogleTest when it prints a parameter, so a failure shows the label instead of the
// struct's raw bytes.
void PrintTo(const StandingCase& c, std::ostream* out) { *out << c.label; }

class OwnFolderOpenTest : public ::testing::TestWithParam<StandingCase> {
 protected:
  // The link cases need a real target, and the test ends by checking that this folder is still
  // empty.
  void SetUp() override { naxtest::makeDirs(elsewhere()); }
  void TearDown() override {
    if (fifoKeeper_ >= 0) ::close(fifoKeeper_);
  }
  int fifoKeeper_ = -1;
};

TEST_P(OwnFolderOpenTest, TakesOnlyAFolderOfTheEffectiveUsersOwnThatNoOneElseMayWrite) {
  const StandingCase& c = GetParam();
  c.plant(place());
  // GTEST_SKIP and ASSERT inside plant leave only the lambda, so without this check the test would
  // go on with a half-planted path.
  if (IsSkipped() || HasFatalFailure()) return;
  if (fs::is_fifo(fs::symlink_status(place()))) {
    // Should the FIFO ever be opened for reading, it finds a writer at once
    // instead of waiting for one.
    fifoKeeper_ = ::open(place().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fifoKeeper_, 0);
  }
  // Both values are taken before any opening, because openOrMake may change what is there.
  const bool missing = !naxtest::pathExists(place());
  const unsigned modeBefore = modeOf(place());

  std::string error;
  OwnFolder existing;
  // Runs first so that the "nothing" case shows openExisting creating nothing: the mode is 0
  // before and must still be 0 after.
  EXPECT_EQ(existing.openExisting(place(), &error), c.existingOpens) << error;
  EXPECT_EQ(existing.isOpen(), c.existingOpens);
  if (!c.existingOpens) {
    EXPECT_NE(error.find(place()), std::string::npos) << error;
  }
  EXPECT_EQ(modeOf(place()), modeBefore);

  error.clear();
  OwnFolder making;
  EXPECT_EQ(making.openOrMake(place(), 0755, &error), c.makingOpens) << error;
  if (!c.makingOpens) {
    EXPECT_NE(error.find(place()), std::string::npos) << error;
  }
  // For a missing folder the requested 0755 must appear. For one that stood there the old mode
  // must remain: a 0700 folder is still 0700 although 0755 was asked for.
  EXPECT_EQ(modeOf(place()), missing ? 0755u : modeBefore);
  if (missing) {
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(place())));
  }
  // Nothing was made or written through a link.
  EXPECT_TRUE(entriesOf(elsewhere()).empty());
}

// The last lambda turns the labels into test names, so a new label must be unique and use only
// letters, digits and underscores. The three writable cases differ in who may write: the group
// (0775), others (0757), or everyone with the sticky bit set (01777), which is refused as well.
INSTANTIATE_TEST_SUITE_P(
    Standing, OwnFolderOpenTest,
    ::testing::Values(
        StandingCase{"nothing", [](const std::string&) {}, false, true},
        StandingCase{"own_folder",
                     [](const std::string& path) { makeFolder(path, 0755); }, true, true},
        // An existing folder keeps its mode.
        StandingCase{"own_private_folder",
                     [](const std::string& path) { makeFolder(path, 0700); }, true, true},
        StandingCase{"link_to_a_folder",
                     [](const std::string& path) {
                       ASSERT_EQ(::symlink(elsewhere().c_str(), path.c_str()), 0);
                     },
                     false, false},
        StandingCase{"dangling_link",
                     [](const std::string& path) {
                       // The target's parent exists but the target does not, so anything made
                       // through the link would turn up as "later" in the listing of elsewhere().
                       ASSERT_EQ(::symlink((elsewhere() + "/later").c_str(), path.c_str()), 0);
                     },
                     false, false},
        StandingCase{"regular_file",
                     [](const std::string& path) { naxtest::writeFile(path, "x"); }, false, false},
        StandingCase{"fifo",
                     [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
                     false, false},
        StandingCase{"another_users_folder",
                     [](const std::string& path) {
                       // Giving a folder away takes root. The mode planted below is 0755, the same
                       // as in the accepted "own_folder" case, so the owner is the one thing that
                       // can cause the refusal.
                       if (::geteuid() != 0) GTEST_SKIP() << "chown needs root";
                       makeFolder(path, 0755);
                       ASSERT_EQ(::chown(path.c_str(), naxtest::kStrangerUid, naxtest::kStrangerUid),
                                 0);
                     },
                     false, false},
        StandingCase{"group_writable",
                     [](const std::string& path) { makeFolder(path, 0775); }, false, false},
        StandingCase{"others_writable",
                     [](const std::string& path) { makeFolder(path, 0757); }, false, false},
        StandingCase{"sticky_and_world_writable",
                     [](const std::string& path) { makeFolder(path, 01777); }, false, false}),
    [](const ::testing::TestParamInfo<StandingCase>& info) { return info.param.label; });

TEST(OwnFolder, AMissingParentOrAnEmptyPathIsNoFolder) {
  // The second path lacks two levels. openOrMake may make the last component but not the parents,
  // so elsewhere() must still be missing afterwards.
  for (const std::string& path : {std::string(), elsewhere() + "/missing/session"}) {
    OwnFolder folder;
    std::string error;
    EXPECT_FALSE(folder.openOrMake(path, 0755, &error)) << path;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_FALSE(naxtest::pathExists(elsewhere()));
}

// Once open, the folder is written through its descriptor: a link put at its
// path afterwards does not lead the files elsewhere.
TEST(OwnFolder, FilesGoIntoTheFolderThatWasOpenedWhateverIsAtThePathLater) {
  naxtest::makeDirs(elsewhere());
  OwnFolder folder;
  std::string error;
  ASSERT_TRUE(folder.openOrMake(place(), 0755, &error)) << error;
  // The opened folder moves away and a link to another folder takes its path. A write that looked
  // the path up again would land in elsewhere(); one through the descriptor lands in the moved
  // folder.
  const std::string moved = naxtest::sandboxDir() + "/moved";
  fs::rename(place(), moved);
  fs::create_directory_symlink(elsewhere(), place());
  ASSERT_TRUE(folder.writeFileReplacing("icon", "png", 3, 0644, FileDurability::kForThisSession,
                                        &error))
      << error;
  EXPECT_EQ(naxtest::readFile(moved + "/icon"), "png");
  EXPECT_TRUE(entriesOf(elsewhere()).empty());
}

// A link at a file's name inside the folder is replaced by the file, never
// written through; the file gets exactly its mode and nothing else is left.
TEST(OwnFolder, ALinkAtTheFileNameIsReplacedNotFollowed) {
  const std::string outside = naxtest::sandboxDir() + "/outside";
  for (FileDurability durability :
       {FileDurability::kForThisSession, FileDurability::kSurvivesCrash}) {
    // Written anew for each durability, so a write that leaked through the link in one round
    // cannot hide in the next.
    naxtest::writeFile(outside, "kept");
    OwnFolder folder;
    std::string error;
    ASSERT_TRUE(folder.openOrMake(place(), 0755, &error)) << error;
    ASSERT_EQ(::symlink(outside.c_str(), (place() + "/icon").c_str()), 0);
    ASSERT_TRUE(folder.writeFileReplacing("icon", "new", 3, 0640, durability, &error)) << error;
    EXPECT_EQ(naxtest::readFile(outside), "kept");
    EXPECT_FALSE(fs::is_symlink(place() + "/icon"));
    EXPECT_EQ(naxtest::readFile(place() + "/icon"), "new");
    EXPECT_EQ(modeOf(place() + "/icon"), 0640u);
    EXPECT_EQ(entriesOf(place()), std::vector<std::string>{"icon"});
    // The next round plants its link at the same name, and symlink fails if the file from this
    // round is still there.
    fs::remove_all(place());
  }
}

// A name the file system accepts can be written whatever its length, through
// the folder and through a path, and replaces what stood there; only the
// file itself is left.
TEST(OwnFolder, NamesUpToTheFileSystemsLimitAreWrittenAndReplaced) {
  // 255 bytes is the usual limit for one name. A name of 247 leaves room for 8 more bytes, 248 for
  // 7 and 255 for none, so a temporary name derived by lengthening the target's would fail here.
  for (std::size_t length : {1u, 200u, 247u, 248u, 254u, 255u}) {
    const std::string name(length, 'n');
    for (FileDurability durability :
         {FileDurability::kForThisSession, FileDurability::kSurvivesCrash}) {
      OwnFolder folder;
      std::string error;
      ASSERT_TRUE(folder.openOrMake(place(), 0755, &error)) << error;
      naxtest::writeFile(place() + "/" + name, "old");
      ASSERT_TRUE(folder.writeFileReplacing(name, "own", 3, 0644, durability, &error))
          << length << ": " << error;
      EXPECT_EQ(naxtest::readFile(place() + "/" + name), "own") << length;
      // The free function takes a full path and has the error before the durability, the reverse
      // of the member's order. It replaces the "own" just written, so both ways are tested against
      // an existing file.
      ASSERT_TRUE(platform::writeFileReplacing(place() + "/" + name, "path", 4, 0644, &error,
                                               durability))
          << length << ": " << error;
      EXPECT_EQ(naxtest::readFile(place() + "/" + name), "path") << length;
      EXPECT_EQ(entriesOf(place()), std::vector<std::string>{name}) << length;
      fs::remove_all(place());
    }
  }
}

TEST(OwnFolder, WritesThatCannotBeDoneLeaveTheFolderAsItWas) {
  OwnFolder folder;
  std::string error;
  ASSERT_TRUE(folder.openOrMake(place(), 0755, &error)) << error;
  naxtest::writeFile(place() + "/taken/inside", "x");
  // The first four are not single names inside the folder; "taken" is one, but a directory with a
  // file in it stands there and must not be replaced. The listings below also show that no
  // temporary file stays behind after a refusal.
  for (const std::string& name : {std::string(), std::string("."), std::string(".."),
                                  std::string("a/b"), std::string("taken")}) {
    EXPECT_FALSE(
        folder.writeFileReplacing(name, "x", 1, 0644, FileDurability::kForThisSession, &error))
        << name;
  }
  EXPECT_EQ(entriesOf(place()), std::vector<std::string>{"taken"});
  EXPECT_EQ(entriesOf(place() + "/taken"), std::vector<std::string>{"inside"});

  // An object that was never opened has no folder to write into and must report failure.
  OwnFolder closed;
  EXPECT_FALSE(
      closed.writeFileReplacing("x", "x", 1, 0644, FileDurability::kForThisSession, &error));
  EXPECT_FALSE(folder.openExisting(place(), &error));  // open already
}

}  // namespace
