// nax_getPayloadsInfo against the sample media and machine and against media
// and machines made for one case each, through processMessage.
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "commands/command_fixture.h"

namespace commandtest {
namespace {

namespace fs = std::filesystem;

const std::string kProduct = naxsample::kSampleProductID;

// Icon paths end in a fresh UUID, so a raw reply can't be compared with fixed text. Each test
// sends the command, passes the reply through withIconsNamed, compares the result with text built
// by the helpers below, and then looks at the paths and the folder. finishAndReadLog comes last,
// because it sends an endApplet of its own and that removes the temporary folder along with the
// icons.
class PayloadsInfoTest : public CommandTest {
 protected:
  // The reply with every icon path (the temporary folder, "/", a UUID)
  // written as "@ICON@"; the paths in *paths, in reply order.
  std::string withIconsNamed(const std::string& reply, std::vector<std::string>* paths) {
    // The folder name goes into the pattern unescaped, so it must hold no character that is
    // special to a regular expression. The fixed 4 and the [89AB] after it accept version 4 UUIDs,
    // in capitals. A path in another form stays in the reply as it is and makes the comparison
    // fail.
    const std::regex icon(applet()->tempFolder +
                          "/[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    // The iterator walks the matches from left to right, which gives the reply order that index
    // checks such as paths[12] need. Paths are appended and the vector is not cleared, so a second
    // call needs a new vector.
    for (auto it = std::sregex_iterator(reply.begin(), reply.end(), icon);
         it != std::sregex_iterator(); ++it) {
      paths->push_back(it->str());
    }
    return std::regex_replace(reply, icon, "@ICON@");
  }
  // Counts the direct entries of the folder, whatever their kind. The constructor of
  // directory_iterator throws when the folder is missing, so this must run while the applet still
  // has its folder on disk.
  std::size_t filesInTempFolder() {
    std::size_t count = 0;
    for (auto it = fs::directory_iterator(applet()->tempFolder); it != fs::directory_iterator();
         ++it) {
      ++count;
    }
    return count;
  }
};

// The reply is compared as text, so the order of the elements and the six blanks of indent are
// part of what is checked. The indent is the depth below payloads at two blanks and payload at
// four.
std::string record(const std::string& id, const std::string& name, const std::string& family,
                   const std::string& version, const std::string& type) {
  const std::string in = "      ";
  return xmlLeaf(in, "payloadID", id) + xmlLeaf(in, "payload_name", name) +
         xmlLeaf(in, "payload_family", family) + xmlLeaf(in, "payload_version", version) +
         xmlLeaf(in, "payload_type", type);
}

// The order is large, 16, 24, and the icons array in TheSampleInOneReply follows it. If one
// changes, the other must change too.
const std::string kThreeIcons =
    "      <ProductIcon>@ICON@</ProductIcon>\n"
    "      <ProductIcon16>@ICON@</ProductIcon16>\n"
    "      <ProductIcon24>@ICON@</ProductIcon24>\n";

// The arguments come in the order in which the elements are written, with the type second, whereas
// a MediaDependency row has the type last. The row {"{A}", "{UP}", "F", "Up", "2", "Upgrade"} is
// therefore expected as dependency("{UP}", "Upgrade", "F", "Up", "2").
std::string dependency(const std::string& id, const std::string& type, const std::string& family,
                       const std::string& name, const std::string& version) {
  const std::string in = "            ";
  return "          <payload>\n" + xmlLeaf(in, "payloadID", id) + xmlLeaf(in, "type", type) +
         xmlLeaf(in, "product_family", family) + xmlLeaf(in, "product_name", name) +
         xmlLeaf(in, "version", version) + "          </payload>\n";
}

// Empty rows still give the element, with a self-closed payloads inside. That is expected for a
// payload whose dependency rows are all of the upgrade or conflict type. A payload with no
// dependency rows has no dependencyInfo, so the expected text for it leaves this call out.
std::string dependencyInfo(const std::string& rows) {
  if (rows.empty()) return "      <dependencyInfo>\n        <payloads/>\n      </dependencyInfo>\n";
  return "      <dependencyInfo>\n        <payloads>\n" + rows +
         "        </payloads>\n      </dependencyInfo>\n";
}

std::string payload(const std::string& children) {
  return "    <payload>\n" + children + "    </payload>\n";
}

std::string payloads(const std::string& elements) {
  return resultDocument("  <payloads>\n" + elements + "  </payloads>\n");
}

// Objects at namespace scope are initialized from top to bottom within a file, so kThreeIcons must
// stay above this one. The text also fixes the order inside a payload: record, languages, status,
// icons, dependencyInfo, and then the related payload ids. Four payloads with three icons and one
// with a single icon make 4 * 3 + 1 = 13 placeholders.
const std::string kSampleReply = payloads(
    payload(record("{STUDIO-CORE-2.0}", "Studio Suite Core", "StudioSuite", "2.0.0.118",
                   "application") +
            "      <payload_status>0</payload_status>\n" + kThreeIcons +
            dependencyInfo(dependency("{SHARED-RUNTIME-3.2}", "requires", "SharedRuntime",
                                      "Shared Runtime", "3.2"))) +
    payload(record("{STUDIO-HELP-2.0}", "Studio Suite Help", "StudioSuite", "2.0.0.118",
                   "documentation") +
            "      <payload_status>0</payload_status>\n" + kThreeIcons +
            "      <upgradedPayloadID>{STUDIO-HELP-2.0.1}</upgradedPayloadID>\n") +
    payload(record("{STUDIO-FONTS-2.0}", "Studio Suite Fonts", "SharedFonts", "1.4.2", "fonts") +
            "      <payload_status>0</payload_status>\n" + kThreeIcons + dependencyInfo("") +
            "      <conflictsWith>{LEGACY-FONTS-1.0}</conflictsWith>\n") +
    payload(record("{STUDIO-LANG-DE-2.0}", "Studio Suite Deutsch", "StudioSuite", "2.0.0.118",
                   "langpack") +
            "      <payload_status>0</payload_status>\n" + kThreeIcons +
            dependencyInfo(dependency("{STUDIO-CORE-2.0}", "requires", "StudioSuite",
                                      "Studio Suite Core", "2.0"))) +
    payload(record("{SHARED-RUNTIME-3.2}", "Shared Runtime", "SharedRuntime", "3.2.0.7",
                   "runtime") +
            "      <install_language>en_US</install_language>\n"
            "      <install_language_list>en_US,de_DE</install_language_list>\n"
            "      <payload_status>1</payload_status>\n"
            "      <ProductIcon16>@ICON@</ProductIcon16>\n" +
            dependencyInfo("") + "      <upgradesTo>{SHARED-RUNTIME-3.1}</upgradesTo>\n"));

TEST_F(PayloadsInfoTest, TheSampleInOneReply) {
  startOn(naxsample::sampleMedia(), true);
  std::vector<std::string> paths;
  // The arguments here are not XML, and the second call below sends none. Both must give the same
  // reply, so the command may not depend on its arguments.
  EXPECT_EQ(withIconsNamed(send("nax_getPayloadsInfo", "not xml at all"), &paths), kSampleReply);
  // Four payloads with three icons and the runtime with its small one, each
  // in a new file of its own holding the decoded image.
  ASSERT_EQ(paths.size(), 13u);
  EXPECT_EQ(filesInTempFolder(), 13u);
  // These stand in the order of kThreeIcons, so path i belongs to icons[i % 3]. Path 4, for
  // instance, is the second payload's 16 pixel icon, since 4 % 3 is 1.
  const std::string icons[] = {decodedBase64(naxsample::kSampleIcon32),
                               decodedBase64(naxsample::kSampleIcon16),
                               decodedBase64(naxsample::kSampleIcon24)};
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(naxtest::readFile(paths[i]), icons[i % 3]) << i;
  // The runtime comes last in the reply and has just its ProductIcon16, so its one path is
  // compared with icons[1] and falls outside the i % 3 pattern of the loop.
  EXPECT_EQ(naxtest::readFile(paths[12]), icons[1]);

  // A second call writes a new set of files and keeps the first.
  std::vector<std::string> again;
  EXPECT_EQ(withIconsNamed(send("nax_getPayloadsInfo"), &again), kSampleReply);
  ASSERT_EQ(again.size(), 13u);
  // The contents of the two sets are equal, so the names have to differ for the first set to
  // survive the second call.
  EXPECT_NE(again[12], paths[12]);
  EXPECT_EQ(filesInTempFolder(), 26u);
  // Both counts of the folder must be done before this call, which ends the applet and removes the
  // folder.
  std::string log = finishAndReadLog();
  EXPECT_TRUE(hasLine(log, "TRACE",
                      "Checking Dependency for payload '{STUDIO-FONTS-2.0}' of 'conflict' type."))
      << log;
  // An icon that the media lacks is logged at DEBUG and its element is left out. The rest of the
  // payload is still answered.
  EXPECT_TRUE(hasLine(log, "DEBUG",
                      "Error In _nax_getMediaBranding for :{SHARED-RUNTIME-3.2}: Vosk error:8: or "
                      "NULL data"))
      << log;
  // This goes with the missing dependencyInfo in the expected text of {STUDIO-HELP-2.0}. Having no
  // dependency rows is an ordinary answer and not a failure.
  EXPECT_TRUE(hasLine(log, "DEBUG",
                      "No record found while getting mdbGetDependencyDataEx for payload "
                      "{STUDIO-HELP-2.0}"))
      << log;
  EXPECT_TRUE(hasLine(log, "DEBUG",
                      "Dependecy constraint for payload :{STUDIO-CORE-2.0}: withConstraint :1: "
                      "Records don't exist in the pdb"))
      << log;
  // Code 8, not found, is an ordinary answer for the install state, and the reply stays complete.
  // Compare the test with the dropped payloads table, where code 12 replaces the whole reply with
  // an error.
  EXPECT_TRUE(hasLine(log, "DEBUG", "kVoskErrNotFound in getting pdbGetInstallState 8")) << log;
}

// ---- The edge cases, one media and machine each. ----

struct InfoCase {
  // Used as the name of the parameterized test, so it must be unique in the suite and made of
  // letters, digits and underscores.
  const char* label;
  naxsample::MediaContent media;
  // Ignored unless withMachine is true. Otherwise no payload database is written, and the cases of
  // that kind that answer with payloads expect status 0.
  naxsample::MachineContent machine;
  bool withMachine;
  std::string reply;  // icon paths as "@ICON@"
  std::string level;
  // A line the log must hold at the level above. When it is empty the log is not checked and level
  // has no effect.
  std::string line;
};

// Derives from PayloadsInfoTest to share its two helpers. WithParamInterface adds just GetParam,
// as the test base class already comes from there.
class PayloadsInfoCaseTest : public PayloadsInfoTest,
                             public ::testing::WithParamInterface<InfoCase> {};

TEST_P(PayloadsInfoCaseTest, Answers) {
  const InfoCase& c = GetParam();
  // The databases must be complete before startInstall, because starting opens them.
  writeMedia(c.media);
  if (c.withMachine) writeMachine(c.machine);
  // Tests that look for TRACE or DEBUG lines pass true here, and so does this one, since several
  // cases name a line at those levels.
  initialize(true);
  // A failed start would make the reply below say nothing about the case, so the test stops here.
  ASSERT_EQ(startInstall(), resultOne("media_signature", kProduct));
  std::vector<std::string> paths;
  EXPECT_EQ(withIconsNamed(send("nax_getPayloadsInfo"), &paths), c.reply);
  // Every icon named in the reply is a file of its own; no other was written.
  EXPECT_EQ(filesInTempFolder(), paths.size());
  std::string log = finishAndReadLog();
  if (!c.line.empty()) {
    EXPECT_TRUE(hasLine(log, c.level, c.line)) << log;
  }
}

// Without an order the payloads are listed for the product as they come in the list. An explicit
// order may differ from it, repeat an id or name one that has no payload record. {"{A}", "{X}",
// "{B}"} with kA and kB gives three list rows, of which the second has no record.
naxsample::MediaContent mediaOf(std::vector<naxsample::MediaPayload> list,
                                std::vector<std::string> order = {}) {
  naxsample::MediaContent media;
  media.products = {kProduct};
  if (order.empty()) {
    // The ids must be copied before the list is moved into the media below. Afterwards the loop
    // would run over a moved-from vector and could leave the product without payloads.
    for (const auto& p : list) order.push_back(p.payloadID);
  }
  media.payloads = std::move(list);
  for (const std::string& id : order) media.suitePayloads.push_back({kProduct, id});
  return media;
}

// The payload records stay in the media and just the product's list goes, so the command must find
// payloads through the list and not by reading the records directly.
naxsample::MediaContent withoutList(naxsample::MediaContent media) {
  media.suitePayloads.clear();
  return media;
}

// Takes the media by value and returns it, so that a case can wrap mediaOf in one expression. The
// rows replace what was there and are not added to it. withDependencies works the same way.
naxsample::MediaContent withBranding(naxsample::MediaContent media,
                                     std::vector<naxsample::MediaBranding> rows) {
  media.branding = std::move(rows);
  return media;
}

naxsample::MediaContent withDependencies(naxsample::MediaContent media,
                                         std::vector<naxsample::MediaDependency> rows) {
  media.dependencies = std::move(rows);
  return media;
}

naxsample::MachineContent machineOf(std::vector<naxsample::InstalledPayload> list,
                                    std::vector<naxsample::InstalledDependency> dependencies = {},
                                    std::vector<naxsample::InstalledPayloadData> data = {}) {
  naxsample::MachineContent machine;
  machine.payloads = std::move(list);
  machine.dependencies = std::move(dependencies);
  machine.payloadData = std::move(data);
  return machine;
}

// kRecordA and kRecordB below repeat the values of kA and kB by hand, so each pair has to be
// changed together.
const naxsample::MediaPayload kA{"{A}", "Alpha", "F", "1", "t"};
const naxsample::MediaPayload kB{"{B}", "Beta", "F", "2", "t"};
const std::string kRecordA = record("{A}", "Alpha", "F", "1", "t");
const std::string kRecordB = record("{B}", "Beta", "F", "2", "t");
const std::string kStatus0 = "      <payload_status>0</payload_status>\n";
// A function in spite of its name. It fills in just the id and the install state, the two values
// that these cases vary.
const naxsample::InstalledPayload kInstalled(const std::string& id, int state) {
  return {id, {}, {}, {}, {}, state, {}};
}

const auto kIcon16 = std::string(naxsample::kSampleIcon16);

// In the_first_installed_target_at_state_2, {U1} is passed over at state 1, {U2} is taken at state
// 2, and {U3}, also at state 2, comes too late. The conflict target {C1} is at state 3 and gives
// no conflictsWith. The type is matched exactly: "upgrade" rows stay out of the list, while
// "Upgrade" and a null type are listed like other dependencies. A null language is left out, but
// an empty one gives an empty element. One missing record turns the whole reply into an error,
// even between two good ones.
INSTANTIATE_TEST_SUITE_P(
    PayloadsInfo, PayloadsInfoCaseTest,
    ::testing::Values(
        InfoCase{"two_payloads_in_list_order", mediaOf({kA, kB}, {"{B}", "{A}"}), {}, false,
                 payloads(payload(kRecordB + kStatus0) + payload(kRecordA + kStatus0)), "", ""},
        InfoCase{"a_payload_listed_twice",
                 withBranding(mediaOf({kA}, {"{A}", "{A}"}), {{"{A}", "ProductIcon16", kIcon16}}),
                 {}, false,
                 payloads(payload(kRecordA + kStatus0 +
                                  "      <ProductIcon16>@ICON@</ProductIcon16>\n") +
                          payload(kRecordA + kStatus0 +
                                  "      <ProductIcon16>@ICON@</ProductIcon16>\n")),
                 "", ""},
        InfoCase{"a_missing_record_spoils_all", mediaOf({kA, kB}, {"{A}", "{X}", "{B}"}), {},
                 false, kMdbError, "FATAL", "Error in getting Payload  for Payload-ID :{X}  8"},
        InfoCase{"no_payloads", withoutList(mediaOf({kA})), {}, false, kRecordNotFound, "FATAL",
                 "No Payloads found 8"},
        InfoCase{"without_payload_database",
                 withDependencies(mediaOf({kA}), {{"{A}", "{U}", "F", "U", "1", "upgrade"},
                                                  {"{A}", "{C}", "F", "C", "1", "conflict"}}),
                 {}, false, payloads(payload(kRecordA + kStatus0 + dependencyInfo(""))), "DEBUG",
                 "Dependecy constraint for payload :{A}: withConstraint :1: Error Occured in PDB"},
        InfoCase{"empty_and_markup_languages", mediaOf({kA}),
                 machineOf({kInstalled("{A}", 3)}, {},
                           {{"{A}", "0", "installLanguage", std::string("")},
                            {"{A}", "0", "installedLanguages", std::string("en & <de>")}}),
                 true,
                 payloads(payload(kRecordA + "      <install_language/>\n" +
                                  "      <install_language_list>en &amp; &lt;de&gt;"
                                  "</install_language_list>\n" +
                                  "      <payload_status>3</payload_status>\n")),
                 "", ""},
        InfoCase{"null_language_is_left_out", mediaOf({kA}),
                 machineOf({kInstalled("{A}", -1)}, {}, {{"{A}", "0", "installLanguage", {}}}),
                 true, payloads(payload(kRecordA + "      <payload_status>-1</payload_status>\n")),
                 "", ""},
        InfoCase{"icons_bad_null_and_small_only",
                 withBranding(mediaOf({kA}), {{"{A}", "ProductIcon", std::string("Zm9vY")},
                                              {"{A}", "ProductIcon16", kIcon16},
                                              {"{A}", "ProductIcon24", {}},
                                              {"{A}", "banner", kIcon16}}),
                 {}, false,
                 payloads(payload(kRecordA + kStatus0 +
                                  "      <ProductIcon16>@ICON@</ProductIcon16>\n")),
                 "DEBUG",
                 "In _nax_getMediaBranding for :{A}:, some error occured while creating the file"},
        InfoCase{"upgrade_and_conflict_rows_only_give_an_empty_list",
                 withDependencies(mediaOf({kA}), {{"{A}", "{U}", "F", "U", "1", "upgrade"},
                                                  {"{A}", "{C}", "F", "C", "1", "conflict"},
                                                  {"{A}", "{N}", {}, {}, {}, {}},
                                                  {"{A}", "{UP}", "F", "Up", "2", "Upgrade"}}),
                 {}, false,
                 payloads(payload(kRecordA + kStatus0 +
                                  dependencyInfo(dependency("{N}", "", "", "", "") +
                                                 dependency("{UP}", "Upgrade", "F", "Up", "2")))),
                 "", ""},
        InfoCase{"the_first_installed_target_at_state_2",
                 withDependencies(mediaOf({kA}), {{"{A}", "{U1}", "F", "U", "1", "upgrade"},
                                                  {"{A}", "{U2}", "F", "U", "2", "upgrade"},
                                                  {"{A}", "{U3}", "F", "U", "3", "upgrade"},
                                                  {"{A}", "{C1}", "F", "C", "1", "conflict"}}),
                 machineOf({kInstalled("{U1}", 1), kInstalled("{U2}", 2), kInstalled("{U3}", 2),
                            kInstalled("{C1}", 3)}),
                 true,
                 payloads(payload(kRecordA + kStatus0 + dependencyInfo("") +
                                  "      <upgradesTo>{U2}</upgradesTo>\n")),
                 "TRACE",
                 "Checking Dependency for payload '{A}' of 'upgrade' type."},
        InfoCase{"only_the_first_dependent", mediaOf({kA}),
                 machineOf({kInstalled("{D1}", 1), kInstalled("{D2}", 1), kInstalled("{D3}", 1)},
                           {{"{D1}", "{A}", 1}, {"{D2}", "{A}", 1}, {"{D3}", "{A}", 0}}),
                 true,
                 payloads(payload(kRecordA + kStatus0 +
                                  "      <upgradedPayloadID>{D1}</upgradedPayloadID>\n")),
                 "", ""}),
    [](const ::testing::TestParamInfo<InfoCase>& info) { return info.param.label; });

TEST_F(PayloadsInfoTest, AnInstallStateThatCannotBeReadSpoilsTheWholeReply) {
  writeSample();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(pdbPath().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "DROP TABLE payloads", nullptr, nullptr, nullptr), SQLITE_OK);
  // This connection is closed before the applet opens the same file, so the session finds the
  // table gone with no other connection involved.
  sqlite3_close(db);
  initialize(true);
  ASSERT_EQ(startInstall(), resultOne("media_signature", kProduct));
  // The media is intact and the start succeeded, yet no payload is answered. An unreadable state
  // fails the reply as a whole and is not passed off as status 0.
  EXPECT_EQ(send("nax_getPayloadsInfo"), kMdbError);
  EXPECT_TRUE(hasLine(finishAndReadLog(), "WARN", "Error in getting pdbGetInstallState 12"));
}

// A first startApplet that failed at the temporary folder: the icons are
// left out, and nothing is written at "/<uuid>".
TEST_F(PayloadsInfoTest, WithoutATemporaryFolderTheIconsAreLeftOut) {
  startOn(naxsample::sampleMedia(), true);
  // Removed while the path is still known. If the string were cleared first, the real folder would
  // be left behind in /tmp.
  fs::remove_all(applet()->tempFolder);
  applet()->tempFolder.clear();
  // Directory iteration has no set order, so the names are sorted to make the two lists
  // comparable.
  auto rootNames = [] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("/")) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto rootBefore = rootNames();
  std::string reply = send("nax_getPayloadsInfo");
  std::vector<std::string> paths;
  std::string expected = kSampleReply;
  // The tag is matched up to its closing bracket, so "ProductIcon" does not take "ProductIcon16"
  // with it. The leading blanks and the line break are removed too, leaving no empty line where an
  // icon was.
  for (std::string icon : {"ProductIcon", "ProductIcon16", "ProductIcon24"}) {
    expected = std::regex_replace(expected, std::regex(" *<" + icon + ">@ICON@</" + icon + ">\n"),
                                  "");
  }
  // With an empty tempFolder the pattern in withIconsNamed becomes "/" and a UUID. A path written
  // at the root would therefore still be found, and paths would not be empty.
  EXPECT_EQ(withIconsNamed(reply, &paths), expected);
  EXPECT_TRUE(paths.empty());
  std::string log = finishAndReadLog();
  // The path between "path " and the full stop is empty, as tempFolder was. The line comes from
  // Native-Utils, so it is searched for as raw text with its tab and level.
  EXPECT_NE(log.find("\t[FATAL] Native-Utils - Error in creating Directory path .\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(rootNames(), rootBefore);
}

// After endApplet the folder's path is kept, and a startApplet that fails
// once the media session is open leaves the command working on it. A link
// that another user planted at that path is refused: the icons are left out,
// as for any folder that cannot be made, and nothing reaches the link's
// target. Without the link the folder is made again, and the next endApplet
// removes it.
TEST_F(PayloadsInfoTest, AFolderPathTakenByALinkAfterEndAppletGetsNoIcons) {
  const std::string folder = startAgainAfterTheFolderWent(true);
  const std::string elsewhere = naxtest::sandboxDir() + "/elsewhere";
  naxtest::makeDirs(elsewhere);
  // The link leads to a real, empty and writable folder, so icons written through it would arrive
  // there and the is_empty check would catch them.
  fs::create_directory_symlink(elsewhere, folder);

  std::vector<std::string> refusedPaths;
  const std::string refused = withIconsNamed(send("nax_getPayloadsInfo"), &refusedPaths);
  EXPECT_TRUE(refusedPaths.empty()) << refused;
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // The refusal must also leave the link in place. Removing it and making a folder instead would
  // be a different behaviour.
  EXPECT_TRUE(fs::is_symlink(folder));

  // fs::remove deletes the link itself and not the folder it leads to, which frees the path for
  // the next call.
  fs::remove(folder);
  std::vector<std::string> paths;
  const std::string made = withIconsNamed(send("nax_getPayloadsInfo"), &paths);
  EXPECT_EQ(paths.size(), 13u);
  EXPECT_EQ(filesInTempFolder(), 13u);
  // These bits are 0755: everything for the owner, reading and entering for group and others.
  EXPECT_EQ(fs::status(folder).permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                fs::perms::others_read | fs::perms::others_exec);
  // Only the icons are missing from the refused reply.
  EXPECT_EQ(refused, std::regex_replace(
                         made, std::regex(" *<ProductIcon(16|24)?>@ICON@</ProductIcon(16|24)?>\n"),
                         ""));
  EXPECT_EQ(send("endApplet"), kSuccess);
  EXPECT_FALSE(naxtest::pathExists(folder));

  std::string log = finishAndReadLog();
  EXPECT_NE(log.find("\t[FATAL] Native-Utils - Error in creating Directory path " + folder +
                     ".\n"),
            std::string::npos)
      << log;
  EXPECT_TRUE(hasLine(log, "DEBUG",
                      "In _nax_getMediaBranding for :{STUDIO-CORE-2.0}:, some error occured while "
                      "creating the file"))
      << log;
}

TEST_F(PayloadsInfoTest, ATextThatIsNotUtf8FailsTheWholeReply) {
  writeMedia(mediaOf({kA}));
  // The byte E9 opens a three-byte sequence in UTF-8, and nothing follows it here, so the text is
  // invalid. It is the language of one payload, yet the whole reply fails, and with kGeneric
  // instead of kMdbError because the error arises while the XML is generated.
  writeMachine(machineOf({kInstalled("{A}", 1)}, {},
                         {{"{A}", "0", "installLanguage", std::string("caf\xe9")}}));
  initialize();
  ASSERT_EQ(startInstall(), resultOne("media_signature", kProduct));
  EXPECT_EQ(send("nax_getPayloadsInfo"), kGeneric);
  EXPECT_TRUE(hasLine(finishAndReadLog(), "FATAL", "Error in generating xml"));
}

}  // namespace
}  // namespace commandtest
