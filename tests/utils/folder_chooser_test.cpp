// The install-folder chooser: chooser programs named by the variable, zenity
// and kdialog found in PATH, the argument vector each receives and the answers
// that count as a choice; then the folder check, on real folders, mounts and
// flags where root allows, and through the probe table for the facts this
// machine cannot show (a removable disk, a read-only device, unreadable facts).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "frame/logger.h"
#include "platform/machine_probes.h"
#include "support/test_env.h"
#include "support/timing.h"
#include "utils/chooser_scripts.h"
#include "utils/folder_chooser.h"
#include "utils/launch_children.h"
#include "utils/log_lines.h"

namespace {

using choosertest::receivedArgv;
using choosertest::useChooser;

// Marks the rows of AnswerCase in which the start folder must come back. It does not begin with /,
// so it cannot be mistaken for an absolute path that a chooser answers.
constexpr const char kCancelled[] = "<cancelled>";

struct Choice {
  std::string chosen;
  std::string code;
};

// Both strings are written through pointers: code enters with the caller's value, and <unset>
// would stay visible if no folder were written. The call returns true even for a cancel, so a test
// tells a choice from a cancel by the folder and the code.
Choice browse(const std::string& start, const std::string& code = "0") {
  Choice choice{"<unset>", code};
  EXPECT_TRUE(utilBrowseForFolder(start, &choice.chosen, &choice.code));
  return choice;
}

// Every call also compares the delegate's yes or no with its code, so the tables below need to
// list codes only; a folder coded "3" or "6" is still installable.
std::string check(const std::string& path, bool* installable = nullptr) {
  std::string code = "0";
  bool answer = NAXOpenPanelDelegate::sharedDelegate()->isInstallableFile(path, &code);
  if (installable != nullptr) *installable = answer;
  // NO only together with "7".
  EXPECT_EQ(!answer, code == "7") << path;
  return code;
}

std::string folder(const std::string& path) {
  naxtest::makeDirs(path);
  return path;
}

// True only when the command ran and ended with status 0. Its error text is dropped because a
// refused mount or chattr leads to a skipped test, not to a failure.
bool run(const std::string& command) {
  return std::system((command + " 2>/dev/null").c_str()) == 0;
}

std::string shellWord(const std::string& path) { return "'" + path + "'"; }

class ChooserTest : public ::testing::Test {
 protected:
  // The variable is cleared and PATH names one empty folder, so only what a test sets up can be
  // found. The chooser scripts still work because /bin/sh is named in full and echo, printf, true
  // and exit are built into the common shells.
  void SetUp() override {
    unsetenv(platform::kFolderChooserVariable);
    const char* path = std::getenv("PATH");
    savedPath_ = path != nullptr ? path : "";
    // No real dialog on this machine's PATH gets in the way.
    setenv("PATH", folder(naxtest::sandboxDir() + "/no-dialogs").c_str(), 1);
    picked_ = folder(naxtest::sandboxDir() + "/picked folder");
  }
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    unsetenv(platform::kFolderChooserVariable);
    EXPECT_TRUE(launchtest::noChildLeft()) << "a chooser was not collected";
  }

  std::string savedPath_;
  std::string picked_;
};

struct AnswerCase {
  const char* name;
  std::string body;
  std::string chosen;  // kCancelled: the start folder comes back
  std::string code;
};

