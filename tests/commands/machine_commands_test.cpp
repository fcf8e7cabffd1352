// The machine-facts commands through processMessage: exact replies with every
// probe fixed, one failing probe at a time, the real machine headless and
// under an Xvfb display of the test's own.

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "platform/machine_probes.h"
#include "support/xvfb_server.h"
#include "utils/dir_token_paths.h"

namespace {

using namespace commandtest;

// The state that the fixed probes answer from. The defaults describe a machine on which the
// statistics command succeeds completely; a test changes one field to make one probe fail, and
// assigning a fresh Machine() undoes every change at once.
struct Machine {
  // The int error fields are returned by their probes as they are: 0 means success, an errno value
  // means failure. The bool fields do the same job for probes that return true or false.
  int memoryError = 0;
  bool clockReadable = true;
  bool osReleaseReadable = true;
  int is64Error = 0;
  bool featuresReadable = true;
  bool mountTableReadable = true;
  // One line in the mountinfo layout, with / mounted from /dev/sda1. The source has to match the
  // one device the volumeLabel probe knows, or the label "System Disk" is not found.
  std::string mountTable = "22 1 254:0 / / rw,relatime - ext4 /dev/sda1 rw\n";
  std::string label = "System Disk";
  platform::UserId euid = 1000;
  int quotaInfoError = ESRCH;
  platform::QuotaUsage usage;
  std::uint64_t freeBytes = 123456789;
  bool hasLogin = true;
  std::vector<platform::GroupId> groups = {20, 12};
};
// The probe lambdas capture nothing and read this at call time, so a test can change a field
// between two sends without installing the probes again.
Machine g_machine;

// Starts from the default set, so a probe that is not replaced below stays the real one.
platform::MachineProbes fixedProbes() {
  platform::MachineProbes p = platform::defaultMachineProbes();
  p.screenSize = [](unsigned* w, unsigned* h) {
    *w = 1440;
    *h = 900;
  };
  // The text is filled in even when the probe reports failure, so a caller has to go by the return
  // value. VERSION_ID 12.4 is what the expected reply splits into major 12 and minor 4.
  p.osReleaseText = [](std::string* text) {
    *text = "PRETTY_NAME=\"Debian\"\nVERSION_ID=\"12.4\"\n";
    return g_machine.osReleaseReadable;
  };
  p.kernelRelease = [](std::string*) { return false; };
  // 2660000 is in kHz and appears in the reply as 2660. The cpuInfoText and cpuid probes refuse,
  // so no other replaced probe offers a speed when this one fails.
  p.cpuMaxFrequencyText = [](std::string* text) {
    *text = "2660000\n";
    return g_machine.clockReadable;
  };
  p.cpuInfoText = [](std::string*) { return false; };
  p.cpuid = [](std::uint32_t, platform::CpuidRegisters*) { return false; };
  // 3584 << 20 is 3758096384 bytes, reported as 3584 megabytes. The ull suffix is needed because
  // the value does not fit a 32-bit int.
  p.physicalMemoryBytes = [](std::uint64_t* bytes) {
    *bytes = 3584ull << 20;
    return g_machine.memoryError;
  };
  p.is64BitCapable = [](bool* capable) {
    *capable = true;
    return g_machine.is64Error;
  };
  p.processorFeatures = [](platform::ProcessorFeatures* out) {
    *out = {platform::ProcessorArchitecture::kIntel, true, false, true, true, false};
    return g_machine.featuresReadable;
  };
  p.mountTableText = [](std::string* text) {
    *text = g_machine.mountTable;
    return g_machine.mountTableReadable;
  };
  // An empty label counts as no label, and the volumename expected in the reply is then "/".
  p.volumeLabel = [](const std::string& source, std::string* label) {
    if (source != "/dev/sda1" || g_machine.label.empty()) return false;
    *label = g_machine.label;
    return true;
  };
  p.effectiveUserId = [] { return g_machine.euid; };
  p.userQuotaInfo = [](const std::string&) { return g_machine.quotaInfoError; };
  p.userQuota = [](const std::string&, platform::UserId, platform::QuotaUsage* out) {
    *out = g_machine.usage;
    return 0;
  };
  p.freeBytes = [](const std::string&, std::uint64_t* bytes) {
    *bytes = g_machine.freeBytes;
    return 0;
  };
  p.loginName = [](std::string* name) {
    if (g_machine.hasLogin) *name = "tester";
    return g_machine.hasLogin;
  };
  // Ignores its arguments and hands back the whole list, so the 17-entry case in UserInfo reaches
  // the command uncut.
  p.groupList = [](const std::string&, platform::GroupId, std::size_t) {
    return g_machine.groups;
  };
  // No group has a name here, so the expected isAdmin can only come from the number 80.
  p.groupName = [](platform::GroupId, std::string*) { return false; };
  return p;
}

class MachineCommandsTest : public CommandTest {
 protected:
  // The machine is reset first because g_machine outlives each test. What is installed is a
  // pointer to probes_, so that member must stay alive until TearDown takes the pointer away
  // again.
  void SetUp() override {
    g_machine = Machine();
    probes_ = fixedProbes();
    platform::setMachineProbesForTesting(&probes_);
  }
  void TearDown() override {
    CommandTest::TearDown();
    platform::setMachineProbesForTesting(nullptr);
  }
  platform::MachineProbes probes_;
};

const char kFeatures[] =
    "  <sys_features>\n"
    "    <MMXSupported>1</MMXSupported>\n"
    "    <PAESupported>0</PAESupported>\n"
    "    <SSESupported>1</SSESupported>\n"
    "    <SSE2Supported>1</SSE2Supported>\n"
    "    <AltiVecSupported>0</AltiVecSupported>\n"
    "    <ThreeDNOW>0</ThreeDNOW>\n"
    "  </sys_features>\n";

// Builds the expected reply from the values in fixedProbes(). A failed 64-bit or features probe is
// expected to leave its elements out altogether, not to report them as 0.
std::string statistics(bool with64, bool withFeatures, const std::string& volumeName,
                       const char* server = "0") {
  std::string children =
      "  <system_ram>3584</system_ram>\n"
      "  <screen_resolution>\n"
      "    <screen_width>1440</screen_width>\n"
      "    <screen_height>900</screen_height>\n"
      "  </screen_resolution>\n"
      "  <processor_speed>2660</processor_speed>\n"
      "  <os_version>\n"
      "    <os_major_version>12</os_major_version>\n"
      "    <os_minor_version>4</os_minor_version>\n"
      "    <os_servicepack>0</os_servicepack>\n";
  if (with64) children += "    <os_is64>1</os_is64>\n";
  children += std::string("    <os_is_server>") + server + "</os_is_server>\n  </os_version>\n";
  if (withFeatures) children += kFeatures;
  children += utilstest::dirTokensFragment();
  children += "  <sys_drive>/</sys_drive>\n  <volumename>" + volumeName + "</volumename>\n";
  return resultDocument(children);
}

TEST_F(MachineCommandsTest, SystemStatisticsWithEveryProbeFixed) {
  initialize();
  EXPECT_EQ(send("nax_getSystemStatistics"), statistics(true, true, "System Disk"));
  // The arguments are never read; a second call asks everything again.
  g_machine.label = "";
  // An empty file is enough: once it exists, os_is_server is expected to change from 0 to 1.
  naxtest::writeFile(naxtest::rootDir() + "/System/Library/CoreServices/ServerVersion.plist", "");
  EXPECT_EQ(send("nax_getSystemStatistics", "&lt;naxargs&gt;&lt;broken"), statistics(true, true, "/", "1"));
  EXPECT_EQ(sendWithoutXmlData("nax_getSystemStatistics"), statistics(true, true, "/", "1"));
}

// The first five failures each cost the whole reply and give the generic error; the last two only
// drop their own part of it.
TEST_F(MachineCommandsTest, SystemStatisticsWithOneFailingProbe) {
  struct Case {
    const char* what;
    void (*fail)();
    std::string reply;
  } cases[] = {
      {"memory", [] { g_machine.memoryError = EINVAL; }, kGeneric},
      {"clock", [] { g_machine.clockReadable = false; }, kGeneric},
      {"OS version", [] { g_machine.osReleaseReadable = false; }, kGeneric},
      {"system volume", [] { g_machine.mountTableReadable = false; }, kGeneric},
      {"system volume not covered",
       [] { g_machine.mountTable = "22 1 8:1 / /elsewhere rw - ext4 /dev/sdb1 rw\n"; }, kGeneric},
      {"64-bit", [] { g_machine.is64Error = ENOENT; }, statistics(false, true, "System Disk")},
      {"features", [] { g_machine.featuresReadable = false; },
       statistics(true, false, "System Disk")},
  };
  initialize();
  for (const Case& c : cases) {
    // Without this reset the failures would pile up, and a later case would no longer show the
    // effect of its own probe.
    g_machine = Machine();
    c.fail();
    EXPECT_EQ(send("nax_getSystemStatistics"), c.reply) << c.what;
  }
  // The log is read once after the loop, so these checks show that a message was written during
  // some case, not which one.
  std::string log = finishAndReadLog();
  EXPECT_TRUE(hasLine(log, "FATAL", "Unable to retrieve OS major version"));
  EXPECT_TRUE(hasLine(log, "ERROR", "Error in getting ... util_getVolumePath"));
}

// Group 80 decides the answer, but it counts only within the first 16 groups and only when a login
// name is known. In the third case 80 is the seventeenth entry, so the reply is stdUser.
TEST_F(MachineCommandsTest, UserInfo) {
  struct Case {
    const char* what;
    bool hasLogin;
    std::vector<platform::GroupId> groups;
    const char* reply;
  } cases[] = {
      {"group 80", true, {20, 80}, "<result>isAdmin</result>"},
      {"without group 80", true, {20, 12, 61}, "<result>stdUser</result>"},
      {"80 beyond the 16th group", true,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 80}, "<result>stdUser</result>"},
      {"no login", false, {80}, "<result>stdUser</result>"},
  };
  initialize();
  for (const Case& c : cases) {
    g_machine.hasLogin = c.hasLogin;
    g_machine.groups = c.groups;
    EXPECT_EQ(send("nax_getUserInfo"), c.reply) << c.what;
    EXPECT_EQ(send("nax_getUserInfo", "<naxargs><x>&amp;</x></naxargs>"), c.reply) << c.what;
    EXPECT_EQ(sendWithoutXmlData("nax_getUserInfo"), c.reply) << c.what;
  }
  EXPECT_TRUE(hasLine(finishAndReadLog(), "INFO", "UserInfo  is :<result>isAdmin</result>"));
}

