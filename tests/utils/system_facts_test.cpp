/*
 * Checks the machine facts the utilities report, such as screen, memory, system version and
 * processor, against a made-up machine. The fixture resets one global Machine, builds a probe
 * table whose lambdas read it, and installs that table, so a test sets fields, calls a utility and
 * compares the text it gives. Several failures are also checked in the log file, which is why
 * SetUp turns on unbuffered logging. The XML tests compare whole serialized documents or query
 * single values. The last test leaves the fixture out and asks the real machine.
 */
#include "utils/system_facts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "frame/logger.h"
#include "frame/xml_parser.h"
#include "platform/machine_probes.h"
#include "support/test_env.h"
#include "utils/autorelease_pools.h"
#include "utils/dir_token_paths.h"
#include "utils/dir_tokens.h"
#include "utils/log_lines.h"

namespace {

// What the replaced probes answer; a false "has" makes that probe fail.
struct Machine {
  unsigned width = 1440, height = 900;
  bool hasOsRelease = true;
  std::string osRelease = "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n";
  bool hasKernel = true;
  std::string kernel = "6.1.0-18-amd64";
  // Off by default, so the clock speed comes from the cpuinfo text unless a test says otherwise.
  bool hasCpufreq = false;
  std::string cpufreq;
  bool hasCpuinfo = true;
  std::string cpuinfo = "processor\t: 0\ncpu MHz\t\t: 2445.414\nprocessor\t: 1\ncpu MHz\t\t: 1200.000\n";
  bool hasFrequencyLeaf = false;
  std::uint32_t frequencyLeafEax = 0;
  // An errno value that the probe returns; 0 means success and lets the probe write its output.
  // is64Error works the same way.
  int memoryError = 0;
  // 3584 MiB written in bytes, so the default RAM answer is "3584".
  std::uint64_t memory = 3584ull << 20;
  int is64Error = 0;
  bool is64 = true;
  bool hasFeatures = true;
  platform::ProcessorFeatures features;
};
// The probe lambdas capture nothing and read this object when they are called, so a test can
// change the machine between two calls without installing the probes again.
Machine g_machine;

platform::MachineProbes fixtureProbes() {
  // Starting from the real probes keeps each entry that is not replaced below usable.
  platform::MachineProbes probes = platform::defaultMachineProbes();
  probes.screenSize = [](unsigned* w, unsigned* h) {
    *w = g_machine.width;
    *h = g_machine.height;
  };
  probes.osReleaseText = [](std::string* text) {
    // The output is written on success alone, so a utility that ignores the false result gets no
    // made-up text to work with.
    if (g_machine.hasOsRelease) *text = g_machine.osRelease;
    return g_machine.hasOsRelease;
  };
  probes.kernelRelease = [](std::string* text) {
    if (g_machine.hasKernel) *text = g_machine.kernel;
    return g_machine.hasKernel;
  };
  probes.cpuMaxFrequencyText = [](std::string* text) {
    if (g_machine.hasCpufreq) *text = g_machine.cpufreq;
    return g_machine.hasCpufreq;
  };
  probes.cpuInfoText = [](std::string* text) {
    if (g_machine.hasCpuinfo) *text = g_machine.cpuinfo;
    return g_machine.hasCpuinfo;
  };
  probes.cpuid = [](std::uint32_t leaf, platform::CpuidRegisters* out) {
    // Every leaf other than 0x16 is answered as absent, and so is 0x16 itself until a test sets
    // hasFrequencyLeaf.
    if (leaf != 0x16 || !g_machine.hasFrequencyLeaf) return false;
    out->eax = g_machine.frequencyLeafEax;
    return true;
  };
  probes.physicalMemoryBytes = [](std::uint64_t* bytes) {
    if (g_machine.memoryError == 0) *bytes = g_machine.memory;
    return g_machine.memoryError;
  };
  probes.is64BitCapable = [](bool* capable) {
    if (g_machine.is64Error == 0) *capable = g_machine.is64;
    return g_machine.is64Error;
  };
  probes.processorFeatures = [](platform::ProcessorFeatures* out) {
    if (g_machine.hasFeatures) *out = g_machine.features;
    return g_machine.hasFeatures;
  };
  return probes;
}

// Holds what each test needs installed: fresh machine values, the probe table, unbuffered logging
// and an open autorelease pool.
class SystemFactsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests overwrite single fields, so the defaults must come back first or one test's machine
    // would leak into the next.
    g_machine = Machine();
    probes_ = fixtureProbes();
    // The table is passed by address, so it is a member that lives until TearDown has put null in
    // its place.
    platform::setMachineProbesForTesting(&probes_);
    utilstest::enableUnbufferedLogging();
    utilOpenAutoreleasePool(&pool_);
  }
  void TearDown() override {
    utilCloseAutoreleasePool(pool_);
    platform::setMachineProbesForTesting(nullptr);
    Logger::freeInstance();
  }
  // These failures are logged under the tag NAXNative, so utilsLine, which writes Native-Utils,
  // would not match them.
  static std::string fatal(const std::string& message) {
    return "\t[FATAL] NAXNative - " + message + "\n";
  }
  platform::MachineProbes probes_;
  UtilAutoreleasePool pool_ = nullptr;
};