// Each row is the body of a chooser script. The start folder differs from picked_, so a cancel
// cannot pass for a choice. The status outweighs the output: printing picked_ and then exiting
// with 1 is a cancel. A well-formed answer is handed back even when the check refuses it, as for
// the file and the missing folder, with code "7". The last row prints a slash, 5000 digits and a
// newline, 5002 bytes in all.
TEST_F(ChooserTest, OnlyOneLineHoldingAnAbsolutePathAfterStatusZeroIsAChoice) {
  const std::string start = naxtest::sandboxDir();
  const std::string file = naxtest::sandboxDir() + "/a file";
  naxtest::writeFile(file, "x");
  const std::vector<AnswerCase> cases = {
      {"a folder", "printf '%s\\n' '" + picked_ + "'", picked_, "0"},
      {"without the newline", "printf '%s' '" + picked_ + "'", picked_, "0"},
      {"a volume root", "echo /", "/", "1"},
      {"a file is checked and refused", "printf '%s\\n' '" + file + "'", file, "7"},
      {"a missing folder", "echo /no/such/folder", "/no/such/folder", "7"},
      {"status 1", "printf '%s\\n' '" + picked_ + "'; exit 1", kCancelled, "0"},
      {"a relative path", "echo 'relative/folder'", kCancelled, "0"},
      {"nothing", "true", kCancelled, "0"},
      {"an empty line", "echo", kCancelled, "0"},
      {"two lines", "printf '%s\\n%s\\n' '" + picked_ + "' /tmp", kCancelled, "0"},
      {"a second newline", "printf '%s\\n\\n' '" + picked_ + "'", kCancelled, "0"},
      {"garbage", "printf '\\001\\377 zz'", kCancelled, "0"},
      {"more than is kept", "printf '/%05000d\\n' 0", kCancelled, "0"},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    useChooser(c.body);
    Choice choice = browse(start);
    EXPECT_EQ(choice.chosen, c.chosen == kCancelled ? start : c.chosen);
    EXPECT_EQ(choice.code, c.code);
  }
}

TEST_F(ChooserTest, CancelLeavesTheCallersCodeAlone) {
  useChooser("exit 1");
  Choice choice = browse("", "3");
  EXPECT_EQ(choice.chosen, "");
  EXPECT_EQ(choice.code, "3");
}

struct ArgvCase {
  const char* name;
  std::string start;
  std::vector<std::string> arguments;  // after the program's own path
};

TEST_F(ChooserTest, TheConfiguredProgramGetsOnlyAnAbsoluteStartFolderAsOneArgument) {
  const std::vector<ArgvCase> cases = {
      {"absolute", "/opt/Start Here", {"/opt/Start Here"}},
      {"quotes and blanks", "/a b/it's \"x\"", {"/a b/it's \"x\""}},
      {"empty", "", {}},
      {"relative", "some/folder", {}},
      {"an option", "-x", {}},
      {"an option after blanks", " --help", {}},
  };
  for (const ArgvCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The script cancels at once, since only its arguments matter here. Its record begins with its
    // own path, which is why expected starts with script, and each run overwrites the record of
    // the run before.
    std::string script = useChooser("exit 1");
    browse(c.start);
    std::vector<std::string> expected = {script};
    expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(receivedArgv(script), expected);
  }
}

TEST_F(ChooserTest, ARelativeOrUnusableVariableIsNotHonoured) {
  std::string script = useChooser("echo /", "relative-chooser");
  std::string bin = folder(naxtest::sandboxDir() + "/bin");
  std::string zenity = choosertest::writeScript(bin + "/zenity", "exit 1");
  // zenity answers with a cancel and script would answer /, so getting /start back shows which of
  // them ran. The relative entry before bin must not stop the search.
  setenv("PATH", ("relative:" + bin).c_str(), 1);

  setenv(platform::kFolderChooserVariable, "relative-chooser", 1);
  Choice choice = browse("/start");
  EXPECT_EQ(choice.chosen, "/start");
  EXPECT_TRUE(receivedArgv(script).empty()) << "a relative name must not be run";
  EXPECT_FALSE(receivedArgv(zenity).empty()) << "the next dialog is used instead";

  std::string notRunnable = naxtest::sandboxDir() + "/plain-file";
  naxtest::writeFile(notRunnable, "#!/bin/sh\necho /\n");
  setenv(platform::kFolderChooserVariable, notRunnable.c_str(), 1);
  // The record of the first half would otherwise satisfy the check below. The plain file holds a
  // script but was not made executable, so the search moves on to zenity again.
  std::remove(choosertest::argvRecord(zenity).c_str());
  EXPECT_EQ(browse("/start").chosen, "/start");
  EXPECT_FALSE(receivedArgv(zenity).empty());
}