TEST_F(MachineCommandsTest, FreeDiskSpace) {
  std::string sandbox = naxtest::sandboxDir();
  naxtest::writeFile(sandbox + "/a-file", "x");
  // Grows by 7 characters a step until it reaches at least 5000, beyond Linux's usual PATH_MAX of
  // 4096. The path does not exist, yet a normal figure is expected.
  std::string longPath = naxtest::rootDir() + "/Applications";
  while (longPath.size() < 5000) longPath += "/folder";
  struct Case {
    const char* what;
    std::string arguments;  // the whole xmlData
    // 0 stands for no quota, in which case the free bytes of the volume are the expected answer.
    std::uint64_t quotaSoftLimit;
    std::string reply;
  } cases[] = {
      {"not yet made below Applications",
       naxargs("<installpath>" + naxtest::rootDir() + "/Applications/Studio</installpath>"), 0,
       resultOne("disk_space", "123456789")},
      {"the sandbox", naxargs("<installpath>" + sandbox + "</installpath>"), 0,
       resultOne("disk_space", "123456789")},
      {"a quota", naxargs("<installpath>" + sandbox + "</installpath>"), 1000,
       resultOne("disk_space", "600")},
      {"a 5000-byte path", naxargs("<installpath>" + longPath + "</installpath>"), 0,
       resultOne("disk_space", "123456789")},
      {"\"/\"", naxargs("<installpath>/</installpath>"), 0, resultOne("disk_space", "123456789")},
      {"no naxargs", "", 0, kGeneric},
      {"broken naxargs", "&lt;naxargs&gt;&lt;installpath&gt;/", 0, kGeneric},
      {"not XML", "not xml", 0, kGeneric},
      {"no installpath", naxargs("<InstallPath>/</InstallPath>"), 0, kGeneric},
      {"empty", naxargs("<installpath></installpath>"), 0, kGeneric},
      {"relative", naxargs("<installpath>Applications/x</installpath>"), 0, kGeneric},
      {"dot-dot", naxargs("<installpath>../x</installpath>"), 0, kGeneric},
      {"through a file", naxargs("<installpath>" + sandbox + "/a-file/x</installpath>"), 0,
       kGeneric},
  };
  initialize();
  for (const Case& c : cases) {
    // The quota information probe succeeds only for a row with a limit; the other rows get ESRCH.
    g_machine.quotaInfoError = c.quotaSoftLimit != 0 ? 0 : ESRCH;
    // With a soft limit of 1000 and 400 in use, 600 remain, which is far below the 123456789 free
    // bytes and so becomes the reply.
    g_machine.usage = {0, c.quotaSoftLimit, 400};
    EXPECT_EQ(send("nax_getFreeDiskSpace", c.arguments), c.reply) << c.what;
  }
  EXPECT_EQ(sendWithoutXmlData("nax_getFreeDiskSpace"), kGeneric);
  // Handed to the dispatcher directly (a command document with them is not
  // run at all), bytes that are not UTF-8 are a document that does not parse.
  MessageObject msg;
  msg.message = "nax_getFreeDiskSpace";
  msg.xmlData = naxargs("<installpath>/tmp/\xff\xfe</installpath>");
  char* reply = applet()->executeMethod(&msg);
  // Has to stop the test here, since building a std::string from a null pointer is undefined. The
  // reply is copied for the comparison and then released with freeMemory.
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(std::string(reply), kGeneric);
  freeMemory(reply);
  // Nothing was made on the way.
  EXPECT_FALSE(naxtest::pathExists(naxtest::rootDir() + "/Applications"));
  EXPECT_FALSE(naxtest::pathExists(sandbox + "/x"));
  std::string log = finishAndReadLog();
  EXPECT_TRUE(hasLine(log, "ERROR", "could not create the xml from the arguments xml data"));
  EXPECT_TRUE(hasLine(log, "ERROR", "install path does not exits in args..."));
  EXPECT_TRUE(hasLine(log, "FATAL", "Error in getting the free disk space ..."));
  EXPECT_EQ(log.find("Invalid Arguements"), std::string::npos);
}

