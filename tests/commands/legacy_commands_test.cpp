// The legacy-media commands (nax_getLegacyPayloads, nax_getLegacyPayloadData,
// nax_getLegacyPayloadStatus, nax_getLegacyProxy) on the sample media and
// machine and on legacy trees made for one case each, through processMessage.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_fixture.h"
#include "platform/file_contents.h"
#include "support/timing.h"
#include "utils/log_lines.h"
#include "utils/special_folder_paths.h"

namespace commandtest {
namespace {

namespace fs = std::filesystem;

// Writes media trees and machine databases to disk, sends command strings to a started applet and
// compares the whole reply text. Most tests prepare the files, open a session, send the commands
// and, where the reply alone does not tell the cause, look in the log as their last step. The list
// and file commands depend on the session: media folders in an Install session, the installed
// session folder in an UnInstall one, nothing without a media path. The status command depends on
// the Vosk database instead, so its tests change that database and leave the folders alone.
const std::string kProduct = naxsample::kSampleProductID;
const std::string kLegacyProduct = naxsample::kLegacyProductID;
const std::string kCoreID = "{KT9-CORE-1.0}";

// The id goes in as it stands, with no XML escaping. Quotes, slashes and dots arrive unchanged,
// but an id holding an ampersand or an opening angle bracket would change the markup itself.
std::string idArgs(const std::string& id) { return naxargs("<payloadid>" + id + "</payloadid>"); }

// The names are written in the order given, so comparing with this text checks the order and any
// duplicates too. An empty list is one self-closed payloads element, not an opening and a closing
// tag with nothing between them.
std::string legacyPayloads(const std::vector<std::string>& names) {
  if (names.empty()) return resultDocument("  <payloads/>\n");
  std::string elements;
  for (const std::string& name : names) {
    elements += "    <payload>\n      <payloadID>" + name + "</payloadID>\n    </payload>\n";
  }
  return resultDocument("  <payloads>\n" + elements + "  </payloads>\n");
}

// Having nothing to list is a normal answer. The proxy and data commands, in contrast, reply with
// an error when they find no file.
const std::string kEmptyPayloads = legacyPayloads({});

// What the XML loader logs for a file it could not read: a sign that a path
// was tried at all.
constexpr const char* kReadFailureLine = "Could not read data from path";

std::string coreDescription(const std::string& size) {
  return std::string(kDeclaration) + "<PayloadInfo id=\"{KT9-CORE-1.0}\">\n" +
         "  <Name>Studio Core</Name>\n  <Version>1.0.3</Version>\n  <InstallSize>" + size +
         "</InstallSize>\n</PayloadInfo>\n";
}

// Names core and help only, though the sample media also lists a filters folder: the reply follows
// the manifest file and is not built from the folders. The UnInstall test expects the same text
// while its folder list is core and filters.
const std::string kLegacyManifestReply =
    std::string(kDeclaration) +
    "<setupManifest version=\"1.0\">\n"
    "  <product id=\"{STUDIO-SUITE-1.0}\" name=\"Studio Suite\" version=\"1.0\"/>\n"
    "  <payloads>\n"
    "    <payload id=\"{KT9-CORE-1.0}\"/>\n"
    "    <payload id=\"{KT9-HELP-1.0}\"/>\n"
    "  </payloads>\n"
    "</setupManifest>\n";

class LegacyTest : public CommandTest {
 protected:
  // This helper and the next use EXPECT because ASSERT cannot be used in a function that returns a
  // value. After a failure they still return, with whatever the path then holds.
  std::string installers() {
    std::string path;
    EXPECT_TRUE(naxsample::machineInstallersPath(&path));
    return path;
  }
  std::string orvex() {
    std::string path;
    EXPECT_TRUE(utilGetOrvexCommonPath(&path));
    return path;
  }
  // A failed ASSERT here leaves only this helper. The test is marked as failed, but its body
  // carries on after the call.
  void writeTree(const std::string& root, const std::vector<naxsample::TreeEntry>& entries) {
    std::string error;
    ASSERT_TRUE(naxsample::writeTree(root, entries, &error)) << error;
  }
  // An UnInstall session of the legacy product whose LegacySessionID is
  // value (no row for an absent value), on the sample media.
  void startUnInstall(const std::optional<std::string>& value, bool traceLines = false) {
    writeMedia(naxsample::sampleMedia());
    naxsample::MachineContent machine = naxsample::sampleMachine();
    // pop_back drops the last row whatever it is, so the sample has to keep its LegacySessionID
    // row at the end. With another row after it, that one would go and the old session value would
    // stay.
    machine.payloadData.pop_back();  // the sample's LegacySessionID row
    // An absent value and an empty one differ here: nullopt adds no row, while an empty string
    // would add a row with an empty value.
    if (value) machine.payloadData.push_back({kLegacyProduct, "0", "LegacySessionID", *value});
    writeMachine(machine);
    initialize(traceLines);
    // The reply is compared so that a session that did not open shows up here and not as a
    // puzzling answer to a later command.
    ASSERT_EQ(start("<mode>UnInstall</mode><media_path>" + mediaFolder() +
                    "</media_path><media_signature>" + kLegacyProduct + "</media_signature>"),
              resultOne("media_signature", kLegacyProduct));
  }
};

// ---- The sample media in an Install session. ----

class LegacySampleTest : public LegacyTest, public ::testing::WithParamInterface<CommandCase> {};

// The rows also pin how arguments are treated. The list command gets text that is not XML and
// still answers, so it does not depend on its argument. Without usable XML the data command
// replies kInvalid but the status command an internal error. An empty id is an error for data,
// logged like a missing one, yet an ordinary "0" for status. An element spelled PayloadID does not
// count as payloadid, since XML names are case-sensitive.
TEST_P(LegacySampleTest, Answers) {
  startOn(naxsample::sampleMedia(), true);
  expectCase(GetParam());
}

// The expected list shows the two folders sorted apart: core and help come first, then filters,
// although F sorts before H. Ids that are dots or contain a slash get the same reply as an unknown
// id, even where the folder part leads back to an existing folder. In the quoted id the quotes
// count as part of the text, so it matches no payload and gives "0"; the plain core id gives "1".
INSTANTIATE_TEST_SUITE_P(
    Legacy, LegacySampleTest,
    ::testing::Values(
        CommandCase{"payloads", "nax_getLegacyPayloads", "not xml",
                    legacyPayloads({"{KT9-CORE-1.0}", "{KT9-HELP-1.0}", "{KT9-FILTERS-1.0}"}),
                    "TRACE", "nax_getLegacyPayloads ..."},
        CommandCase{"proxy", "nax_getLegacyProxy", "-", kLegacyManifestReply, "TRACE",
                    "nax_getLegacyProxy"},
        CommandCase{"data", "nax_getLegacyPayloadData", idArgs(kCoreID),
                    coreDescription("1048576"), "", ""},
        CommandCase{"data_first_of_two", "nax_getLegacyPayloadData",
                    naxargs("<payloadid>{KT9-CORE-1.0}</payloadid><payloadid>x</payloadid>"),
                    coreDescription("1048576"), "", ""},
        CommandCase{"data_folder_without_description", "nax_getLegacyPayloadData",
                    idArgs("{KT9-FILTERS-1.0}"), kInvalid, "", ""},
        CommandCase{"data_unknown", "nax_getLegacyPayloadData", idArgs("{NONE}"), kInvalid, "",
                    ""},
        CommandCase{"data_empty_id", "nax_getLegacyPayloadData", idArgs(""), kInvalid, "FATAL",
                    "payload does not exist in args..."},
        CommandCase{"data_no_id", "nax_getLegacyPayloadData", naxargs(""), kInvalid, "FATAL",
                    "payload does not exist in args..."},
        CommandCase{"data_no_xmldata", "nax_getLegacyPayloadData", "-", kInvalid, "FATAL",
                    "could not create the xml from the arguments xml data"},
        CommandCase{"data_not_xml", "nax_getLegacyPayloadData", "{KT9-CORE-1.0}", kInvalid,
                    "FATAL", "could not create the xml from the arguments xml data"},
        CommandCase{"data_dot_dot", "nax_getLegacyPayloadData", idArgs(".."), kInvalid, "", ""},
        CommandCase{"data_dot", "nax_getLegacyPayloadData", idArgs("."), kInvalid, "", ""},
        CommandCase{"data_slash", "nax_getLegacyPayloadData", idArgs("a/b"), kInvalid, "", ""},
        CommandCase{"data_up_and_back", "nax_getLegacyPayloadData",
                    idArgs("../payloads/{KT9-CORE-1.0}"), kInvalid, "", ""},
        CommandCase{"status_in_collection", "nax_getLegacyPayloadStatus", idArgs(kCoreID),
                    resultOne("payload_status", "1"), "", ""},
        CommandCase{"status_not_in_collection", "nax_getLegacyPayloadStatus",
                    idArgs("{KT9-FILTERS-1.0}"), resultOne("payload_status", "0"), "", ""},
        CommandCase{"status_empty_id", "nax_getLegacyPayloadStatus", idArgs(""),
                    resultOne("payload_status", "0"), "", ""},
        CommandCase{"status_quoted_id", "nax_getLegacyPayloadStatus",
                    idArgs("{KT9-CORE-1.0}' OR '1'='1"), resultOne("payload_status", "0"), "", ""},
        CommandCase{"status_no_id", "nax_getLegacyPayloadStatus",
                    naxargs("<PayloadID>{KT9-CORE-1.0}</PayloadID>"), kInvalid, "FATAL",
                    "payload does not exist in args..."},
        CommandCase{"status_no_xmldata", "nax_getLegacyPayloadStatus", "-",
                    "<error>Internal Error Occured.</error>", "FATAL",
                    "could not create the xml from the arguments xml data"}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.label; });

// ---- Layouts made for one case each. ----

TEST_F(LegacyTest, FoldersAreListedSortedPayloadsFirstFilesLeftOutDuplicatesKept) {
  naxsample::MediaContent media = naxsample::sampleMedia();
  // Entries with empty braces become folders, those with a string become files. The set covers
  // mixed case, a name beyond ASCII, a hidden folder, a plain file in both places and the name "a"
  // in both.
  media.legacyTree = {
      {"KT9/payloads/b", {}},     {"KT9/payloads/A", {}},         {"KT9/payloads/a", {}},
      {"KT9/payloads/\xc3\xa9", {}}, {"KT9/payloads/readme.txt", std::string("x")},
      {"KT9/payloads/.hidden", {}}, {"KT9/extentions/c", {}},     {"KT9/extentions/a", {}},
      {"KT9/extentions/plain", std::string("file")},
  };
  startOn(media);
  // A link to a folder counts as a folder.
  fs::create_directory_symlink(mediaFolder() + "/KT9/payloads/A",
                               mediaFolder() + "/KT9/extentions/Z");
  // Order is by byte value within a folder: "." is 0x2e, "A" 0x41, "a" 0x61, "b" 0x62, and the
  // last name starts with 0xc3. The second folder starts over with Z, a, c, so "a" appears twice
  // and nothing is merged.
  EXPECT_EQ(send("nax_getLegacyPayloads"),
            legacyPayloads({".hidden", "A", "a", "b", "\xc3\xa9", "Z", "a", "c"}));
}

// With no tree at all the three commands fail in different ways: an empty list, the generic error
// for a manifest that does not load, and kInvalid for an id without a description.
TEST_F(LegacyTest, NeitherFolderIsAnEmptyList) {
  naxsample::MediaContent media = naxsample::sampleMedia();
  media.legacyTree.clear();
  startOn(media);
  EXPECT_EQ(send("nax_getLegacyPayloads"), kEmptyPayloads);
  EXPECT_EQ(send("nax_getLegacyProxy"), kGeneric);
  EXPECT_EQ(send("nax_getLegacyPayloadData", idArgs(kCoreID)), kInvalid);
  EXPECT_TRUE(hasLine(finishAndReadLog(), "FATAL", "Could not load setup manifest"));
}

TEST_F(LegacyTest, AFolderNameThatIsNotUtf8FailsTheWholeList) {
  naxsample::MediaContent media = naxsample::sampleMedia();
  // A lone 0xe9 opens a three-byte UTF-8 sequence that never continues, so the name cannot go into
  // the XML reply. One such name costs the whole list, including the valid names from the sample.
  // The é in the sorting test is the proper pair 0xc3 0xa9 and passes.
  media.legacyTree.push_back({"KT9/extentions/caf\xe9", {}});
  startOn(media);
  EXPECT_EQ(send("nax_getLegacyPayloads"), kGeneric);
  EXPECT_TRUE(hasLine(finishAndReadLog(), "FATAL", "Error in generating xml"));
}

TEST_F(LegacyTest, DescriptionsArePickedPayloadsFirstAndLoseOnlyTheFirstLicenceAndStreams) {
  // Builds the description on one line without white space. The line breaks and indents in the
  // expected replies therefore come from the command, which writes the parsed document out again
  // and does not copy the file.
  auto proxy = [](const std::string& body) {
    return std::string("<PayloadInfo>") + body + "</PayloadInfo>";
  };
  naxsample::MediaContent media = naxsample::sampleMedia();
  media.legacyTree = {
      {"KT9/payloads/both/both.proxy.xml", proxy("<from>payloads</from>")},
      {"KT9/extentions/both/both.proxy.xml", proxy("<from>extentions</from>")},
      {"KT9/extentions/ext/ext.proxy.xml", proxy("<from>extentions</from><Streams/>")},
      {"KT9/payloads/two/two.proxy.xml",
       proxy("<EULAFiles>1</EULAFiles><Streams>1</Streams><EULAFiles>2</EULAFiles>"
             "<Streams>2</Streams><x><EULAFiles>nested</EULAFiles></x>")},
      {"KT9/payloads/none/none.proxy.xml", proxy("<Name>n</Name>")},
      {"KT9/payloads/other/other.proxy.xml",
       "<Other><EULAFiles/><PayloadInfo><Streams/></PayloadInfo></Other>"},
      // A description in the wrong place or under another name is none.
      {"KT9/payloads/misnamed/proxy.xml", proxy("")},
      {"KT9/payloads/flat.proxy.xml", proxy("")},
  };
  startOn(media);
  const std::string d = kDeclaration;
  EXPECT_EQ(send("nax_getLegacyPayloadData", idArgs("both")),
            d + "<PayloadInfo>\n  <from>payloads</from>\n</PayloadInfo>\n");
  EXPECT_EQ(send("nax_getLegacyPayloadData", idArgs("ext")),
            d + "<PayloadInfo>\n  <from>extentions</from>\n</PayloadInfo>\n");
  // The file holds EULAFiles 1, Streams 1, EULAFiles 2, Streams 2 and a nested EULAFiles. Only the
  // two marked 1 go: one of each name is removed, and the search does not reach into x.
  EXPECT_EQ(send("nax_getLegacyPayloadData", idArgs("two")),
            d + "<PayloadInfo>\n  <EULAFiles>2</EULAFiles>\n  <Streams>2</Streams>\n  <x>\n"
                "    <EULAFiles>nested</EULAFiles>\n  </x>\n</PayloadInfo>\n");
  EXPECT_EQ(send("nax_getLegacyPayloadData", idArgs("none")),
            d + "<PayloadInfo>\n  <Name>n</Name>\n</PayloadInfo>\n");
  // The removal works on the PayloadInfo element, not on the root. Streams inside PayloadInfo
  // goes, while the EULAFiles directly below Other stays.
  EXPECT_EQ(send("nax_getLegacyPayloadData", idArgs("other")),
            d + "<Other>\n  <EULAFiles/>\n  <PayloadInfo/>\n</Other>\n");
  // Both files are well-formed, so only their place is at fault. The id "misnamed" needs
  // misnamed/misnamed.proxy.xml, and "flat" needs a folder of that name around its file.
  EXPECT_EQ(send("nax_getLegacyPayloadData", idArgs("misnamed")), kInvalid);
  EXPECT_EQ(send("nax_getLegacyPayloadData", idArgs("flat")), kInvalid);
}

// One text, written both as the manifest and as the description of payload P.
struct BadFileCase {
  const char* label;
  std::string text;
};

class LegacyBadFileTest : public LegacyTest, public ::testing::WithParamInterface<BadFileCase> {};

// The difference that matters for the data command: a description that exists but does not load
// gives kGeneric, while one that is not there gives kInvalid.
TEST_P(LegacyBadFileTest, IsAFileThatDoesNotLoad) {
  naxsample::MediaContent media = naxsample::sampleMedia();
  media.legacyTree = {{"KT9/payloads/setup.xml", GetParam().text},
                      {"KT9/payloads/P/P.proxy.xml", GetParam().text}};
  startOn(media);
  EXPECT_EQ(send("nax_getLegacyProxy"), kGeneric);
  EXPECT_EQ(send("nax_getLegacyPayloadData", idArgs("P")), kGeneric);
  std::string log = finishAndReadLog();
  EXPECT_TRUE(hasLine(log, "FATAL", "Could not load setup manifest")) << log;
  // Only the prefix is matched; the words the parser adds after it may differ from case to case.
  EXPECT_NE(log.find("[FATAL] XMLParser - "), std::string::npos) << log;
}

// The first two texts are not well-formed: an element left open, and an empty file. The internal
// entity case is well-formed XML and fails all the same. The last case uses no entity in its body,
// so a document type that points outside is enough to fail; its host is in the reserved invalid
// domain, which never resolves.
INSTANTIATE_TEST_SUITE_P(
    Legacy, LegacyBadFileTest,
    ::testing::Values(
        BadFileCase{"not_xml", "<PayloadInfo><open></PayloadInfo>"},
        BadFileCase{"empty", ""},
        BadFileCase{"internal_entity",
                    "<!DOCTYPE PayloadInfo [<!ENTITY e \"boom\">]><PayloadInfo>&e;</PayloadInfo>"},
        BadFileCase{"external_entity",
                    "<!DOCTYPE PayloadInfo [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
                    "<PayloadInfo>&e;</PayloadInfo>"},
        BadFileCase{"external_dtd",
                    "<!DOCTYPE PayloadInfo SYSTEM \"http://example.invalid/p.dtd\">"
                    "<PayloadInfo/>"}),
    [](const ::testing::TestParamInfo<BadFileCase>& info) { return info.param.label; });

// A proxy file or manifest that is a FIFO, a device or too large is a file
// that cannot be read: the usual reply at once, whatever such a file would do
// to a reader that opened it.
enum class Trap { kFifo, kDevZeroLink, kOversized };

class LegacyTrapTest : public LegacyTest, public ::testing::WithParamInterface<Trap> {};

TEST_P(LegacyTrapTest, FailsAtOnceWithTheUsualReply) {
  naxsample::MediaContent media = naxsample::sampleMedia();
  // Only the folder P comes from the tree. The two files are put in place below, because a FIFO or
  // a link needs its own system call and its parent folder must exist first.
  media.legacyTree = {{"KT9/payloads/P", {}}};
  startOn(media);
  const std::vector<std::string> files = {mediaFolder() + "/KT9/payloads/setup.xml",
                                          mediaFolder() + "/KT9/payloads/P/P.proxy.xml"};
  for (const std::string& file : files) {
    switch (GetParam()) {
      case Trap::kFifo:
        // Opening a FIFO for reading normally blocks until a writer comes, and here none does. A
        // reader that opened it first and checked afterwards would hang.
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        break;
      case Trap::kDevZeroLink:
        // Reading /dev/zero never reaches an end, so a reader that reads until end of file would
        // not return. The link also makes the path look like an ordinary entry until it is
        // followed.
        ASSERT_EQ(::symlink("/dev/zero", file.c_str()), 0);
        break;
      case Trap::kOversized: {
        // Two halves make up the limit, less one byte if it is odd, and the 41 bytes of markup
        // around them push the file over it. The content is well-formed XML, which leaves size as
        // the only reason to fail.
        const std::string half(platform::kMaxReadableFileSize / 2, 'x');
        naxtest::writeFile(file, "<PayloadInfo><!--" + half + "--><!--" + half +
                                     "--></PayloadInfo>");
        break;
      }
    }
  }
  // Only a FIFO can leave a reader waiting in open, so the flag is false for the other two cases.
  FifoReleaser releaser(files, GetParam() == Trap::kFifo);
  // This local hides the fixture's start() for the rest of the body. The steady clock is used
  // because changes to the system time do not move it.
  auto start = std::chrono::steady_clock::now();
  std::string proxy = send("nax_getLegacyProxy");
  std::string data = send("nax_getLegacyPayloadData", idArgs("P"));
  // Taken before release(), so the figure covers the two commands and nothing else. The one-second
  // limit below is for both together.
  double took = naxtest::secondsSince(start);
  releaser.release();
  EXPECT_EQ(proxy, kGeneric);
  EXPECT_EQ(data, kGeneric);
  EXPECT_LT(took, 1.0);
  EXPECT_TRUE(hasLine(finishAndReadLog(), "FATAL", "Could not load setup manifest"));
}

// There is no name function, so the cases run under the numbers 0 to 2 in this order: FIFO, device
// link, oversized file. Reordering them renames the tests.
INSTANTIATE_TEST_SUITE_P(Legacy, LegacyTrapTest,
                         ::testing::Values(Trap::kFifo, Trap::kDevZeroLink, Trap::kOversized));

// ---- UnInstall: the installed legacy session. ----

TEST_F(LegacyTest, UnInstallReadsTheLegacySessionFolder) {
  // The media path is set as well, so the replies have to show which place was read. The media
  // would list three payloads; the session folder has core and filters. The status changes too:
  // filters is "2" here and "0" in the Install session.
  startUnInstall(std::string(naxsample::kLegacySessionID));
  EXPECT_EQ(send("nax_getLegacyPayloads"), legacyPayloads({kCoreID, "{KT9-FILTERS-1.0}"}));
  EXPECT_EQ(send("nax_getLegacyProxy"), kLegacyManifestReply);
  EXPECT_EQ(send("nax_getLegacyPayloadData", idArgs(kCoreID)), coreDescription("1048576"));
  // Not in the session folder, although the media has it.
  EXPECT_EQ(send("nax_getLegacyPayloadData", idArgs("{KT9-HELP-1.0}")), kInvalid);
  // The legacy product's collection.
  EXPECT_EQ(send("nax_getLegacyPayloadStatus", idArgs("{KT9-FILTERS-1.0}")),
            resultOne("payload_status", "2"));
}

TEST_F(LegacyTest, UnInstallWithoutALegacySession) {
  // An empty session value adds nothing to the path, which leaves Installers followed directly by
  // payloads or extentions. These files stand exactly there. Q exists only in extentions, so
  // finding it shows that the second folder is tried.
  writeTree(installers(),
            {{"payloads/setup.xml", std::string("<below-installers/>")},
             {"payloads/P/P.proxy.xml", std::string("<PayloadInfo><x/></PayloadInfo>")},
             {"extentions/Q/Q.proxy.xml", std::string("<PayloadInfo><q/></PayloadInfo>")}});
  startUnInstall(std::nullopt, true);
  // A missing row ends up as an empty string, not as an error when the session starts.
  EXPECT_EQ(applet()->pdbLegacyUnInstallSessionValue, "");
  // No disk is read for the list; the other two look directly below Installers.
  EXPECT_EQ(send("nax_getLegacyPayloads"), kEmptyPayloads);
  EXPECT_EQ(send("nax_getLegacyProxy"), std::string(kDeclaration) + "<below-installers/>\n");
  EXPECT_EQ(send("nax_getLegacyPayloadData", idArgs("Q")),
            std::string(kDeclaration) + "<PayloadInfo>\n  <q/>\n</PayloadInfo>\n");
  // The manifest was served just before and fails once its folder is gone, so it is read from disk
  // on each call and not kept.
  fs::remove_all(installers() + "/payloads");
  EXPECT_EQ(send("nax_getLegacyProxy"), kGeneric);
  EXPECT_EQ(send("nax_getLegacyPayloadData", idArgs("P")), kInvalid);
  EXPECT_TRUE(hasLine(finishAndReadLog(), "TRACE",
                      "In  uninstall scenario and no legacy session ... means no legacy payloads "
                      "are installed."));
}

// The parameter is the LegacySessionID value stored for the legacy product.
class HostileSessionTest : public LegacyTest, public ::testing::WithParamInterface<std::string> {};

// Some values lead to files that do exist: ".." from Installers reaches the payloads folder of
// Orvex, and "x/" or "../Installers/x" reach Installers/x. An error reply there means the value
// was refused, not that a file was missing. For values such as "." no file is laid out, and the
// log check at the end has to show it.
TEST_P(HostileSessionTest, ReadsNothing) {
  // What the value would reach: Orvex itself, its parents, the root.
  writeTree(orvex(), {{"payloads/setup.xml", std::string("<orvex/>")},
                      {"payloads/P/P.proxy.xml", std::string("<PayloadInfo/>")},
                      {"Installers/x/payloads/setup.xml", std::string("<x/>")},
                      {"Installers/x/payloads/P/P.proxy.xml", std::string("<PayloadInfo/>")}});
  startUnInstall(GetParam());
  // The session starts and keeps the value unchanged; it is turned down only when a command would
  // build a path from it. This differs from an empty value, with which the proxy and data commands
  // do read below Installers.
  EXPECT_EQ(applet()->pdbLegacyUnInstallSessionValue, GetParam());
  EXPECT_EQ(send("nax_getLegacyPayloads"), kEmptyPayloads);
  EXPECT_EQ(send("nax_getLegacyProxy"), kGeneric);
  EXPECT_EQ(send("nax_getLegacyPayloadData", idArgs("P")), kInvalid);
  std::string log = finishAndReadLog();
  EXPECT_TRUE(hasLine(log, "FATAL", "Could not load setup manifest")) << log;
  // The loader never saw a path.
  EXPECT_EQ(log.find(kReadFailureLine), std::string::npos) << log;
}

// These cases are numbered by position as well, so a new value is best added at the end to keep
// the existing test names.
INSTANTIATE_TEST_SUITE_P(Legacy, HostileSessionTest,
                         ::testing::Values("..", ".", "../..", "x/..", "../Installers/x",
                                           "/etc", "x/"));

// ---- No media path: nothing is read below "/". ----

TEST_F(LegacyTest, WithoutAMediaPathNothingIsRead) {
  writeSample();
  // No session has been started for the first three commands. Trace lines are on, which gives the
  // two absence checks on the log more to search.
  initialize(true);
  EXPECT_EQ(send("nax_getLegacyPayloads"), kEmptyPayloads);
  EXPECT_EQ(send("nax_getLegacyProxy"), kGeneric);
  EXPECT_EQ(send("nax_getLegacyPayloadData", idArgs(kCoreID)), kInvalid);
  // A session on the installed copy of the media database has no media path
  // either.
  std::string error;
  // Puts a copy of the media under the Orvex folder, so that ReInstall can open a session although
  // its arguments name no media path.
  ASSERT_TRUE(naxsample::writeMedia(orvex() + "/vosk", naxsample::sampleMedia(), &error)) << error;
  ASSERT_EQ(start("<mode>ReInstall</mode><media_signature>" + kProduct + "</media_signature>"),
            resultOne("media_signature", kProduct));
  EXPECT_EQ(applet()->mediaPath, "");
  EXPECT_EQ(send("nax_getLegacyPayloads"), kEmptyPayloads);
  EXPECT_EQ(send("nax_getLegacyProxy"), kGeneric);
  EXPECT_EQ(send("nax_getLegacyPayloadData", idArgs(kCoreID)), kInvalid);
  std::string log = finishAndReadLog();
  // An empty media path joined with the legacy folder would give a path that starts at the root
  // with /KT9. Neither such a path nor a failed read may show up, so the errors above came without
  // any attempt.
  EXPECT_EQ(log.find("/KT9"), std::string::npos) << log;
  EXPECT_EQ(log.find(kReadFailureLine), std::string::npos) << log;
}

// ---- The Vosk session. ----

TEST_F(LegacyTest, AMissingVoskDatabaseIsRetriedOnEveryCall) {
  naxsample::MachineContent machine = naxsample::sampleMachine();
  // Kept before the clear, because the same rows are written later to make the missing database
  // appear.
  const auto voskPayloads = machine.voskPayloads;
  machine.voskPayloads.clear();
  writeMedia(naxsample::sampleMedia());
  writeMachine(machine);
  initialize();
  // The session opens without the Vosk database; its absence is noticed only when a status is
  // asked for.
  ASSERT_EQ(startInstall(), resultOne("media_signature", kProduct));
  const std::string internal = "<error>Internal Error Occured.</error>";
  EXPECT_EQ(send("nax_getLegacyPayloadStatus", idArgs(kCoreID)), internal);
  // Sent twice to show that a failure is not remembered. The log count at the end expects one line
  // for each of these two calls and none from the later ones that succeed.
  EXPECT_EQ(send("nax_getLegacyPayloadStatus", idArgs(kCoreID)), internal);
  EXPECT_EQ(applet()->voskSession, nullptr);
  std::string vosk;
  ASSERT_TRUE(naxsample::machineVoskDatabasePath(&vosk));
  EXPECT_FALSE(naxtest::pathExists(vosk));  // nothing was created
  std::string error;
  ASSERT_TRUE(naxsample::writeVoskDatabase(vosk, voskPayloads, &error)) << error;
  // No new start comes between the failure and this success: once the file exists, the next call
  // opens it and keeps the session.
  EXPECT_EQ(send("nax_getLegacyPayloadStatus", idArgs(kCoreID)), resultOne("payload_status", "1"));
  EXPECT_NE(applet()->voskSession, nullptr);
  // endApplet closes it; the next call opens it again.
  EXPECT_EQ(send("endApplet"), kSuccess);
  EXPECT_EQ(applet()->voskSession, nullptr);
  EXPECT_EQ(send("nax_getLegacyPayloadStatus", idArgs(kCoreID)), resultOne("payload_status", "1"));
  std::string log = finishAndReadLog();
  EXPECT_EQ(utilstest::countOf(log, logLine("FATAL", "Error in voskOpenSessionNoCreate 8")), 2) << log;
}

TEST_F(LegacyTest, AFailingVoskQueryIsAnInternalError) {
  writeSample();
  std::string vosk;
  ASSERT_TRUE(naxsample::machineVoskDatabasePath(&vosk));
  sqlite3* db = nullptr;
  // sqlite3_open creates a missing file, so a wrong path would not fail here. The DROP that
  // follows would, as the table would not exist in a new database.
  ASSERT_EQ(sqlite3_open(vosk.c_str(), &db), SQLITE_OK);
  // Dropping one table leaves a valid database. Opening it still works and the query is what
  // fails, which is a different path from the missing file in the test above.
  ASSERT_EQ(sqlite3_exec(db, "DROP TABLE mell_collection_payload", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  initialize();
  ASSERT_EQ(startInstall(), resultOne("media_signature", kProduct));
  EXPECT_EQ(send("nax_getLegacyPayloadStatus", idArgs(kCoreID)),
            "<error>Internal Error Occured.</error>");
  // The reply is the same as for a database that cannot be opened; only the log line tells the two
  // apart.
  EXPECT_TRUE(hasLine(finishAndReadLog(), "FATAL", "Error in voskGetInstallState 12"));
}

}  // namespace
}  // namespace commandtest
