// The sample-media builder, run as a separate program: its options, its
// refusal to write the real machine's payload database by accident, and its
// notes about the files it replaces.
#include <gtest/gtest.h>

#include <string>

#include "sample_media/sample_media.h"
#include "support/child_process.h"
#include "support/test_env.h"

namespace {

// Goes into the shell command unquoted, so the build folder's path must hold no spaces or shell
// characters.
const std::string kBuilder = std::string(NAX_BINARY_DIR) + "/tools/make-sample-media";
// Starts with a slash so that it can be joined straight to a root folder. It contains a space, so
// a path built from it has to be quoted before it goes into a shell command.
const std::string kPdbBelowRoot = "/Library/Application Support/Orvex/vosk/pdb.db";

// env: assignments or -u options for env(1), run before the builder.
naxtest::ShellResult runBuilder(const std::string& env, const std::string& arguments,
                                const std::string& redirect = "2>&1") {
  // An empty env leaves plain env(1), which passes the sandbox's own NAXNATIVE_ROOT on to the
  // builder. The order inside redirect matters: "2>&1 >/dev/null" first points standard error at
  // the captured output and then drops standard output, so only the notes come back.
  return naxtest::runShell("env " + env + " " + kBuilder + " " + arguments + " " + redirect);
}

TEST(MakeSampleMedia, RefusesToWriteTheMachineWithoutARoot) {
  std::string media = naxtest::sandboxDir() + "/media";
  // The sandbox sets NAXNATIVE_ROOT for this process and its children, so it has to be removed for
  // this one run.
  naxtest::ShellResult run = runBuilder("-u NAXNATIVE_ROOT", naxtest::shellQuoted(media));
  EXPECT_EQ(run.exitCode, 2) << run.output;
  EXPECT_NE(run.output.find("NAXNATIVE_ROOT is not set"), std::string::npos) << run.output;
  // The media folder lies outside the machine's files, yet it must not appear either: the refusal
  // comes before anything is written.
  EXPECT_FALSE(naxtest::pathExists(media));
  // An empty value is no root either.
  EXPECT_EQ(runBuilder("NAXNATIVE_ROOT=", naxtest::shellQuoted(media)).exitCode, 2);
  EXPECT_FALSE(naxtest::pathExists(media));
}

TEST(MakeSampleMedia, WritesBelowTheRootItIsGiven) {
  std::string media = naxtest::sandboxDir() + "/media";
  // The space in the folder name checks that the root is taken as one argument and used unchanged
  // in the paths below it.
  std::string root = naxtest::sandboxDir() + "/other root";
  naxtest::ShellResult run =
      runBuilder("-u NAXNATIVE_ROOT", "--root " + naxtest::shellQuoted(root) + " " + naxtest::shellQuoted(media));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(naxtest::pathExists(media + "/Media_db.db"));
  EXPECT_TRUE(naxtest::pathExists(root + kPdbBelowRoot));
  EXPECT_NE(run.output.find("machine payload database: " + root + kPdbBelowRoot), std::string::npos)
      << run.output;
  // --root wins over the environment.
  EXPECT_FALSE(naxtest::pathExists(naxtest::rootDir() + kPdbBelowRoot));
}

TEST(MakeSampleMedia, WithoutTheMachineNeedsNoRoot) {
  std::string media = naxtest::sandboxDir() + "/media";
  naxtest::ShellResult run = runBuilder("-u NAXNATIVE_ROOT", "--no-machine " + naxtest::shellQuoted(media));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // Compares the whole output, with standard error merged in, so a line about the machine's
  // databases or a note about a replaced file would fail the test.
  EXPECT_EQ(run.output, "media: " + media + "/Media_db.db, " + media + "/setup.xml\n");
}

// Standard output stays what the demo shows; every file replaced is named on
// standard error.
TEST(MakeSampleMedia, NamesEveryFileItReplaces) {
  // The first run below must find nothing to replace, so this test needs a sandbox in which no
  // other test has already built the same media folder.
  std::string media = naxtest::sandboxDir() + "/media";
  std::string pdb = naxtest::rootDir() + kPdbBelowRoot;
  // Cuts the six characters of "pdb.db" off the path, which keeps the folder with its trailing
  // slash, and puts the neighbour's file name there.
  std::string vosk = pdb.substr(0, pdb.size() - std::string("pdb.db").size()) + "vosk.db";
  std::string qmr = naxtest::rootDir() + "/Library/Application Support/Orvex/Orvex QMR/qmr.db";
  std::string expectedOutput =
      "media: " + media + "/Media_db.db, " + media + "/setup.xml\nmachine payload database: " +
      pdb + " (vosk.db beside it)\ninstalled legacy session: " + naxtest::rootDir() +
      "/Library/Application Support/Orvex/Installers/" + naxsample::kLegacySessionID +
      "\nmachine QMR database: " + qmr + "\n";
  // A fresh run has nothing to say.
  naxtest::ShellResult first = runBuilder("", naxtest::shellQuoted(media), "2>&1 >/dev/null");
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_EQ(first.output, "");
  EXPECT_TRUE(naxtest::pathExists(pdb));

  // The files now exist, so both later runs replace them. This one keeps only standard output,
  // which must be the same text as for a fresh folder; the next one keeps only the notes.
  naxtest::ShellResult again = runBuilder("", naxtest::shellQuoted(media), "2>/dev/null");
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.output, expectedOutput);
  naxtest::ShellResult notes = runBuilder("", naxtest::shellQuoted(media), "2>&1 >/dev/null");
  EXPECT_EQ(notes.exitCode, 0);
  // The exact comparison also fixes the order of the notes: the media files first, then the
  // machine's databases. The legacy session, though named on standard output, gets no note.
  EXPECT_EQ(notes.output, "make-sample-media: replacing the existing " + media + "/Media_db.db\n" +
                              "make-sample-media: replacing the existing " + media + "/setup.xml\n" +
                              "make-sample-media: replacing the existing " + pdb + "\n" +
                              "make-sample-media: replacing the existing " + vosk + "\n" +
                              "make-sample-media: replacing the existing " + qmr + "\n");
}

