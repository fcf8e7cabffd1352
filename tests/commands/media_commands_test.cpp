// The media-database commands (nax_getEula, nax_getEulaLanguages,
// nax_getPayloads, nax_getPayloadData, nax_getPayloadStatus,
// nax_getDependentsWithConstraint, nax_getSetupManifest) against the sample
// media and machine, through processMessage.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_fixture.h"
#include "databases/db_fixtures.h"
#include "databases/db_other_programs.h"
#include "platform/file_contents.h"
#include "support/timing.h"

namespace commandtest {
namespace {

// The product ID that the sample media carries. The tests use it as the owner of the rows they
// write and as the expected media_signature, so a row under another ID such as {OTHER} should not
// show up in any reply.
const std::string kProduct = naxsample::kSampleProductID;

// The parameterised classes below derive from this one, so they can all send commands through
// CommandTest and still form test suites of their own.
class MediaCommandTest : public CommandTest {};

// Builds the expected text of one payload in a nax_getPayloads reply. The replies are compared as
// whole strings, so the order of the five fields and the indentation matter as much as the values.
// Values must be passed already escaped, as in "t&amp;t" for a stored "t&t", and an empty string
// stands for a field that is NULL in the database.
std::string payloadElement(const std::string& id, const std::string& name,
                           const std::string& family, const std::string& version,
                           const std::string& type) {
  // Six spaces put the fields one level below payload, which itself sits at four under payloads
  // and result.
  const std::string in = "      ";
  return "    <payload>\n" + xmlLeaf(in, "payloadID", id) + xmlLeaf(in, "payload_name", name) +
         xmlLeaf(in, "payload_family", family) + xmlLeaf(in, "payload_version", version) +
         xmlLeaf(in, "payload_type", type) + "    </payload>\n";
}

// The full reply for the sample media's five payloads, in the order of its rows. It is shared by
// the sample table and by LeftMediaTest, where getting exactly this text shows that the media was
// read completely.
const std::string kSamplePayloads = resultDocument(
    "  <payloads>\n" +
    payloadElement("{STUDIO-CORE-2.0}", "Studio Suite Core", "StudioSuite", "2.0.0.118",
                   "application") +
    payloadElement("{STUDIO-HELP-2.0}", "Studio Suite Help", "StudioSuite", "2.0.0.118",
                   "documentation") +
    payloadElement("{STUDIO-FONTS-2.0}", "Studio Suite Fonts", "SharedFonts", "1.4.2", "fonts") +
    payloadElement("{STUDIO-LANG-DE-2.0}", "Studio Suite Deutsch", "StudioSuite", "2.0.0.118",
                   "langpack") +
    payloadElement("{SHARED-RUNTIME-3.2}", "Shared Runtime", "SharedRuntime", "3.2.0.7",
                   "runtime") +
    "  </payloads>\n");

// The text is written as it stands in the reply, so a stored "<=" is "&lt;=" here and a stored "&"
// is "&amp;". Double quotes need no escape in element text and stay as they are.
const std::string kEnglishEulaReply = resultOne(
    "eula",
    "STUDIO SUITE 2.0 - SOFTWARE LICENSE AGREEMENT\n\n"
    "1. Grant. You may install the Software on up to 2 computers &lt;= one user &amp; one "
    "licence.\n"
    "2. Restrictions. You may not rent, lease or sublicense the Software.\n"
    "3. Warranty. The Software is provided \"as is\" without warranty of any kind.");

// The stored PayloadInfo fragment becomes the content of result, so its own root element begins at
// two spaces. Nothing in it is named by the command itself, unlike payload_status or eula.
const std::string kCoreInfoReply = resultDocument(
    "  <PayloadInfo>\n"
    "    <Description>The Studio Suite applications</Description>\n"
    "    <InstallSize unit=\"bytes\">734003200</InstallSize>\n"
    "    <Languages>\n"
    "      <Language>en_US</Language>\n"
    "      <Language>de_DE</Language>\n"
    "    </Languages>\n"
    "  </PayloadInfo>\n");

// The manifest is answered as a document of its own: it starts with the XML declaration and its
// root is setupManifest, with no result element around it. That is why it is built from
// kDeclaration and not with resultDocument.
const std::string kManifestReply =
    std::string(kDeclaration) +
    "<setupManifest version=\"2.0\">\n"
    "  <product id=\"{STUDIO-SUITE-2.0}\" name=\"Studio Suite\" version=\"2.0\"/>\n"
    "  <media type=\"download\" volumes=\"1\"/>\n"
    "  <languages default=\"en_US\">\n"
    "    <language>en_US</language>\n"
    "    <language>de_DE</language>\n"
    "  </languages>\n"
    "  <requirements>\n"
    "    <os minimum=\"10.4.9\"/>\n"
    "    <memory minimumMB=\"512\"/>\n"
    "    <disk minimumMB=\"2048\"/>\n"
    "  </requirements>\n"
    "</setupManifest>\n";

// ---- One table over the sample session: command, arguments, reply, and
// the log line it must leave (level and text, or none). ----

class SampleSessionTest : public MediaCommandTest,
                          public ::testing::WithParamInterface<CommandCase> {};

// Runs one row of the table below in a session of its own, so no row depends on what an earlier
// command left behind.
TEST_P(SampleSessionTest, Answers) {
  startOn(naxsample::sampleMedia(), true);
  expectCase(GetParam());
}

// The rows pin down how arguments are read. The first of two equal elements wins, names are case
// sensitive, and a quoted SQL condition is just a language that no row has. A constraint is read
// as atoi reads it: " +1 upgrades" gives 1 and finds {SHARED-RUNTIME-3.2}, while "upgrades" gives
// 0, a valid type without records here, hence kRecordNotFound. The values 2, 8 and the huge
// negative number are refused with kGeneric instead. A failed lookup logs code 8, which
// nax_getPayloadStatus turns into the ordinary answer 0.
INSTANTIATE_TEST_SUITE_P(
    MediaCommands, SampleSessionTest,
    ::testing::Values(
        // nax_getEula
        CommandCase{"eula_en", "nax_getEula", naxargs("<eula_language>en_US</eula_language>"),
                    kEnglishEulaReply, "", ""},
        CommandCase{"eula_first_of_two", "nax_getEula",
                    naxargs("<eula_language>en_US</eula_language>"
                            "<eula_language>de_DE</eula_language>"),
                    kEnglishEulaReply, "", ""},
        CommandCase{"eula_missing_language", "nax_getEula",
                    naxargs("<eula_language>fr_FR</eula_language>"), kMdbError, "ERROR",
                    "Error in getting mdbGetEulaData 8"},
        CommandCase{"eula_quoted_language", "nax_getEula",
                    naxargs("<eula_language>en_US' OR '1'='1</eula_language>"), kMdbError,
                    "ERROR", "Error in getting mdbGetEulaData 8"},
        CommandCase{"eula_empty_language", "nax_getEula", naxargs("<eula_language/>"), kInvalid,
                    "WARN", "Do not have language arg ..."},
        CommandCase{"eula_no_language", "nax_getEula", naxargs("<language>en_US</language>"),
                    kInvalid, "WARN", "Do not have language arg ..."},
        CommandCase{"eula_other_root", "nax_getEula",
                    "<args><eula_language>en_US</eula_language></args>", kInvalid, "WARN",
                    "Do not have language arg ..."},
        CommandCase{"eula_no_xmldata", "nax_getEula", "-", kInvalid, "WARN",
                    "Could not create the xml object"},
        CommandCase{"eula_text_xmldata", "nax_getEula", "en_US", kInvalid, "WARN",
                    "Could not create the xml object"},
        // nax_getEulaLanguages: the order of the DISTINCT query.
        CommandCase{"languages", "nax_getEulaLanguages", "-",
                    resultDocument("  <eula_language_list>\n"
                                   "    <eula_language>de_DE</eula_language>\n"
                                   "    <eula_language>en_US</eula_language>\n"
                                   "  </eula_language_list>\n"),
                    "", ""},
        // nax_getPayloads, whatever its xmlData.
        CommandCase{"payloads", "nax_getPayloads", "-", kSamplePayloads, "", ""},
        CommandCase{"payloads_any_xmldata", "nax_getPayloads", "no xml &amp; no args",
                    kSamplePayloads, "", ""},
        // nax_getPayloadData
        CommandCase{"data_core", "nax_getPayloadData",
                    naxargs("<payloadid>{STUDIO-CORE-2.0}</payloadid>"), kCoreInfoReply, "", ""},
        CommandCase{"data_escaped_text", "nax_getPayloadData",
                    naxargs("<payloadid>{STUDIO-HELP-2.0}</payloadid>"),
                    resultDocument("  <PayloadInfo>\n"
                                   "    <Description>Help &amp; tutorials</Description>\n"
                                   "    <InstallSize unit=\"bytes\">88080384</InstallSize>\n"
                                   "    <Languages>\n"
                                   "      <Language>en_US</Language>\n"
                                   "    </Languages>\n"
                                   "  </PayloadInfo>\n"),
                    "", ""},
        CommandCase{"data_unknown", "nax_getPayloadData",
                    naxargs("<payloadid>../../etc/passwd</payloadid>"), kMdbError, "FATAL",
                    "Error in getting Payload 8"},
        CommandCase{"data_empty_id", "nax_getPayloadData", naxargs("<payloadid/>"), kMdbError,
                    "FATAL", "Error in getting Payload 8"},
        CommandCase{"data_case_sensitive_name", "nax_getPayloadData",
                    naxargs("<PayloadID>{STUDIO-CORE-2.0}</PayloadID>"), kGeneric, "ERROR",
                    "payload does not exits in args..."},
        CommandCase{"data_no_xmldata", "nax_getPayloadData", "-", kGeneric, "ERROR",
                    "could not create the xml from the arguments xml data"},
        // nax_getPayloadStatus
        CommandCase{"status_installed", "nax_getPayloadStatus",
                    naxargs("<payloadid>{SHARED-RUNTIME-3.2}</payloadid>"),
                    resultOne("payload_status", "1"), "", ""},
        CommandCase{"status_unknown", "nax_getPayloadStatus",
                    naxargs("<payloadid>{STUDIO-CORE-2.0}</payloadid>"),
                    resultOne("payload_status", "0"), "DEBUG",
                    "kVoskErrNotFound in getting pdbGetInstallState 8"},
        CommandCase{"status_first_of_two", "nax_getPayloadStatus",
                    naxargs("<payloadid>{SHARED-RUNTIME-3.2}</payloadid>"
                            "<payloadid>{STUDIO-CORE-2.0}</payloadid>"),
                    resultOne("payload_status", "1"), "", ""},
        CommandCase{"status_missing", "nax_getPayloadStatus", naxargs(""), kGeneric, "WARN",
                    "payload does not exits in args..."},
        CommandCase{"status_no_xmldata", "nax_getPayloadStatus", "-", kGeneric, "WARN",
                    "could not create the xml from the arguments xml data"},
        // nax_getDependentsWithConstraint
        CommandCase{"dependents_upgrades", "nax_getDependentsWithConstraint",
                    naxargs("<constraint>1</constraint>"
                            "<payloadid>{SHARED-RUNTIME-3.1}</payloadid>"),
                    resultOne("payloadid", "{SHARED-RUNTIME-3.2}"), "TRACE",
                    "Input XML is :<naxargs><constraint>1</constraint>"
                    "<payloadid>{SHARED-RUNTIME-3.1}</payloadid></naxargs>"},
        CommandCase{"dependents_atoi", "nax_getDependentsWithConstraint",
                    naxargs("<payloadid>{SHARED-RUNTIME-3.1}</payloadid>"
                            "<constraint> +1 upgrades</constraint>"),
                    resultOne("payloadid", "{SHARED-RUNTIME-3.2}"), "", ""},
        CommandCase{"dependents_not_a_number_is_type_0", "nax_getDependentsWithConstraint",
                    naxargs("<payloadid>{SHARED-RUNTIME-3.1}</payloadid>"
                            "<constraint>upgrades</constraint>"),
                    kRecordNotFound, "DEBUG", "Records don't exist in the pdb"},
        CommandCase{"dependents_requires_refused", "nax_getDependentsWithConstraint",
                    naxargs("<payloadid>{SHARED-RUNTIME-3.1}</payloadid>"
                            "<constraint>2</constraint>"),
                    kGeneric, "DEBUG",
                    "Failed to get reverse dependency constraints from pdb ,error:10"},
        CommandCase{"dependents_above_7", "nax_getDependentsWithConstraint",
                    naxargs("<payloadid>{SHARED-RUNTIME-3.1}</payloadid>"
                            "<constraint>8</constraint>"),
                    kGeneric, "DEBUG",
                    "Failed to get reverse dependency constraints from pdb ,error:10"},
        CommandCase{"dependents_huge_number", "nax_getDependentsWithConstraint",
                    naxargs("<payloadid>{SHARED-RUNTIME-3.1}</payloadid>"
                            "<constraint>-99999999999999999999</constraint>"),
                    kGeneric, "DEBUG",
                    "Failed to get reverse dependency constraints from pdb ,error:10"},
        CommandCase{"dependents_no_constraint", "nax_getDependentsWithConstraint",
                    naxargs("<payloadid>{SHARED-RUNTIME-3.1}</payloadid>"), kGeneric, "WARN",
                    "constraint for the payload does not exits in args..."},
        CommandCase{"dependents_no_payload", "nax_getDependentsWithConstraint",
                    naxargs("<constraint>1</constraint>"), kGeneric, "WARN",
                    "payload does not exits in args..."},
        CommandCase{"dependents_no_xmldata", "nax_getDependentsWithConstraint", "-", kGeneric,
                    "WARN", "could not create the xml from the arguments xml data"},
        // nax_getSetupManifest
        CommandCase{"manifest", "nax_getSetupManifest", naxargs("<media_path>/</media_path>"),
                    kManifestReply, "", ""}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.label; });

// ---- Media shapes the sample does not have. ----

TEST_F(MediaCommandTest, ASqlNullFieldIsAnEmptyElement) {
  // The sample is the starting point, and a test replaces just the tables it is about. The
  // remaining content stays valid, so startOn still gets media that opens.
  naxsample::MediaContent media = naxsample::sampleMedia();
  // The two {} cells are SQL NULLs for payload_family and payload_type. Their elements must still
  // be in the reply, empty, so that a reader finds the same five fields in any payload.
  media.payloads = {{"{A}", "Alpha", {}, "1.0", {}}};
  // The suite rows are replaced together with the payloads. Left alone they would name payloads
  // that no longer have a row, and one such name fails the whole list.
  media.suitePayloads = {{kProduct, "{A}"}};
  startOn(media);
  EXPECT_EQ(send("nax_getPayloads"),
            resultDocument("  <payloads>\n" + payloadElement("{A}", "Alpha", "", "1.0", "") +
                           "  </payloads>\n"));
}

// The order must come from SuitePayloads and not from the Payloads table or the IDs. Both of those
// would give A, B, C, while the suite rows give C, A, B.
TEST_F(MediaCommandTest, PayloadsComeInTheOrderOfTheSuitePayloadsRows) {
  naxsample::MediaContent media = naxsample::sampleMedia();
  media.payloads = {{"{A}", "a", "f", "1", "t"}, {"{B}", "b", "f", "1", "t"},
                    {"{C}", "c", "f", "1", "t"}};
  // The {OTHER} row puts {B} before {A}, but for another product. If the query did not filter by
  // product, {B} would come second or appear twice.
  media.suitePayloads = {{kProduct, "{C}"}, {"{OTHER}", "{B}"}, {kProduct, "{A}"},
                         {kProduct, "{B}"}};
  startOn(media);
  EXPECT_EQ(send("nax_getPayloads"),
            resultDocument("  <payloads>\n" + payloadElement("{C}", "c", "f", "1", "t") +
                           payloadElement("{A}", "a", "f", "1", "t") +
                           payloadElement("{B}", "b", "f", "1", "t") + "  </payloads>\n"));
}

// The missing row is the second of three, so {A} has already been found when the lookup of {B}
// fails. The reply must not be a shortened list with {A} and {C}, because the caller could not
// tell it from a complete one.
TEST_F(MediaCommandTest, OnePayloadWithoutItsRowFailsTheWholeList) {
  naxsample::MediaContent media = naxsample::sampleMedia();
  media.payloads = {{"{A}", "a", "f", "1", "t"}, {"{C}", "c", "f", "1", "t"}};
  media.suitePayloads = {{kProduct, "{A}"}, {kProduct, "{B}"}, {kProduct, "{C}"}};
  startOn(media);
  EXPECT_EQ(send("nax_getPayloads"), kMdbError);
  // The log names the payload that failed, which the reply does not. The two spaces before the 8
  // and after "Payload" are part of the text being matched.
  EXPECT_TRUE(hasLine(finishAndReadLog(), "FATAL",
                      "Error in getting Payload  for Payload-ID :{B}  8"));
}

// Having nothing to list is answered differently by the two list commands: no payloads is
// kRecordNotFound, while no licence languages is a successful reply with an empty list element. A
// caller has to handle both forms.
TEST_F(MediaCommandTest, AProductWithoutPayloadsOrLicenceTexts) {
  naxsample::MediaContent media = naxsample::sampleMedia();
  media.suitePayloads.clear();
  // An en_US text exists, but for another product. It must be found neither by
  // nax_getEulaLanguages nor by nax_getEula, which shows that both look up by product as well as
  // by language.
  media.eulas = {{"{OTHER}", "en_US", std::string("other")}};
  startOn(media);
  EXPECT_EQ(send("nax_getPayloads"), kRecordNotFound);
  EXPECT_EQ(send("nax_getEulaLanguages"), resultDocument("  <eula_language_list/>\n"));
  EXPECT_EQ(send("nax_getEula", naxargs("<eula_language>en_US</eula_language>")), kMdbError);
  EXPECT_TRUE(hasLine(finishAndReadLog(), "FATAL", "No Payloads found 8"));
}

// A media database made differently: only the Suites table.
TEST_F(MediaCommandTest, AMediaDatabaseWithoutTheQueriedTables) {
  // The folder is made by hand because this database does not come from the sample content. It
  // gets no setup.xml either, which is why nax_getSetupManifest fails at the end with kGeneric.
  naxtest::makeDirs(mediaFolder());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((mediaFolder() + "/Media_db.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE Suites (ProductID TEXT);"
                         "INSERT INTO Suites VALUES ('{ONLY-SUITES}');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // The handle is closed before the session starts, so the commands meet a finished file with no
  // other connection or lock on it.
  sqlite3_close(db);
  initialize();
  // Starting succeeds because the Suites table is enough to answer the media signature. The
  // missing tables show up later, when a command queries them, so the failures below belong to the
  // commands and not to the start.
  ASSERT_EQ(startInstall(), resultOne("media_signature", "{ONLY-SUITES}"));
  EXPECT_EQ(send("nax_getPayloads"), kMdbError);
  EXPECT_EQ(send("nax_getEulaLanguages"), kMdbError);
  EXPECT_EQ(send("nax_getEula", naxargs("<eula_language>en_US</eula_language>")), kMdbError);
  EXPECT_EQ(send("nax_getPayloadData", naxargs("<payloadid>{A}</payloadid>")), kMdbError);
  EXPECT_EQ(send("nax_getSetupManifest"), kGeneric);
  // The replies alone cannot tell a missing table from a missing row, since both are kMdbError.
  // The log can: the code is 12 here, against 8 for a lookup that found nothing. The text is kept
  // in one string because five lines are looked up in it.
  std::string log = finishAndReadLog();
  EXPECT_TRUE(hasLine(log, "FATAL", "Error in getting ProductPayloads 12")) << log;
  EXPECT_TRUE(hasLine(log, "WARN", "Error In getting mdbGetEulaLanguageList ...")) << log;
  EXPECT_TRUE(hasLine(log, "ERROR", "Error in getting mdbGetEulaData 12")) << log;
  EXPECT_TRUE(hasLine(log, "FATAL", "Error in getting Payload 12")) << log;
  EXPECT_TRUE(hasLine(log, "ERROR", "Could not load setup manifest")) << log;
}

// A licence row whose text is NULL or empty is still a row. It gives a successful empty eula
// element, in contrast to a language without a row, which gives kMdbError.
TEST_F(MediaCommandTest, ANullLicenceTextIsAnEmptyEula) {
  naxsample::MediaContent media = naxsample::sampleMedia();
  media.eulas = {{kProduct, "en_US", {}}, {kProduct, "ja_JP", std::string("")}};
  startOn(media);
  EXPECT_EQ(send("nax_getEula", naxargs("<eula_language>en_US</eula_language>")),
            resultDocument("  <eula/>\n"));
  EXPECT_EQ(send("nax_getEula", naxargs("<eula_language>ja_JP</eula_language>")),
            resultDocument("  <eula/>\n"));
}

// One stored PayloadInfo value and the complete reply it must lead to. A value of {} is an SQL
// NULL, as distinct from an empty string.
struct StoredInfoCase {
  const char* label;
  naxsample::Cell value;
  std::string reply;
};

// Takes the stored value as its parameter, so that valid fragments, NULL and malformed text all go
// through the same command and the same rows.
class StoredInfoTest : public MediaCommandTest,
                       public ::testing::WithParamInterface<StoredInfoCase> {};

// The stored value is XML and goes into the reply as markup, not as escaped text, so it has to
// parse as element content before it can be used. A value that does not is refused as a whole with
// kGeneric.
TEST_P(StoredInfoTest, TheStoredFragmentIsTheContentOfResult) {
  const StoredInfoCase& c = GetParam();
  naxsample::MediaContent media = naxsample::sampleMedia();
  // The second row belongs to the same payload but has another domain. Its "no" must not appear in
  // any of the replies, which shows that the PayloadInfo row is the one selected.
  media.payloadData = {{"{X}", 0, "PayloadInfo", c.value}, {"{X}", 1, "Other", std::string("no")}};
  startOn(media);
  EXPECT_EQ(send("nax_getPayloadData", naxargs("<payloadid>{X}</payloadid>")), c.reply);
}

// An element is indented anew, while plain text is kept on one line inside result. The
// closes_result value would look balanced if it were simply pasted between the tags, giving two
// result elements, so it must be judged as a fragment by itself. The entity is undeclared, a raw
// "]]>" is not allowed in XML text, and the bytes ff and fe do not occur in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    MediaCommandsStoredInfo, StoredInfoTest,
    ::testing::Values(
        StoredInfoCase{"element", std::string("<a x=\"1\"><b>t</b></a>"),
                       resultDocument("  <a x=\"1\">\n    <b>t</b>\n  </a>\n")},
        StoredInfoCase{"plain_text", std::string("just a description"),
                       std::string(kDeclaration) + "<result>just a description</result>\n"},
        StoredInfoCase{"null_value", {}, std::string(kDeclaration) + "<result/>\n"},
        StoredInfoCase{"not_well_formed", std::string("<a><b></a>"), kGeneric},
        StoredInfoCase{"closes_result", std::string("</result><result>"), kGeneric},
        StoredInfoCase{"entity", std::string("<a>&secret;</a>"), kGeneric},
        StoredInfoCase{"cdata_end_raw", std::string("<a>x]]>y</a>"), kGeneric},
        StoredInfoCase{"not_utf8", std::string("<a>\xff\xfe</a>"), kGeneric}),
    [](const ::testing::TestParamInfo<StoredInfoCase>& info) { return info.param.label; });

// A payload ID with no PayloadInfo to return gets the same kMdbError as an ID that is unknown
// altogether, and not an empty result. The empty result is kept for a row whose value is NULL.
TEST_F(MediaCommandTest, APayloadWithoutPayloadInfoHasNoData) {
  naxsample::MediaContent media = naxsample::sampleMedia();
  startOn(media);
  // {STUDIO-CORE-2.0} has INSTALLDIR too; {X} has only another domain.
  EXPECT_EQ(send("nax_getPayloadData", naxargs("<payloadid>{SHARED-RUNTIME-3.1}</payloadid>")),
            kMdbError);
}

// Markup characters in database texts come back escaped and read back intact.
TEST_F(MediaCommandTest, MarkupInDatabaseTextsIsEscaped) {
  // Holds the characters that matter in XML text, including "]]>", whose ">" must be escaped even
  // outside a CDATA section, and a closing payload tag that would end the element early if it were
  // written raw. Both kinds of quote may stay.
  const std::string tricky = "A <b> & ]]> \"c\" 'd' </payload>";
  naxsample::MediaContent media = naxsample::sampleMedia();
  media.payloads = {{"{<&]]>}", tricky, tricky, "1 < 2", "t&t"}};
  media.suitePayloads = {{kProduct, "{<&]]>}"}};
  media.eulas = {{kProduct, "en_US", "Licence <b>bold</b> & ]]> end"}};
  startOn(media);
  std::string payloads = send("nax_getPayloads");
  EXPECT_EQ(payloads,
            resultDocument("  <payloads>\n" +
                           payloadElement("{&lt;&amp;]]&gt;}",
                                          "A &lt;b&gt; &amp; ]]&gt; \"c\" 'd' &lt;/payload&gt;",
                                          "A &lt;b&gt; &amp; ]]&gt; \"c\" 'd' &lt;/payload&gt;",
                                          "1 &lt; 2", "t&amp;t") +
                           "  </payloads>\n"));
  // The exact text above fixes the escaped form. Parsing the reply again shows that this form also
  // stands for the stored value, so nothing was lost or escaped twice.
  EXPECT_EQ(replyValue(payloads, "//payload/payload_name"), tricky);
  EXPECT_EQ(replyValue(payloads, "//payload/payloadID"), "{<&]]>}");
  std::string eula = send("nax_getEula", naxargs("<eula_language>en_US</eula_language>"));
  EXPECT_EQ(eula, resultOne("eula", "Licence &lt;b&gt;bold&lt;/b&gt; &amp; ]]&gt; end"));
  EXPECT_EQ(replyValue(eula, "//result/eula"), "Licence <b>bold</b> & ]]> end");
  // An argument with markup characters is looked up as the text it stands for.
  EXPECT_EQ(send("nax_getPayloadStatus", naxargs("<payloadid>{&lt;&amp;]]&gt;}</payloadid>")),
            resultOne("payload_status", "0"));
}

// A database text that is not UTF-8 cannot be written into a reply: the
// command fails whole instead of answering without the element.
TEST_F(MediaCommandTest, ADatabaseTextThatIsNotUtf8FailsTheReply) {
  naxsample::MediaContent media = naxsample::sampleMedia();
  // The byte e9 opens a three-byte sequence in UTF-8, but here the string ends after it, so the
  // name is not valid UTF-8.
  media.payloads = {{"{A}", std::string("caf\xe9"), "f", "1", "t"}};
  media.suitePayloads = {{kProduct, "{A}"}};
  // The two rows fail different commands. The first has a good language and a bad text, which
  // breaks nax_getEula. The second has a bad language, and it is the one that breaks
  // nax_getEulaLanguages, since that command returns no licence texts.
  media.eulas = {{kProduct, "en_US", std::string("\xff licence")},
                 {kProduct, std::string("x\xfe"), std::string("t")}};
  startOn(media);
  EXPECT_EQ(send("nax_getPayloads"), kGeneric);
  EXPECT_EQ(send("nax_getEula", naxargs("<eula_language>en_US</eula_language>")), kGeneric);
  EXPECT_EQ(send("nax_getEulaLanguages"), kGeneric);
  std::string log = finishAndReadLog();
  // The same message is logged at two levels depending on the command, so both are looked up.
  EXPECT_TRUE(hasLine(log, "FATAL", "Error in generating xml")) << log;
  EXPECT_TRUE(hasLine(log, "ERROR", "Error in generating xml")) << log;
}

// Several payloads can depend on one, but the reply has room for a single payloadid. The test
// fixes which of them is given and that further matches are not an error.
TEST_F(MediaCommandTest, OnlyTheFirstDependentIsAnswered) {
  writeMedia(naxsample::sampleMedia());
  naxsample::MachineContent machine = naxsample::sampleMachine();
  // {PLUGIN-B} is added before {PLUGIN-A} on purpose. An answer sorted by ID would be {PLUGIN-A},
  // so expecting {PLUGIN-B} below tells the order of the rows from the order of the names.
  machine.payloads.push_back({"{PLUGIN-B}", {}, {}, {}, {}, 1, {}});
  machine.payloads.push_back({"{PLUGIN-A}", {}, {}, {}, {}, 1, {}});
  machine.dependencies.push_back({"{PLUGIN-B}", "{STUDIO-CORE-2.0}", 3});
  machine.dependencies.push_back({"{PLUGIN-A}", "{STUDIO-CORE-2.0}", 3});
  // A dependency row reads as dependent, payload it refers to, constraint type. This one has type
  // 0, which shows that 0 can be matched like another type and is not treated as a missing
  // argument.
  machine.dependencies.push_back({"{PLUGIN-A}", "{SHARED-RUNTIME-3.2}", 0});
  writeMachine(machine);
  initialize();
  ASSERT_EQ(replyValue(startInstall(), "//result/media_signature"), kProduct);
  // The rows in the order the query returns them: the first written.
  EXPECT_EQ(send("nax_getDependentsWithConstraint",
                 naxargs("<payloadid>{STUDIO-CORE-2.0}</payloadid><constraint>3</constraint>")),
            resultOne("payloadid", "{PLUGIN-B}"));
  EXPECT_EQ(send("nax_getDependentsWithConstraint",
                 naxargs("<payloadid>{SHARED-RUNTIME-3.2}</payloadid><constraint>0</constraint>")),
            resultOne("payloadid", "{PLUGIN-A}"));
}

// No machine content is written, so there is no payload database to ask. The start must still
// succeed, because the media is complete. Afterwards the status is 0, the same as for a payload
// that is not installed, but the dependents query fails with kGeneric and not with
// kRecordNotFound, as it could not be carried out.
TEST_F(MediaCommandTest, PayloadCommandsWithoutAPayloadDatabase) {
  writeMedia(naxsample::sampleMedia());
  initialize();
  ASSERT_EQ(replyValue(startInstall(), "//result/media_signature"), kProduct);
  EXPECT_EQ(send("nax_getPayloadStatus", naxargs("<payloadid>{SHARED-RUNTIME-3.2}</payloadid>")),
            resultOne("payload_status", "0"));
  EXPECT_EQ(send("nax_getDependentsWithConstraint",
                 naxargs("<payloadid>{SHARED-RUNTIME-3.1}</payloadid><constraint>1</constraint>")),
            kGeneric);
}

TEST_F(MediaCommandTest, AnInstallStateThatIsNotANumber) {
  writeMedia(naxsample::sampleMedia());
  naxsample::MachineContent machine = naxsample::sampleMachine();
  // The state is stored as -3 and must come back as "-3", sign included. The status command passes
  // the stored number on and does not reduce it to 0 or 1.
  machine.payloads.push_back({"{NEG}", {}, {}, {}, {}, -3, {}});
  writeMachine(machine);
  initialize();
  ASSERT_EQ(replyValue(startInstall(), "//result/media_signature"), kProduct);
  EXPECT_EQ(send("nax_getPayloadStatus", naxargs("<payloadid>{NEG}</payloadid>")),
            resultOne("payload_status", "-3"));
}

struct ManifestCase {
  const char* label;
  // Three states are possible: nullopt means there is no setup.xml, an empty string means a file
  // of zero bytes, and other text is the file's content. The first two both end in kGeneric but
  // reach it in different ways.
  std::optional<std::string> manifest;
  std::string reply;
};

// Takes the content of setup.xml as its parameter, with the rest of the media as in the sample.
class ManifestTest : public MediaCommandTest, public ::testing::WithParamInterface<ManifestCase> {};

// The file is parsed and written out again, so the reply can differ from it in layout, declaration
// and encoding while it stands for the same document. The comparison is therefore with a
// spelled-out reply, not with the file.
TEST_P(ManifestTest, IsTheFileReserialised) {
  const ManifestCase& c = GetParam();
  naxsample::MediaContent media = naxsample::sampleMedia();
  media.setupManifest = c.manifest;
  startOn(media);
  EXPECT_EQ(send("nax_getSetupManifest"), c.reply);
  // The expected reply decides whether a log line is due: in this table kGeneric stands for a
  // manifest that could not be loaded, whatever the reason, and the log says the same for all of
  // them.
  if (c.reply == kGeneric) {
    EXPECT_TRUE(hasLine(finishAndReadLog(), "ERROR", "Could not load setup manifest"));
  }
}

// In the latin1 case the single byte e9 becomes the two bytes c3 a9. In the ascii_reference case
// &#xE9; comes back as &#233;, the same number in decimal, because US-ASCII cannot hold the
// character itself. An entity that refers to another file makes the manifest fail, so no content
// of that file gets into a reply.
INSTANTIATE_TEST_SUITE_P(
    MediaCommandsManifest, ManifestTest,
    ::testing::Values(
        ManifestCase{"missing", std::nullopt, kGeneric},
        ManifestCase{"compact", std::string("<setup><a>1 &amp; 2</a><b/></setup>"),
                     std::string(kDeclaration) + "<setup>\n  <a>1 &amp; 2</a>\n  <b/>\n</setup>\n"},
        ManifestCase{"latin1", std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                                           "<setup>caf\xe9</setup>"),
                     // Replies are UTF-8 whatever the file's encoding.
                     std::string(kDeclaration) + "<setup>caf\xc3\xa9</setup>\n"},
        // UTF-7 bytes are ASCII, and so valid UTF-8, but they spell even the
        // markup in a form of their own: the reply is the document in UTF-8.
        ManifestCase{"utf7", std::string("<?xml version=\"1.0\" encoding=\"UTF-7\"?>"
                                         "<setup><a>1</a></setup>"),
                     std::string(kDeclaration) + "<setup>\n  <a>1</a>\n</setup>\n"},
        // A character reference reads as the same character in UTF-8: the
        // file's own encoding stays.
        ManifestCase{"ascii_reference",
                     std::string("<?xml version=\"1.0\" encoding=\"US-ASCII\"?>"
                                 "<setup>caf&#xE9;</setup>"),
                     std::string("<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n"
                                 "<setup>caf&#233;</setup>\n")},
        ManifestCase{"not_xml", std::string("<setup><open></setup>"), kGeneric},
        ManifestCase{"external_entity",
                     std::string("<!DOCTYPE s [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                                 "<s>&x;</s>"),
                     kGeneric},
        ManifestCase{"empty_file", std::string(""), kGeneric}),
    [](const ::testing::TestParamInfo<ManifestCase>& info) { return info.param.label; });

// A setup.xml that is not a regular file of a readable size is a manifest
// that cannot be read: the usual failure, at once, whatever the file would do
// to a reader that opened it.
enum class ManifestTrap { kFifo, kDevZeroLink, kOversized };

// Takes the kind of file that stands in the place of setup.xml. The expected outcome is the same
// for all kinds, so the parameter needs no reply of its own.
class ManifestTrapTest : public MediaCommandTest,
                         public ::testing::WithParamInterface<ManifestTrap> {};

// The session starts on good media and the file is replaced afterwards, so the trap is met by
// nax_getSetupManifest and cannot disturb the start.
TEST_P(ManifestTrapTest, FailsAtOnceWithTheUsualReply) {
  startOn(naxsample::sampleMedia());
  const std::string manifest = mediaFolder() + "/setup.xml";
  // The sample's file has to go first, since mkfifo and symlink both fail when the name already
  // exists.
  ASSERT_EQ(::unlink(manifest.c_str()), 0);
  switch (GetParam()) {
    case ManifestTrap::kFifo:
      ASSERT_EQ(::mkfifo(manifest.c_str(), 0600), 0);
      break;
    case ManifestTrap::kDevZeroLink:
      // Reading /dev/zero never reaches an end, so a reader that loops until end of file would not
      // return. The link also means that the type of the target counts, not just that of the name
      // in the folder.
      ASSERT_EQ(::symlink("/dev/zero", manifest.c_str()), 0);
      break;
    case ManifestTrap::kOversized: {
      // Well-formed (two comments, each within the parser's own limit on one
      // text), so that only its size refuses it.
      const std::string half(platform::kMaxReadableFileSize / 2, 'x');
      // Two halves of the limit plus 29 characters of markup make the file at least 28 bytes too
      // large, even if the limit is odd and the division drops one.
      naxtest::writeFile(manifest, "<setup><!--" + half + "--><!--" + half + "--></setup>");
      break;
    }
  }
  // A reader that opened the FIFO would wait for a writer.
  FifoReleaser releaser({manifest}, GetParam() == ManifestTrap::kFifo);
  // A steady clock does not jump when the system time is changed, so the measured time is the time
  // the command took. The releaser already exists at this point, so that a command stuck on the
  // FIFO can end and fail the time check instead of hanging the test run.
  auto start = std::chrono::steady_clock::now();
  std::string reply = send("nax_getSetupManifest");
  double took = naxtest::secondsSince(start);
  // Released before the checks, so the helper is done with the FIFO however they turn out.
  releaser.release();
  EXPECT_EQ(reply, kGeneric);
  // One second is a generous bound for refusing a file unread, and it separates that from a
  // command that waited or read for long.
  EXPECT_LT(took, 1.0);
  EXPECT_TRUE(hasLine(finishAndReadLog(), "ERROR", "Could not load setup manifest"));
}

INSTANTIATE_TEST_SUITE_P(MediaCommandsManifest, ManifestTrapTest,
                         ::testing::Values(ManifestTrap::kFifo, ManifestTrap::kDevZeroLink,
                                           ManifestTrap::kOversized),
                         [](const ::testing::TestParamInfo<ManifestTrap>& info) {
                           switch (info.param) {
                             case ManifestTrap::kFifo:
                               return "fifo";
                             case ManifestTrap::kDevZeroLink:
                               return "dev_zero_link";
                             case ManifestTrap::kOversized:
                               return "oversized";
                           }
                           // Reached by no enumerator, but the lambda needs a return value on the
                           // path after the switch.
                           return "unknown";
                         });

// ---- What the media's author left beside its database ----

// A rollback journal beside Media_db.db: one that names a file elsewhere as
// its super-journal (which SQLite deletes once it has played the journal
// back), and a FIFO (whose reader waits for a writer). Neither is opened: the
// media is refused as a database that cannot be read, the named file stays,
// and nothing ever opened the FIFO.
enum class MediaJournal { kNamingAFileElsewhere, kFifo };

// Takes the kind of journal found beside the database. The two kinds share the whole test body
// except for how the journal is made and whether a reader has to be released.
class MediaJournalTest : public MediaCommandTest,
                         public ::testing::WithParamInterface<MediaJournal> {};

// A hot journal normally makes SQLite roll the database back, which would write to the media and
// delete files. The checks at the end cover each of those effects separately, since the reply
// alone would not show them.
TEST_P(MediaJournalTest, IsNeverOpenedAndRefusesTheMedia) {
  writeMedia(naxsample::sampleMedia());
  writeMachine(naxsample::sampleMachine());
  const std::string database = mediaFolder() + "/Media_db.db";
  // SQLite finds a rollback journal by its name, the database name with "-journal" appended, so
  // the name must match exactly for the test to mean anything.
  const std::string journal = database + "-journal";
  // The file lies outside the media folder and has known content, so both its deletion and a
  // change to it would be noticed.
  const std::string victim =
      dbfixture::writePrivateFile(naxtest::sandboxDir() + "/private", "victim", "kept\n");
  if (GetParam() == MediaJournal::kFifo) {
    ASSERT_EQ(::mkfifo(journal.c_str(), 0644), 0);
  } else {
    // The journal is made to fit the database's current page count, so the database must have been
    // written before this line.
    naxtest::writeFile(journal,
                       dbfixture::hotJournalNaming(victim, dbfixture::pageCountOf(database)));
  }
  // Read before the session starts and without going through SQLite, so taking the copy cannot
  // itself set off a rollback.
  const std::string mediaBefore = naxtest::readFile(database);
  // Must be in place before initialize(), since the start is the first step that could open the
  // journal and block.
  FifoReleaser releaser({journal}, GetParam() == MediaJournal::kFifo);

  initialize();
  EXPECT_EQ(startInstall(), kFailedToOpen);
  // A refused start leaves the commands usable: they answer with their normal database error
  // because no media session is open.
  EXPECT_EQ(send("nax_getPayloads"), kMdbError);
  EXPECT_TRUE(hasLine(finishAndReadLog(), "FATAL", "Error in mdbOpenSessionWithMediaDBFolderPath 4"));
  releaser.release();

  // Counted after the release. A reader that had to be let go would be proof that the journal was
  // opened, even if the reply came out right.
  EXPECT_EQ(releaser.readersReleased(), 0) << "the session waited on the FIFO";
  EXPECT_EQ(naxtest::readFile(victim), "kept\n") << "the named file was deleted";
  EXPECT_EQ(naxtest::readFile(database), mediaBefore) << "the media was written";
  // SQLite deletes a journal after playing it back in its default mode, so a journal that is still
  // there is one more sign that no rollback took place.
  EXPECT_TRUE(naxtest::pathExists(journal));
}

INSTANTIATE_TEST_SUITE_P(MediaCommandsJournal, MediaJournalTest,
                         ::testing::Values(MediaJournal::kNamingAFileElsewhere,
                                           MediaJournal::kFifo),
                         [](const ::testing::TestParamInfo<MediaJournal>& info) {
                           return info.param == MediaJournal::kFifo ? "fifo"
                                                                    : "naming_a_file_elsewhere";
                         });

// ---- Media an author's crash could leave ----

// SQL of another program that dies in the middle of it (dbfixture::runAndDieMidway).
std::string rowsOf(const std::string& table, const std::string& select, int count) {
  // The recursive query yields i = 1 up to count: with count 3 it starts at 1, adds 2 and 3, and
  // stops because 3 < 3 is false. The select text is evaluated once per row and may use i, as in
  // '{NEW-' || i || '}'. The first row comes without a test, so count must be at least 1.
  return "INSERT INTO " + table + " SELECT " + select +
         " FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(count) + ") SELECT i FROM n);";
}
// The bulk is what matters. Each hex string is 800 characters long, so 300 rows make about 240,000
// characters, far more than a cache of one page can hold back until a commit.
const std::string kUncommittedPayloads = rowsOf(
    "Payloads",
    "'{UNCOMMITTED-' || i || '}', 'UNCOMMITTED ' || hex(randomblob(400)), 'F', '1', 'core'", 300);
// Adds {NEW-1} to {NEW-3} to both tables and renames every payload. Reading the database file
// without its WAL would therefore give a list that looks valid but is out of date. Without a
// BEGIN, each of the three statements commits by itself.
const std::string kNewPayloads =
    rowsOf("Payloads", "'{NEW-' || i || '}', 'New payload', 'F', '1', 'core'", 3) +
    rowsOf("SuitePayloads", "'" + kProduct + "', '{NEW-' || i || '}'", 3) +
    "UPDATE Payloads SET payload_name = 'Renamed';";

// Confirms that a prepared file really is in the state the test needs. Without it, a setup that
// left nothing behind would test ordinary media under the wrong label. It throws instead of using
// an EXPECT, so the test stops before it starts a session.
void expectIn(const std::string& path, const std::string& text) {
  if (naxtest::readFile(path).find(text) == std::string::npos) {
    throw std::runtime_error(path + " does not hold " + text);
  }
}

// A transaction half written into the file (its pages spilled before the
// commit), the old pages in a hot journal, as a crash leaves them.
void leaveHotJournal(const std::string& db) {
  // The tiny cache forces changed pages into the file while the transaction is still open, and
  // there is no COMMIT before the program dies. Both are needed: without the spill the file would
  // still hold just the old data.
  dbfixture::runAndDieMidway(db, "PRAGMA cache_size=1; BEGIN; " + kUncommittedPayloads);
  // Both halves of the state are checked: the new pages in the database file and the journal that
  // holds the old ones.
  expectIn(db, "UNCOMMITTED");
  if (!naxtest::pathExists(db + "-journal")) throw std::runtime_error("no journal");
}
// Media_db.db a link to the file that was left with a hot journal beside it.
void leaveHotJournalBesideTheLinkedFile(const std::string& db) {
  // The real file goes into a data folder inside the media folder, so the snapshot of the media
  // covers it too.
  const std::string real = std::filesystem::path(db).parent_path().string() + "/data/Media_db.db";
  std::filesystem::create_directories(std::filesystem::path(real).parent_path());
  std::filesystem::rename(db, real);
  // The link is made after the rename, which frees the name. The transaction then runs on the real
  // path, so the journal lies in data and a look beside the link would not find one.
  std::filesystem::create_symlink(real, db);
  leaveHotJournal(real);
}
// Commits in a WAL not yet checkpointed into the file.
void leaveCommitsInTheWal(const std::string& db) {
  // Automatic checkpoints are switched off and the program dies without closing the database,
  // which would otherwise move the commits into the main file. The renamed payloads are then
  // looked for in the WAL itself.
  dbfixture::runAndDieMidway(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; " +
                                     kNewPayloads);
  expectIn(db + "-wal", "Renamed");
}
// A database made in WAL mode that was never checkpointed: all of it is in
// the WAL.
void leaveEverythingInTheWal(const std::string& db) {
  // The sample database is removed so that the WAL-mode one starts from nothing. Otherwise its
  // tables would already exist in the file when the schema is run.
  std::filesystem::remove(db);
  dbfixture::runAndDieMidway(db, std::string("PRAGMA journal_mode=WAL; "
                                             "PRAGMA wal_autocheckpoint=0; ") +
                                     dbfixture::kMediaFixtureSchema +
                                     "; INSERT INTO Suites VALUES ('" + kProduct + "', 'S');");
}
// What a finished transaction in PERSIST or TRUNCATE mode leaves.
void leaveAnEmptyJournal(const std::string& db) { naxtest::writeFile(db + "-journal", ""); }
// Bytes 18 and 19 of an SQLite header are the write and read format versions, and 2 in both marks
// a WAL database. No -wal file is made, so the header is the sole sign of it. The file must hold
// at least 20 bytes, which any SQLite database does.
void markTheHeaderWal(const std::string& db) {
  std::string bytes = naxtest::readFile(db);
  bytes[18] = bytes[19] = '\x02';
  naxtest::writeFile(db, bytes);
}
// Leaves the media untouched. This is the control case: it shows that the others are refused for
// what was left behind and not for something in the common setup.
void leaveAsWritten(const std::string&) {}

struct LeftMediaCase {
  const char* label;
  // Gets the path of the finished database and changes it, or its neighbours, into the state under
  // test.
  void (*leave)(const std::string& database);
  bool read;  // else refused as a database that cannot be read
};

// GoogleTest finds this by argument-dependent lookup and prints the label. Otherwise it would
// print the raw bytes of the struct, pointers included, which tell a reader nothing and can change
// from run to run.
void PrintTo(const LeftMediaCase& c, std::ostream* os) { *os << c.label; }

// Takes the way the media was left and whether it may still be read.
class LeftMediaTest : public MediaCommandTest, public ::testing::WithParamInterface<LeftMediaCase> {};

// Media is read just when the database file alone is complete. Anything that would need a rollback
// or a WAL to be applied is refused, since applying it would mean writing to the media, and
// ignoring it would mean answering from wrong data.
TEST_P(LeftMediaTest, IsReadOnlyWhenItsDatabaseFileHoldsAllOfIt) {
  const LeftMediaCase& c = GetParam();
  writeMedia(naxsample::sampleMedia());
  writeMachine(naxsample::sampleMachine());
  c.leave(mediaFolder() + "/Media_db.db");
  // Taken after the state has been prepared and before the session starts, so differences found at
  // the end come from the session and not from the setup.
  const auto mediaBefore = treeSnapshot(mediaFolder());

  initialize();
  if (c.read) {
    EXPECT_EQ(startInstall(), resultOne("media_signature", kProduct));
    // Comparing the full list shows that the accepted media is not just opened but gives the same
    // answer as untouched media.
    EXPECT_EQ(send("nax_getPayloads"), kSamplePayloads);
    // The log text is not needed here. The call keeps the order the same as in the other branch,
    // where the log is also finished before the folder is compared.
    finishAndReadLog();
  } else {
    EXPECT_EQ(startInstall(), kFailedToOpen);
    // The refused start must leave no half-open session behind, and the next command has to cope
    // with the null session and answer kMdbError.
    EXPECT_EQ(applet()->mdbSession, nullptr);
    EXPECT_EQ(send("nax_getPayloads"), kMdbError);
    EXPECT_TRUE(
        hasLine(finishAndReadLog(), "FATAL", "Error in mdbOpenSessionWithMediaDBFolderPath 4"));
  }
  // Covers the folder and not just the database file, so a journal that was removed or a helper
  // file that was added counts as a change as well.
  EXPECT_EQ(treeSnapshot(mediaFolder()), mediaBefore) << "the media was changed";
}

// Two of the seven states can be read: the untouched media and the one with an empty journal,
// which holds nothing to roll back. A WAL header is refused even with no WAL beside it, so the
// header is enough to turn the media down.
INSTANTIATE_TEST_SUITE_P(MediaCommandsLeft, LeftMediaTest,
                         ::testing::Values(LeftMediaCase{"hot_journal", leaveHotJournal, false},
                                           LeftMediaCase{"hot_journal_beside_the_linked_file",
                                                         leaveHotJournalBesideTheLinkedFile,
                                                         false},
                                           LeftMediaCase{"commits_in_the_wal",
                                                         leaveCommitsInTheWal, false},
                                           LeftMediaCase{"everything_in_the_wal",
                                                         leaveEverythingInTheWal, false},
                                           LeftMediaCase{"empty_journal", leaveAnEmptyJournal,
                                                         true},
                                           LeftMediaCase{"wal_header_without_a_wal",
                                                         markTheHeaderWal, false},
                                           LeftMediaCase{"whole", leaveAsWritten, true}),
                         [](const ::testing::TestParamInfo<LeftMediaCase>& info) {
                           return info.param.label;
                         });

}  // namespace
}  // namespace commandtest