TEST_F(ChooserTest, ZenityThenKdialogAreFoundInTheAbsoluteEntriesOfPath) {
  std::string relative = "rel-bin";
  std::string first = folder(naxtest::sandboxDir() + "/first");
  std::string second = folder(naxtest::sandboxDir() + "/second");
  std::string kdialog = choosertest::writeScript(first + "/kdialog", "echo /");
  std::string zenity = choosertest::writeScript(second + "/zenity", "echo /");
  // kdialog sits in the earlier PATH entry and zenity in the later one, so finding zenity shows
  // that the program's name is ranked before its place in PATH. The relative and the empty entry
  // in front must not get in the way.
  setenv("PATH", (relative + "::" + first + ":" + second).c_str(), 1);

  // zenity gets the start folder with exactly one slash at its end: /opt/Start gains one, /opt/
  // keeps its own. A start that is not absolute drops the --filename option altogether.
  const std::vector<ArgvCase> zenityCases = {
      {"start",
       "/opt/Start",
       {"--file-selection", "--directory", "--title=", "--filename=/opt/Start/"}},
      {"start ending in /",
       "/opt/",
       {"--file-selection", "--directory", "--title=", "--filename=/opt/"}},
      {"no start", "", {"--file-selection", "--directory", "--title="}},
      {"an option", "-x", {"--file-selection", "--directory", "--title="}},
  };
  for (const ArgvCase& c : zenityCases) {
    SCOPED_TRACE(c.name);
    Choice choice = browse(c.start);
    EXPECT_EQ(choice.chosen, "/");
    EXPECT_EQ(choice.code, "1");
    std::vector<std::string> expected = {zenity};
    expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(receivedArgv(zenity), expected);
    EXPECT_TRUE(receivedArgv(kdialog).empty()) << "zenity comes first";
  }

  // With zenity gone the search ends at kdialog, which gets an absolute start as a plain argument
  // with no slash added.
  std::filesystem::remove(zenity);
  browse("/opt/Start");
  EXPECT_EQ(receivedArgv(kdialog),
            (std::vector<std::string>{kdialog, "--getexistingdirectory", "/opt/Start"}));
  browse("relative");
  EXPECT_EQ(receivedArgv(kdialog), (std::vector<std::string>{kdialog, "--getexistingdirectory"}));
}

TEST_F(ChooserTest, WithoutAnyDialogTheAnswerIsCancel) {
  unsetenv("PATH");
  Choice choice = browse("/start");
  EXPECT_EQ(choice.chosen, "/start");
  EXPECT_EQ(choice.code, "0");
}

TEST_F(ChooserTest, AChooserKilledWhileItWaitsIsCancel) {
  const std::string pidFile = naxtest::sandboxDir() + "/chooser.pid";
  // PATH holds no tools here: they are named by their paths.
  useChooser("echo $$ > '" + pidFile + ".tmp' && /bin/mv '" + pidFile + ".tmp' '" + pidFile +
             "'\nexec /bin/sleep 600");
  // browse blocks until the chooser ends, so the kill comes from a second thread. The script moves
  // a finished file into place, so the number is never read half written, and exec lets sleep keep
  // the shell's process number, so the signal hits the process that is waiting.
  std::thread killer([&] {
    std::string pid = launchtest::awaitFile(pidFile);
    if (!pid.empty()) kill(std::stoi(pid), SIGKILL);
  });
  const auto started = std::chrono::steady_clock::now();
  Choice choice = browse("/start");
  killer.join();
  EXPECT_LT(naxtest::secondsSince(started), 60.0);
  EXPECT_EQ(choice.chosen, "/start");
  EXPECT_EQ(choice.code, "0");
}

TEST_F(ChooserTest, AHostThatIgnoresSigchldGetsCancel) {
  // While SIGCHLD is ignored the system discards a child's exit status. A valid answer is printed,
  // but status zero cannot be confirmed, so it must not count as a choice.
  choosertest::chooserAnswering(picked_);
  Choice choice;
  {
    launchtest::IgnoringSigchld ignoring;
    ASSERT_TRUE(ignoring.active());
    choice = browse("/start");
  }
  EXPECT_EQ(choice.chosen, "/start");
}