TEST_F(SystemFactsTest, ScreenMemoryAndSixtyFourBit) {
  std::string width, height;
  ASSERT_TRUE(utilGetScreenResolution(&width, &height));
  EXPECT_EQ(width + "x" + height, "1440x900");
  // A screen of size zero is no failure: the call still succeeds and gives "0x0".
  g_machine.width = g_machine.height = 0;
  ASSERT_TRUE(utilGetScreenResolution(&width, &height));
  EXPECT_EQ(width + "x" + height, "0x0");

  std::string mib;
  ASSERT_TRUE(utilGetRAM(&mib));
  EXPECT_EQ(mib, "3584");  // 3.5 GiB
  // The byte count is one short of a further MiB: 1048576 MiB plus 1048575 bytes. The result must
  // round down to 1048576, and a 32-bit count would lose the high bits.
  g_machine.memory = (1ull << 40) + (1ull << 20) - 1;  // 1 TiB and a bit: 64-bit arithmetic
  ASSERT_TRUE(utilGetRAM(&mib));
  EXPECT_EQ(mib, "1048576");
  g_machine.memoryError = EINVAL;
  mib = "untouched";
  EXPECT_FALSE(utilGetRAM(&mib));
  EXPECT_EQ(mib, "untouched");
  // The number in the expected line is EINVAL's value on Linux, while the text comes from
  // strerror, so the check follows the wording of the C library in use.
  EXPECT_NE(utilstest::logText().find(fatal(std::string("utilGetRAM ... errno 22  strerror ") +
                                            std::strerror(EINVAL))),
            std::string::npos);

  bool is64 = false;
  ASSERT_TRUE(utilIs64Bit(&is64));
  EXPECT_TRUE(is64);
  g_machine.is64Error = ENOENT;
  EXPECT_FALSE(utilIs64Bit(&is64));
  // Still true from the successful call above, so the failed call has not written to it.
  EXPECT_TRUE(is64);
  EXPECT_NE(utilstest::logText().find(fatal(
                std::string("utilIs64Bit (hw.cpu64bit_capable)... errno 2  strerror ") +
                std::strerror(ENOENT))),
            std::string::npos);
}