// The real probes, no display.
TEST(MachineCommandsRealTest, HeadlessMachine) {
  // Must come before initializeApplet so that a display inherited from the environment plays no
  // part. A missing display is expected to give a 0 by 0 screen, not an error.
  unsetenv("DISPLAY");
  ASSERT_EQ(initializeApplet(nullptr, nullptr), 1);
  std::string reply = send("nax_getSystemStatistics");
  EXPECT_EQ(replyValue(reply, "//screen_resolution/screen_width"), "0") << reply;
  EXPECT_EQ(replyValue(reply, "//screen_resolution/screen_height"), "0");
  // These values differ from machine to machine, so only their presence is checked.
  EXPECT_NE(replyValue(reply, "//result/system_ram"), "<none>");
  EXPECT_NE(replyValue(reply, "//os_version/os_major_version"), "<none>");
  EXPECT_EQ(replyValue(reply, "//result/sys_drive"), "/");
  EXPECT_NE(replyValue(reply, "//result/volumename"), "<none>");
  std::string space = replyValue(send("nax_getFreeDiskSpace",
                                      naxargs("<installpath>" + naxtest::rootDir() +
                                              "/Applications/New</installpath>")),
                                 "//result/disk_space");
  EXPECT_NE(space, "<none>");
  EXPECT_NE(send("nax_getUserInfo").find("<result>"), std::string::npos);
  // These tests use no fixture, so they have to shut the applet down themselves.
  finalizeApplet();
}

TEST(MachineCommandsRealTest, XvfbDisplay) {
  if (!naxtest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
  // Declared before the applet starts and destroyed at the end of the scope, so the display
  // outlasts finalizeApplet.
  naxtest::XvfbServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", server.display().c_str(), 1);
  ASSERT_EQ(initializeApplet(nullptr, nullptr), 1);
  std::string reply = send("nax_getSystemStatistics");
  // 1280 by 1024 differs from the 1440 by 900 of fixedProbes(), so a fixed probe left installed
  // would be noticed.
  EXPECT_EQ(replyValue(reply, "//screen_resolution/screen_width"), "1280") << reply;
  EXPECT_EQ(replyValue(reply, "//screen_resolution/screen_height"), "1024");
  finalizeApplet();
  // Keeps later tests in the same process from seeing the name of a display that is about to go
  // away.
  unsetenv("DISPLAY");
}

}  // namespace