TEST_F(ChooserTest, NoDescriptorIsLeftAndNothingIsLogged) {
  utilstest::enableUnbufferedLogging();
  Logger::getInstance()->setVerbosity(6, nullptr);
  const std::string before = utilstest::logText();
  // Listing /proc/self/fd opens a descriptor of its own, which both counts include, so they can be
  // compared directly. The bodies cover a choice, a failing status, a relative answer and a
  // missing folder.
  const int descriptors = choosertest::openDescriptorCount();
  for (const std::string& body : {std::string("echo /"), std::string("exit 3"),
                                  std::string("echo relative"), std::string("echo /no/such")}) {
    useChooser(body);
    browse("/start");
  }
  EXPECT_EQ(choosertest::openDescriptorCount(), descriptors);
  EXPECT_EQ(utilstest::logText(), before);
}

// ---- the folder check ----

class FolderCheckTest : public ::testing::Test {
 protected:
  // Undoes what the test did to the machine, newest mount first so that one lying inside another
  // goes before it. The immutable flag is cleared because it would keep the folder from being
  // deleted.
  void TearDown() override {
    for (const std::string& path : immutable_) run("chattr -i " + shellWord(path));
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) run("umount -l " + shellWord(*it));
    platform::setMachineProbesForTesting(nullptr);
  }

  // Bind-mounts a new folder of its own on target (made), read-only when
  // asked; false when this machine does not allow it.
  bool bindMount(const std::string& target, bool readOnly) {
    // inner is made in the source before mounting, because a read-only mount would not let it be
    // made later; through the bind it appears as target/inner.
    std::string source = folder(target + ".source");
    folder(source + "/inner");
    folder(target);
    if (!run("mount --bind " + shellWord(source) + " " + shellWord(target))) return false;
    // Noted before the remount, so a mount that could not be made read-only is still taken down.
    mounts_.push_back(target);
    return !readOnly || run("mount -o remount,bind,ro " + shellWord(target));
  }
  bool tmpfsMount(const std::string& target) {
    folder(target);
    if (!run("mount -t tmpfs -o size=64k naxtest " + shellWord(target))) return false;
    mounts_.push_back(target);
    return true;
  }
  bool makeImmutable(const std::string& path) {
    if (!run("chattr +i " + shellWord(path))) return false;
    immutable_.push_back(path);
    return true;
  }

  std::vector<std::string> mounts_;
  std::vector<std::string> immutable_;
};

struct CodeCase {
  const char* name;
  std::string path;
  std::string code;
};

void expectCodes(const std::vector<CodeCase>& cases) {
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.path);
    EXPECT_EQ(check(c.path), c.code);
  }
}

TEST_F(FolderCheckTest, FoldersOnThisMachineGetTheirCodes) {
  const std::string sandbox = naxtest::sandboxDir();
  naxtest::writeFile(sandbox + "/file", "x");
  // Package names are matched by their whole ending without regard to case, and a slash at the end
  // does not hide them: Y.FrameWork/ is refused and X.apps is not. Only the last component counts,
  // so Contents inside X.app is an ordinary folder.
  std::vector<CodeCase> cases = {
      {"an ordinary folder", folder(sandbox + "/plain"), "0"},
      {"with a trailing /", folder(sandbox + "/plain") + "/", "0"},
      {"inside the home folder", folder(naxtest::homeDir() + "/Apps"), "0"},
      {"the start-up volume's root", "/", "1"},
      {"no path", "", "7"},
      {"a file", sandbox + "/file", "7"},
      {"a missing folder", sandbox + "/missing", "7"},
      {"an application bundle", folder(sandbox + "/X.app"), "7"},
      {"a bundle in other letter case", folder(sandbox + "/Y.FrameWork/"), "7"},
      {"an installer package", folder(sandbox + "/Z.mpkg"), "7"},
      {"a kernel extension", folder(sandbox + "/K.kext"), "7"},
      {"a name that only looks like one", folder(sandbox + "/X.apps"), "0"},
      {"inside a bundle", folder(sandbox + "/X.app/Contents"), "0"},
  };
  if (naxtest::pathExists("/dev/shm")) cases.push_back({"shared memory", "/dev/shm", "4"});
  expectCodes(cases);
}