// VERSION_ID wins and the kernel release is the fallback. The fallback is taken when the file or
// key is missing or the value does not begin with a number. Once a major number has been started
// there is no way back: "12.x" fails on the minor part and a major number too large to hold fails
// as well, though a readable kernel is present in both rows.
TEST_F(SystemFactsTest, OperatingSystemVersion) {
  struct Case {
    const char* what;
    bool hasOsRelease;
    std::string osRelease;
    bool hasKernel;
    std::string kernel;
    // Each part is read as a number from its leading digits and a missing part counts as 0.
    // "22.04" gives 22.4.0, since 04 is the number 4, and "10.2rc1.5b" splits at the dots into 10,
    // 2rc1 and 5b, giving 10.2.5.
    std::string version;  // "major.minor.patch", or the FATAL line
  } cases[] = {
      {"Debian's quoted major", true, "VERSION_ID=\"12\"\n", true, "6.1.0", "12.0.0"},
      {"two parts", true, "ID=ubuntu\nVERSION_ID=\"22.04\"\n", true, "6.1.0", "22.4.0"},
      {"unquoted three parts", true, "VERSION_ID=3.19.1\n", true, "6.1.0", "3.19.1"},
      {"single quotes", true, "VERSION_ID='7.3'\n", true, "6.1.0", "7.3.0"},
      {"leading digits of each part", true, "VERSION_ID=\"10.2rc1.5b\"\n", true, "6.1", "10.2.5"},
      {"absent: the kernel", true, "NAME=Arch\n", true, "6.1.0-18-amd64", "6.1.0"},
      {"no digit: the kernel", true, "VERSION_ID=\"rolling\"\n", true, "5.15.90", "5.15.90"},
      {"empty: the kernel", true, "VERSION_ID=\"\"\n", true, "6.1.0-18-amd64", "6.1.0"},
      {"no file: the kernel", false, "", true, "4.19", "4.19.0"},
      {"key must start the line", true, "X_VERSION_ID=9\n", true, "6.2", "6.2.0"},
      {"neither", true, "NAME=x\n", false, "", "Unable to retrieve OS major version"},
      {"kernel without digits", false, "", true, "unknown", "Unable to retrieve OS major version"},
      {"minor unreadable", true, "VERSION_ID=\"12.x\"\n", true, "6.1", "Unable to retrieve OS minor version"},
      {"patch unreadable", true, "VERSION_ID=\"12.1.x\"\n", true, "6.1", "Unable to retrieve OS bugFix"},
      {"major too large", true, "VERSION_ID=99999999999999999999\n", true, "6.1",
       "Unable to retrieve OS major version"},
  };
  for (const Case& c : cases) {
    g_machine.hasOsRelease = c.hasOsRelease;
    g_machine.osRelease = c.osRelease;
    g_machine.hasKernel = c.hasKernel;
    g_machine.kernel = c.kernel;
    // The seeds show whether a failing call wrote some parts before it gave up on a later one.
    std::string major = "u", minor = "u", patch = "u";
    bool read = utilGetOSVersion(&major, &minor, &patch);
    // The column serves two purposes. A version has a dot and no blank, while the FATAL texts
    // contain blanks, so this condition tells whether the row expects success.
    if (c.version.find('.') != std::string::npos && c.version.find(' ') == std::string::npos) {
      EXPECT_TRUE(read) << c.what;
      EXPECT_EQ(major + "." + minor + "." + patch, c.version) << c.what;
    } else {
      EXPECT_FALSE(read) << c.what;
      EXPECT_EQ(major + minor + patch, "uuu") << c.what;  // all or nothing
      EXPECT_NE(utilstest::logText().find(fatal(c.version)), std::string::npos) << c.what;
    }
  }
}