struct UsageCase {
  const char* label;
  const char* arguments;
  const char* message;
};

class MakeSampleMediaUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(MakeSampleMediaUsage, IsRefusedWithStatusTwo) {
  // The arguments reach the shell as written, so "a b" becomes two folders and '' an empty value.
  // NAXNATIVE_ROOT stays set here, so status 2 cannot come from the check for a missing root.
  naxtest::ShellResult run = runBuilder("", GetParam().arguments);
  EXPECT_EQ(run.exitCode, 2) << run.output;
  EXPECT_NE(run.output.find(GetParam().message), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Try 'make-sample-media --help'"), std::string::npos) << run.output;
}

// In bad_count, -3 has to be read as the value of --payloads and rejected for its range, not taken
// for another option. The labels become parts of test names, so they may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Options, MakeSampleMediaUsage,
    ::testing::Values(
        UsageCase{"no_folder", "", "no media folder given"},
        UsageCase{"two_folders", "a b", "one media folder at most, given 2: a and b"},
        UsageCase{"missing_value", "--payloads", "option '--payloads' requires a value"},
        UsageCase{"bad_count", "--payloads -3 m", "--payloads takes a count from 0 to 1000000"},
        UsageCase{"empty_root", "--root '' m", "--root takes a folder"},
        UsageCase{"unknown_option", "--frobnicate m", "unknown option '--frobnicate'"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return info.param.label; });

TEST(MakeSampleMedia, HelpAndVersionGoToStandardOutput) {
  naxtest::ShellResult help = runBuilder("", "--help", "2>/dev/null");
  EXPECT_EQ(help.exitCode, 0);
  // rfind with start position 0 can match only at the beginning, so this asks whether the output
  // starts with the usage line.
  EXPECT_EQ(help.output.rfind("usage: make-sample-media [options] MEDIA_FOLDER\n", 0), 0u)
      << help.output;
  naxtest::ShellResult version = runBuilder("", "--version", "2>/dev/null");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.output, "make-sample-media " NAX_BUILD_VERSION "\n");
}

}  // namespace