TEST_F(FolderCheckTest, MountedFoldersGetTheirVolumesCodes) {
  const std::string sandbox = naxtest::sandboxDir();
  const std::string home = naxtest::homeDir();
  if (!bindMount(sandbox + "/outside", true) || !bindMount(home + "/locked", true) ||
      !bindMount(sandbox + "/home2/locked", true) ||
      !bindMount(naxtest::rootDir() + "/Volumes/Disk", false) ||
      !bindMount(home + "/disk", false) || !tmpfsMount(sandbox + "/memory")) {
    GTEST_SKIP() << "mounts are not possible here";
  }
  // Its place decides the code of a read-only mount: "3" outside the home, "6" inside. Being
  // read-only also comes before being a volume's root, since home/locked gets "6" while the
  // writable home/disk gets "1".
  expectCodes({
      {"read-only mount outside the home", sandbox + "/outside/inner", "3"},
      {"read-only mount inside the home", home + "/locked/inner", "6"},
      {"read-only mount's root inside the home", home + "/locked", "6"},
      {"read-only mount in a sibling of the home", sandbox + "/home2/locked/inner", "3"},
      {"a volume below ROOT/Volumes", naxtest::rootDir() + "/Volumes/Disk/inner", "3"},
      {"a volume's root inside the home", home + "/disk", "1"},
      {"a folder on it", home + "/disk/inner", "0"},
      {"a file system with no device", sandbox + "/memory", "4"},
  });
}

TEST_F(FolderCheckTest, AnImmutableFolderIsLocked) {
  const std::string locked = folder(naxtest::sandboxDir() + "/immutable");
  if (!makeImmutable(locked)) GTEST_SKIP() << "chattr +i is not possible here";
  EXPECT_EQ(check(locked), "6");
  EXPECT_EQ(check(folder(naxtest::sandboxDir() + "/not-immutable")), "0");
}

// The four folder facts as a test gives them.
struct Facts {
  platform::FactState removable = platform::FactState::kNo;
  platform::FactState deviceReadOnly = platform::FactState::kNo;
  platform::FactState mountReadOnly = platform::FactState::kNo;
  platform::FactState immutable = platform::FactState::kNo;
  bool mountTable = true;
};
// The probes below capture nothing, so they read the current facts from here at each call.
Facts g_facts;

void useFacts(const Facts& facts) {
  g_facts = facts;
  // Built once and static, so the pointer handed over stays valid after this function returns; a
  // later call only changes g_facts. The other probes keep their defaults, and the mount table is
  // the real one unless mountTable is false.
  static platform::MachineProbes probes = [] {
    platform::MachineProbes p = platform::defaultMachineProbes();
    p.deviceRemovable = [](const std::string&) { return g_facts.removable; };
    p.deviceReadOnly = [](const std::string&) { return g_facts.deviceReadOnly; };
    p.mountReadOnly = [](const std::string&) { return g_facts.mountReadOnly; };
    p.folderImmutable = [](const std::string&) { return g_facts.immutable; };
    p.mountTableText = [](std::string* text) {
      return g_facts.mountTable && platform::defaultMachineProbes().mountTableText(text);
    };
    return p;
  }();
  platform::setMachineProbesForTesting(&probes);
}

struct FactCase {
  const char* name;
  Facts facts;
  std::string outsideHome;
  std::string insideHome;
};