// The sources are tried in the order cpufreq, cpuinfo, CPUID leaf, and an unusable one passes the
// question on. The first row offers all three with different values, and 2660 shows that cpufreq
// wins.
TEST_F(SystemFactsTest, ProcessorClock) {
  struct Case {
    const char* what;
    bool hasCpufreq;
    std::string cpufreq;
    bool hasCpuinfo;
    std::string cpuinfo;
    bool hasLeaf;
    std::uint32_t leafEax;
    // Whole MHz, cut and not rounded: 3400999 kHz gives 3400, and 800.9 MHz gives 800. A leaf
    // value of 0 counts as no answer.
    std::string mhz;  // "" for a failure
  } cases[] = {
      {"cpufreq in kHz", true, "2660000\n", true, "cpu MHz\t: 1000.0\n", true, 900, "2660"},
      {"cpufreq first", true, "3400999\n", false, "", false, 0, "3400"},
      {"cpuinfo truncated", false, "", true, "processor\t: 0\ncpu MHz\t\t: 2445.414\n", true, 900,
       "2445"},
      {"cpuinfo's first processor", false, "", true, "cpu MHz : 800.9\ncpu MHz : 3000.0\n", false,
       0, "800"},
      {"unusable cpufreq", true, "garbage\n", true, "cpu MHz : 1800.0\n", false, 0, "1800"},
      {"CPUID leaf 0x16", false, "", true, "processor : 0\n", true, 2100, "2100"},
      {"CPUID leaf says 0", false, "", false, "", true, 0, ""},
      {"nothing", false, "", false, "", false, 0, ""},
  };
  for (const Case& c : cases) {
    g_machine.hasCpufreq = c.hasCpufreq;
    g_machine.cpufreq = c.cpufreq;
    g_machine.hasCpuinfo = c.hasCpuinfo;
    g_machine.cpuinfo = c.cpuinfo;
    g_machine.hasFrequencyLeaf = c.hasLeaf;
    g_machine.frequencyLeafEax = c.leafEax;
    std::string mhz = "untouched";
    // An empty expected value marks a row that must fail, and the next check then wants the seed
    // back.
    EXPECT_EQ(utilGetProcessorClockSpeed(&mhz), !c.mhz.empty()) << c.what;
    EXPECT_EQ(mhz, c.mhz.empty() ? "untouched" : c.mhz) << c.what;
  }
  // The failing rows have no system call of their own to blame, so the line they log carries
  // ENOENT.
  EXPECT_NE(utilstest::logText().find(
                fatal(std::string("utilGetProcessorClockSpeed ... errno 2  strerror ") +
                      std::strerror(ENOENT))),
            std::string::npos);
}

// Puts the features into the global machine, runs the utility on a fresh document with an empty
// root, and returns the serialized text. The utility's own result goes out through "added", so a
// caller can compare both.
std::string featuresOf(const platform::ProcessorFeatures& features, bool* added) {
  g_machine.features = features;
  XMLParser doc;
  EXPECT_TRUE(doc.initWithXMLString("<result></result>"));
  *added = utilAddSysFeaturesToXML(&doc);
  std::string xml;
  doc.getXMLString(&xml);
  return xml;
}

TEST_F(SystemFactsTest, ProcessorFeatures) {
  using Arch = platform::ProcessorArchitecture;
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<result>\n";
  // Takes five values although six elements are written: ThreeDNOW is 0 in each expected block.
  auto six = [](const char* a, const char* b, const char* c, const char* d, const char* e) {
    return std::string("  <sys_features>\n") + "    <MMXSupported>" + a + "</MMXSupported>\n" +
           "    <PAESupported>" + b + "</PAESupported>\n" + "    <SSESupported>" + c +
           "</SSESupported>\n" + "    <SSE2Supported>" + d + "</SSE2Supported>\n" +
           "    <AltiVecSupported>" + e + "</AltiVecSupported>\n" +
           "    <ThreeDNOW>0</ThreeDNOW>\n  </sys_features>\n";
  };
  // The flags after the architecture run MMX, PAE, SSE, SSE2, AltiVec. The architecture decides
  // which of them count: Intel reports the first four and 0 for AltiVec even when that flag is
  // set, PowerPC does the reverse, and any other architecture gets an empty element while the call
  // still succeeds.
  struct Case {
    const char* what;
    platform::ProcessorFeatures features;
    std::string children;
  } cases[] = {
      {"Intel without PAE", {Arch::kIntel, true, false, true, true, true},
       six("1", "0", "1", "1", "0")},
      {"Intel with all", {Arch::kIntel, true, true, true, true, false}, six("1", "1", "1", "1", "0")},
      {"PowerPC with AltiVec", {Arch::kPowerPC, true, true, true, true, true},
       six("0", "0", "0", "0", "1")},
      {"PowerPC without", {Arch::kPowerPC, false, false, false, false, false},
       six("0", "0", "0", "0", "0")},
      {"another architecture", {Arch::kOther, true, true, true, true, true},
       "  <sys_features/>\n"},
  };
  for (const Case& c : cases) {
    bool added = false;
    EXPECT_EQ(featuresOf(c.features, &added), head + c.children + "</result>\n") << c.what;
    EXPECT_TRUE(added) << c.what;
  }
  g_machine.hasFeatures = false;
  bool added = true;
  // Cutting 9 characters removes "<result>" and its line break from the head. A failing probe adds
  // nothing, so the root stays empty and is written as "<result/>".
  EXPECT_EQ(featuresOf({}, &added), head.substr(0, head.size() - 9) + "<result/>\n");
  EXPECT_FALSE(added);

  // A document without a root gets nothing.
  g_machine.hasFeatures = true;
  // Never given any XML, so there is no root element to add to.
  XMLParser empty;
  EXPECT_FALSE(utilAddSysFeaturesToXML(&empty));
  EXPECT_FALSE(utilAddDirTokensToXML(&empty));
  EXPECT_FALSE(utilAddSysFeaturesToXML(nullptr));
}

TEST_F(SystemFactsTest, ServerEditionMarker) {
  EXPECT_FALSE(utilIsServerOS());
  // The marker file is empty, so its presence alone decides the answer.
  naxtest::writeFile(naxtest::rootDir() + "/System/Library/CoreServices/ServerVersion.plist", "");
  EXPECT_TRUE(utilIsServerOS());
}

TEST_F(SystemFactsTest, DirTokens) {
  XMLParser doc;
  ASSERT_TRUE(doc.initWithXMLString("<result><first/></result>"));
  // Checked before the call so that the check after it proves that adding the tokens created the
  // folder.
  EXPECT_FALSE(naxtest::pathExists(naxtest::homeDir() + "/Library/Application Support"));
  ASSERT_TRUE(utilAddDirTokensToXML(&doc));
  std::string root = naxtest::rootDir(), home = naxtest::homeDir();
  // The new block is expected after the existing child, so the call appends and does not replace
  // what the root holds.
  std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<result>\n  <first/>\n" +
                         utilstest::dirTokensFragment() + "</result>\n";
  std::string xml;
  ASSERT_TRUE(doc.getXMLString(&xml));
  EXPECT_EQ(xml, expected);
  EXPECT_TRUE(naxtest::pathExists(home + "/Library/Application Support"));
  EXPECT_FALSE(naxtest::pathExists(root + "/Library/Application Support/Orvex"));
}

TEST_F(SystemFactsTest, DirTokenWhoseFolderCannotBeMade) {
  // Files where the user's folders should be: both user tokens stay empty.
  naxtest::writeFile(naxtest::homeDir() + "/Library/Preferences", "a file");
  naxtest::writeFile(naxtest::homeDir() + "/Library/Application Support", "a file");
  XMLParser doc;
  ASSERT_TRUE(doc.initWithXMLString("<result></result>"));
  // Folders that cannot be made do not fail the call; their tokens are added with empty values,
  // and the Library token keeps its path.
  ASSERT_TRUE(utilAddDirTokensToXML(&doc));
  // The seed differs from "", so an empty value must have come from the document.
  std::string value = "none";
  ASSERT_TRUE(doc.stringValueForXQuery("//mac/UserPreferences", &value));
  EXPECT_EQ(value, "");
  ASSERT_TRUE(doc.stringValueForXQuery("//mac/UserCommon", &value));
  EXPECT_EQ(value, "");
  ASSERT_TRUE(doc.stringValueForXQuery("//mac/Library", &value));
  EXPECT_EQ(value, naxtest::rootDir() + "/Library");
}

// A plain TEST without the fixture, so no probe is replaced and the answers can be checked for
// success and rough sense, not for exact values.
TEST(SystemFactsMachineTest, ThisMachineAnswers) {
  // The machine's own probes, whatever hardware runs the test.
  std::string major, minor, patch, mhz, mib;
  EXPECT_TRUE(utilGetOSVersion(&major, &minor, &patch));
  EXPECT_TRUE(utilGetProcessorClockSpeed(&mhz));
  EXPECT_TRUE(utilGetRAM(&mib));
  EXPECT_GT(std::stoull(mib), 0u);
  bool is64 = false;
#if defined(__x86_64__) || defined(__aarch64__)
  // Asked on targets known to be 64-bit; elsewhere the right answer depends on the hardware.
  EXPECT_TRUE(utilIs64Bit(&is64));
  EXPECT_TRUE(is64);
#endif
}

}  // namespace