TEST_F(FolderCheckTest, FactsTheMachineCannotShowComeThroughTheProbes) {
  using platform::FactState;
  const std::string outside = folder(naxtest::sandboxDir() + "/outside");
  const std::string inside = folder(naxtest::homeDir() + "/inside");
  // Facts with one or two of them changed.
  auto with = [](platform::FactState Facts::*fact, FactState state,
                 platform::FactState Facts::*other = nullptr,
                 FactState otherState = FactState::kNo) {
    Facts facts;
    facts.*fact = state;
    if (other != nullptr) facts.*other = otherState;
    return facts;
  };
  const Facts removable = with(&Facts::removable, FactState::kYes);
  Facts noMountTable;
  noMountTable.mountTable = false;
  // Being removable matters only outside the home, where it also outranks a read-only device: "3"
  // there but "6" inside. An unreadable fact is not taken as a no: for the device and the mount it
  // gives "3" outside and "0" inside, as for a removable disk, and unreadable immutability refuses
  // the folder with "7".
  const std::vector<FactCase> cases = {
      {"nothing against it", Facts{}, "0", "0"},
      {"a removable disk", removable, "3", "0"},
      {"removable not readable", with(&Facts::removable, FactState::kUnknown), "3", "0"},
      {"a read-only device", with(&Facts::deviceReadOnly, FactState::kYes), "6", "6"},
      {"device read-only not readable", with(&Facts::deviceReadOnly, FactState::kUnknown), "3",
       "0"},
      {"a read-only mount", with(&Facts::mountReadOnly, FactState::kYes), "3", "6"},
      {"mount read-only not readable", with(&Facts::mountReadOnly, FactState::kUnknown), "3", "0"},
      {"a removable read-only disk",
       with(&Facts::removable, FactState::kYes, &Facts::deviceReadOnly, FactState::kYes), "3", "6"},
      {"an immutable folder", with(&Facts::immutable, FactState::kYes), "6", "6"},
      {"immutability not readable", with(&Facts::immutable, FactState::kUnknown), "7", "7"},
      {"no mount table", noMountTable, "4", "4"},
  };
  for (const FactCase& c : cases) {
    SCOPED_TRACE(c.name);
    useFacts(c.facts);
    EXPECT_EQ(check(outside), c.outsideHome);
    EXPECT_EQ(check(inside), c.insideHome);
  }
}

TEST_F(FolderCheckTest, TheHomeFolderContainsWholeComponentsOnly) {
  Facts removable;
  removable.removable = platform::FactState::kYes;
  // With every disk removable, a folder gets "0" inside the home and "3" outside, so the code
  // shows on which side it was placed.
  useFacts(removable);
  const std::string bob = folder(naxtest::sandboxDir() + "/bob");
  setenv("HOME", bob.c_str(), 1);
  expectCodes({
      {"the home itself", bob, "0"},
      {"below it", folder(bob + "/apps"), "0"},
      {"a sibling sharing its name", folder(naxtest::sandboxDir() + "/bob2/apps"), "3"},
  });
  // The new value takes effect at once, so HOME is not remembered from the checks before. A home
  // of / already ends in the separator, so a comparison that appended another one would match
  // nothing.
  setenv("HOME", "/", 1);
  expectCodes({{"a home of / holds every folder", folder(naxtest::sandboxDir() + "/bob2"), "0"}});
}

TEST(OpenPanelDelegate, OneSharedDelegateListsOnlyFoldersThatAreNotPackages) {
  NAXOpenPanelDelegate* delegate = NAXOpenPanelDelegate::sharedDelegate();
  EXPECT_EQ(delegate, NAXOpenPanelDelegate::sharedDelegate());
  const std::string sandbox = naxtest::sandboxDir();
  naxtest::writeFile(sandbox + "/file", "x");
  const std::string target = folder(sandbox + "/target");
  std::filesystem::create_directory_symlink(target, sandbox + "/link");
  struct Row {
    std::string path;
    bool shown;
  };
  // The folders of all rows are made before the first check. A link to a folder counts as a
  // folder, and endings such as .Plugin match in mixed case.
  for (const Row& row : std::vector<Row>{{target, true},
                                         {sandbox + "/link", true},
                                         {folder(sandbox + "/Tool.Plugin"), false},
                                         {folder(sandbox + "/Res.bundle"), false},
                                         {folder(sandbox + "/Setup.pkg"), false},
                                         {sandbox + "/file", false},
                                         {sandbox + "/missing", false},
                                         {"", false}}) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(delegate->restrictFileOrPackage(row.path), row.shown);
    // The panel is null because the answer must follow from the path alone; all three methods have
    // to agree.
    EXPECT_EQ(delegate->panelShouldShowFilename(nullptr, row.path), row.shown);
    EXPECT_EQ(delegate->panelIsValidFilename(nullptr, row.path), row.shown);
  }
}

}  // namespace
