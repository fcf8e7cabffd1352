// startApplet, endApplet, nax_openPDBSession, nax_closeMDBSession and
// nax_getInstallStatusOfTheMedia against real media and payload databases,
// through processMessage.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/command_fixture.h"
#include "databases/db_fixtures.h"
#include "databases/db_other_programs.h"
#include "support/file_locks.h"

namespace commandtest {
namespace {

namespace fs = std::filesystem;

const std::string kProduct = naxsample::kSampleProductID;

// Adds nothing to CommandTest and just gives these tests a suite of their own. They write the
// databases a start will open, send commands, and read the applet's fields directly through
// applet(), because much of what a command changes is not in its reply. finishAndReadLog stands at
// the end, as it sends another endApplet and so changes the state being checked.
class SessionTest : public CommandTest {};

// ---- startApplet: a successful start, the template, the folder. ----

TEST_F(SessionTest, StartAppletOpensTheSessionAndEndAppletEndsIt) {
  writeSample();
  initialize(true);
  const std::string document = commandDocument(
      "startApplet", naxargs("<media_path>" + mediaFolder() + "</media_path>"));
  EXPECT_EQ(sendDocument(document), resultOne("media_signature", kProduct));

  NaxApplet* a = applet();
  EXPECT_NE(a->mdbSession, nullptr);
  EXPECT_NE(a->pdbSession, nullptr);
  EXPECT_EQ(a->currentMode, NaxApplet::kModeInstall);
  EXPECT_EQ(a->currentProductID, kProduct);
  EXPECT_EQ(a->mediaPath, mediaFolder());
  // Copied so that the path can still be compared and looked up on disk after endApplet.
  const std::string folder = a->tempFolder;
  // "/tmp/" has 5 characters and a UUID with its hyphens has 36, which makes 41.
  ASSERT_EQ(folder.size(), 41u) << folder;
  // rfind with position 0 can match just at the start, so this is a test for the prefix.
  EXPECT_EQ(folder.rfind("/tmp/", 0), 0u);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));

  // The template answers back to the sender; everything else is the command's.
  MessageObject tmpl = a->copyReplyTemplate();
  EXPECT_EQ(tmpl.targetID, "host");
  EXPECT_EQ(tmpl.targetVersion, "2.5");
  EXPECT_EQ(tmpl.sourceID, "NAXNative");
  EXPECT_EQ(tmpl.sourceVersion, "1.0");
  EXPECT_EQ(tmpl.targetType, "applet");
  EXPECT_EQ(tmpl.message, "startApplet");
  EXPECT_EQ(tmpl.xmlData, naxargs("<media_path>" + mediaFolder() + "</media_path>"));
  EXPECT_EQ(tmpl.windowID, "w1");

  EXPECT_EQ(send("endApplet"), kSuccess);
  EXPECT_EQ(a->mdbSession, nullptr);
  EXPECT_EQ(a->pdbSession, nullptr);
  EXPECT_EQ(a->voskSession, nullptr);
  EXPECT_FALSE(naxtest::pathExists(folder));
  // Only the sessions and the folder end; the other fields stay.
  EXPECT_EQ(a->tempFolder, folder);
  EXPECT_EQ(a->currentProductID, kProduct);
  EXPECT_EQ(a->mediaPath, mediaFolder());

  std::string log = finishAndReadLog();
  EXPECT_TRUE(hasLine(log, "TRACE", "ENTERED :getInstallStatusOfTheMedia ")) << log;
  // Status 0 means that the product has no user actions, so the Install that was asked for is
  // kept. InstallStatusSwitchesBetweenInstallAndReInstall shows status 1.
  EXPECT_TRUE(hasLine(log, "TRACE", "##Install Status is :0")) << log;
  // The session's value follows this text and changes from run to run, so the search stops before
  // it.
  EXPECT_NE(log.find("[TRACE] NAXNative - ##Current Mode  0 Pdb Session "), std::string::npos);
  // The second endApplet of finishAndReadLog finds the folder gone.
  EXPECT_TRUE(hasLine(log, "WARN", "Could not delete the temp folder " + folder + ".")) << log;
}

TEST_F(SessionTest, StartAppletWithoutXmlDataStillReplacesTheTemplate) {
  // A complete media and machine are there, so the refusal can come from nothing but the missing
  // arguments.
  writeSample();
  initialize();
  EXPECT_EQ(sendWithoutXmlData("startApplet"), kInvalid);
  // The template already belongs to this command although the command was refused, so it is
  // replaced before the arguments are read. The session and the folder come later and are still
  // unset.
  MessageObject tmpl = applet()->copyReplyTemplate();
  EXPECT_EQ(tmpl.message, "startApplet");
  EXPECT_EQ(tmpl.xmlData, "");
  EXPECT_EQ(applet()->mdbSession, nullptr);
  EXPECT_EQ(applet()->tempFolder, "");
  EXPECT_TRUE(hasLine(finishAndReadLog(), "FATAL",
                      "could not create the xml from the arguments xml data"));
}

// ---- Modes: how the argument is read, and the Install/ReInstall switch. ----

struct ModeCase {
  // Becomes the test's name, so it is written in letters, digits and underscores.
  const char* label;
  std::string modeElement;  // the whole element, or "" for none
  // 0 is Install, 1 is ReInstall and 2 is UnInstall, the same numbers that the "##Current Mode"
  // log line prints.
  int expectedMode;
};

class ModeTest : public CommandTest, public ::testing::WithParamInterface<ModeCase> {};

// No payload database on the machine, so the mode is what was asked.
TEST_P(ModeTest, ModeIsMatchedWithoutRegardToCase) {
  const ModeCase& c = GetParam();
  // No machine is written, so no install status can switch the mode afterwards and currentMode
  // shows just how the argument was read.
  writeMedia(naxsample::sampleMedia());
  initialize(true);
  // The signature is given in each case because ReInstall and UnInstall don't take the product
  // from the media. Without it those cases would fail for another reason.
  std::string reply = start(c.modeElement + "<media_path>" + mediaFolder() +
                            "</media_path><media_signature>" + kProduct + "</media_signature>");
  EXPECT_EQ(applet()->currentMode, c.expectedMode);
  EXPECT_EQ(applet()->pdbSession, nullptr);
  if (c.expectedMode == NaxApplet::kModeUnInstall) {
    // The legacy lookup needs the payload database.
    EXPECT_EQ(reply, kFailedToOpen);
  } else {
    EXPECT_EQ(reply, resultOne("media_signature", kProduct));
  }
  std::string log = finishAndReadLog();
  // A missing payload database is logged as FATAL even in the modes where the start succeeds, so
  // the log level alone does not say that a start failed.
  EXPECT_TRUE(hasLine(log, "FATAL", "pdbOpenSession kVoskErrNotFound ... ")) << log;
  EXPECT_TRUE(hasLine(log, "TRACE",
                      "##Current Mode  " + std::to_string(c.expectedMode) + " Pdb Session 0"))
      << log;
  // Compares two truth values: the line must be there for UnInstall and must be absent for the
  // other modes.
  EXPECT_EQ(hasLine(log, "FATAL", "Error in pdbGetPayloadData 10"),
            c.expectedMode == NaxApplet::kModeUnInstall)
      << log;
  // Without a payload session the install status is never asked.
  EXPECT_FALSE(hasLine(log, "TRACE", "ENTERED :getInstallStatusOfTheMedia ")) << log;
}

// The whole text is matched, with letter case ignored and blanks kept. "rEiNsTaLl" gives 1, but
// "ReInstall " with a trailing blank gives 0, as do "Re" and "Deinstall". A text that is not
// recognized means Install and is not an error.
INSTANTIATE_TEST_SUITE_P(
    SessionModes, ModeTest,
    ::testing::Values(ModeCase{"absent", "", 0}, ModeCase{"install_lower", "<mode>install</mode>", 0},
                      ModeCase{"reinstall_lower", "<mode>reinstall</mode>", 1},
                      ModeCase{"reinstall_mixed", "<mode>rEiNsTaLl</mode>", 1},
                      ModeCase{"uninstall_capitals", "<mode>UNINSTALL</mode>", 2},
                      ModeCase{"other_word", "<mode>Deinstall</mode>", 0},
                      ModeCase{"empty", "<mode></mode>", 0},
                      ModeCase{"trailing_blank", "<mode>ReInstall </mode>", 0},
                      ModeCase{"prefix_only", "<mode>Re</mode>", 0}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return info.param.label; });

TEST_F(SessionTest, InstallStatusSwitchesBetweenInstallAndReInstall) {
  writeMedia(naxsample::sampleMedia());
  naxsample::MachineContent machine = naxsample::sampleMachine();
  // The second column is left null on purpose. A row for the product is enough to count as
  // installed, whoever the user was.
  machine.userActions.push_back({kProduct, naxsample::Cell(), "2026-02-01 10:00:00"});
  writeMachine(machine);
  initialize(true);
  // Asked Install, but the product has user actions: ReInstall.
  EXPECT_EQ(startInstall(), resultOne("media_signature", kProduct));
  EXPECT_EQ(applet()->currentMode, NaxApplet::kModeReInstall);
  EXPECT_TRUE(hasLine(finishAndReadLog(), "TRACE", "##Install Status is :1"));
}

TEST_F(SessionTest, ReInstallOfAProductWithoutUserActionsRunsAsInstall) {
  // The sample machine has no user actions for the sample product. This is the opposite switch to
  // the test above: ReInstall is asked for and Install is what runs.
  writeSample();
  initialize();
  EXPECT_EQ(start("<mode>ReInstall</mode><media_path>" + mediaFolder() +
                  "</media_path><media_signature>" + kProduct + "</media_signature>"),
            resultOne("media_signature", kProduct));
  EXPECT_EQ(applet()->currentMode, NaxApplet::kModeInstall);
}

// Only Install picks the media's product; ReInstall and UnInstall need it
// named (or left from an earlier session).
TEST_F(SessionTest, ReInstallWithoutSignatureOnAFirstSessionHasNoProduct) {
  // The media does hold a product here, so the failure shows that ReInstall does not fall back on
  // it.
  writeSample();
  initialize();
  EXPECT_EQ(start("<mode>ReInstall</mode><media_path>" + mediaFolder() + "</media_path>"),
            kFailedToOpen);
  EXPECT_TRUE(hasLine(finishAndReadLog(), "FATAL",
                      "error END OF mdbOpenSession -- NO currentProductID."));
}

// ---- Required arguments. ----

TEST_F(SessionTest, InstallWithoutMediaPathIsRefusedWithoutALogLine) {
  writeSample();
  initialize();
  EXPECT_EQ(start("<mode>Install</mode><media_signature>" + kProduct + "</media_signature>"),
            kInvalid);
  // The refusal comes before the media is opened, so there is no session to close afterwards.
  EXPECT_EQ(applet()->mdbSession, nullptr);
  EXPECT_EQ(applet()->currentMode, NaxApplet::kModeInstall);
  std::string log = finishAndReadLog();
  EXPECT_EQ(log.find("[FATAL] NAXNative"), std::string::npos) << log;
  EXPECT_EQ(log.find("[ERROR] NAXNative"), std::string::npos) << log;
}

TEST_F(SessionTest, UnInstallWithoutMediaSignatureIsRefused) {
  writeSample();
  initialize();
  EXPECT_EQ(start("<mode>UnInstall</mode><media_path>" + mediaFolder() + "</media_path>"),
            kInvalid);
  EXPECT_EQ(applet()->mdbSession, nullptr);
  // The mode is stored before the required arguments are checked. A refused start therefore leaves
  // the mode it asked for in the applet.
  EXPECT_EQ(applet()->currentMode, NaxApplet::kModeUnInstall);
}

TEST_F(SessionTest, UnInstallWithAnEmptySignatureFindsNoProduct) {
  writeSample();
  initialize();
  // An empty signature element passes the check for required arguments, unlike a missing one. The
  // start then gets as far as opening the media and fails when it finds no product, so the reply
  // is kFailedToOpen instead of kInvalid.
  EXPECT_EQ(start("<mode>UnInstall</mode><media_path>" + mediaFolder() +
                  "</media_path><media_signature/>"),
            kFailedToOpen);
  // The media session stays open; nothing is rolled back.
  EXPECT_NE(applet()->mdbSession, nullptr);
  EXPECT_TRUE(hasLine(finishAndReadLog(), "FATAL",
                      "error END OF mdbOpenSession -- NO currentProductID."));
}

// ---- Media that cannot be opened. ----

struct BadMediaCase {
  const char* label;
  int layout;  // 0 missing folder, 1 a file, 2 no Media_db.db, 3 damaged, 4 relative missing
  // The number that ends the log line: 1 for a path that does not exist, 4 for something that is
  // there but can't be opened as a database, 8 for a folder without the database.
  int code;
};

class BadMediaTest : public CommandTest, public ::testing::WithParamInterface<BadMediaCase> {};

TEST_P(BadMediaTest, AnswersFailedToOpenSession) {
  const BadMediaCase& c = GetParam();
  // Layout 0 leaves this path uncreated, and layout 4 does not use it. The checks below still look
  // at it in each case.
  const std::string path = naxtest::sandboxDir() + "/bad-media";
  std::string mediaPath = path;
  switch (c.layout) {
    case 1:
      naxtest::writeFile(path, "not a folder");
      break;
    case 2:
      naxtest::makeDirs(path);
      break;
    case 3:
      // A SQLite database begins with a fixed header, so 4096 letters can't be taken for one.
      naxtest::writeFile(path + "/Media_db.db", std::string(4096, 'x'));
      break;
    case 4:
      mediaPath = "../../no-such-media/../media";
      break;
    default:
      break;
  }
  // The machine is a good one, so the failure can be due to the media alone. It also gives the
  // comparison at the end something to protect.
  writeMachine(naxsample::sampleMachine());
  // Both snapshots must be taken after the layout and the machine are written and before the
  // applet does anything.
  const auto before = treeSnapshot(naxtest::sandboxDir() + "/root");
  const auto mediaBefore = treeSnapshot(naxtest::sandboxDir() + "/bad-media");
  initialize();
  EXPECT_EQ(start("<media_path>" + mediaPath + "</media_path>"), kFailedToOpen);
  EXPECT_EQ(applet()->mdbSession, nullptr);
  // mediaPath stays empty after a failed opening. Commands that read files from the media by this
  // path therefore don't go to a place that never opened.
  EXPECT_EQ(applet()->mediaPath, "");
  EXPECT_EQ(applet()->tempFolder, "");
  // Media commands then have no session to ask.
  EXPECT_EQ(send("nax_getPayloads"), kMdbError);
  EXPECT_EQ(send("nax_getSetupManifest"), kGeneric);
  // Ending succeeds although no session was opened and no folder was made.
  EXPECT_EQ(send("endApplet"), kSuccess);
  std::string log = finishAndReadLog();
  EXPECT_TRUE(hasLine(log, "FATAL",
                      "Error in mdbOpenSessionWithMediaDBFolderPath " + std::to_string(c.code)))
      << log;
  // Nothing was created on the media or the machine.
  EXPECT_EQ(treeSnapshot(naxtest::sandboxDir() + "/bad-media"), mediaBefore);
  // By default SQLite creates a database that is missing, so opening the folder of layout 2 could
  // leave a new file there. The layout is part of the condition because layout 3 puts a file at
  // this path itself.
  EXPECT_FALSE(naxtest::pathExists(path + "/Media_db.db") && c.layout == 2);
  EXPECT_EQ(treeSnapshot(naxtest::sandboxDir() + "/root"), before);
}

INSTANTIATE_TEST_SUITE_P(SessionMedia, BadMediaTest,
                         ::testing::Values(BadMediaCase{"missing", 0, 1},
                                           BadMediaCase{"a_file", 1, 4},
                                           BadMediaCase{"no_database", 2, 8},
                                           BadMediaCase{"damaged_database", 3, 4},
                                           BadMediaCase{"relative_missing", 4, 1}),
                         [](const ::testing::TestParamInfo<BadMediaCase>& info) {
                           return info.param.label;
                         });

TEST_F(SessionTest, MediaWithoutSuitesHasNoProduct) {
  naxsample::MediaContent media = naxsample::sampleMedia();
  // The payloads stay and just the list of products is emptied, so the media opens normally and
  // the failure comes one step later.
  media.products.clear();
  writeMedia(media);
  initialize();
  EXPECT_EQ(startInstall(), kFailedToOpen);
  // A start that fails after the media was opened does not close it again. The next test builds on
  // this.
  EXPECT_NE(applet()->mdbSession, nullptr);
  EXPECT_EQ(applet()->currentProductID, "");
  EXPECT_TRUE(hasLine(finishAndReadLog(), "FATAL", "Error in mdbGetProductIDList 8"));
}

// The media session left open by a start without a product is not opened
// again, so no product is chosen the second time.
TEST_F(SessionTest, StartAfterAStartWithoutProduct) {
  naxsample::MediaContent media = naxsample::sampleMedia();
  media.products.clear();
  writeMedia(media);
  initialize();
  // Three starts follow on one applet. This one opens the media and fails for want of a product.
  // The second finds the session open, skips the choice of a product and succeeds with an empty
  // one. The third has a payload database to ask and fails because it can't ask about an empty
  // product.
  EXPECT_EQ(startInstall(), kFailedToOpen);
  // No payload database: the start goes through with an empty product.
  EXPECT_EQ(startInstall(), resultDocument("  <media_signature/>\n"));
  EXPECT_TRUE(fs::is_directory(applet()->tempFolder));
  // With a payload database the empty product stops the install-status query.
  writeMachine(naxsample::sampleMachine());
  EXPECT_EQ(startInstall(), kFailedToOpen);
  // Read before finishAndReadLog, whose endApplet removes the folder. The last check confirms that
  // it is gone.
  std::string firstFolder = applet()->tempFolder;
  std::string log = finishAndReadLog();
  EXPECT_TRUE(hasLine(log, "FATAL",
                      "Error in trying to get the install status ... currentProductID is empty. "
                      "This case should not come."))
      << log;
  EXPECT_FALSE(naxtest::pathExists(firstFolder));
}

TEST_F(SessionTest, TheFirstProductOfTheMediaIsChosen) {
  naxsample::MediaContent media = naxsample::sampleMedia();
  // The sample product comes second, so a choice that favoured it or took the last row would show
  // in the reply.
  media.products = {"{SECOND-SUITE}", kProduct};
  writeMedia(media);
  initialize();
  EXPECT_EQ(startInstall(), resultOne("media_signature", "{SECOND-SUITE}"));
}

TEST_F(SessionTest, AGivenSignatureIsTheProduct) {
  writeSample();
  initialize();
  // The entity is decoded on the way in, and currentProductID holds a plain "&". The reply escapes
  // it again but leaves the apostrophes alone. The signature names no product of the media, and
  // Install accepts it all the same.
  EXPECT_EQ(start("<media_path>" + mediaFolder() +
                  "</media_path><media_signature>{OTHER &amp; 'SUITE'}</media_signature>"),
            resultOne("media_signature", "{OTHER &amp; 'SUITE'}"));
  EXPECT_EQ(applet()->currentProductID, "{OTHER & 'SUITE'}");
}

// Without a media path the installed copy of the media database is used.
TEST_F(SessionTest, ReInstallWithoutMediaPathUsesTheInstalledCopy) {
  writeSample();
  initialize();
  // ReInstall accepts a missing media path, where Install refuses it, but there is no installed
  // copy yet. This first try therefore fails while opening, with the code 8 that is looked for in
  // the log below.
  EXPECT_EQ(start("<mode>ReInstall</mode><media_signature>" + kProduct + "</media_signature>"),
            kFailedToOpen);
  // The installed copy is looked for in the folder that holds pdb.db, so the media is written
  // there for the second try.
  std::string vosk = fs::path(pdbPath()).parent_path().string();
  writeMedia(naxsample::sampleMedia(), vosk);
  EXPECT_EQ(start("<mode>ReInstall</mode><media_signature>" + kProduct + "</media_signature>"),
            resultOne("media_signature", kProduct));
  EXPECT_EQ(applet()->mediaPath, "");
  // An empty media path is no media: the manifest is not looked for below "/".
  EXPECT_EQ(send("nax_getSetupManifest"), kGeneric);
  std::string log = finishAndReadLog();
  EXPECT_TRUE(hasLine(log, "FATAL", "Error in mdbOpenSessionWithMediaDBFolderPath 8")) << log;
  EXPECT_TRUE(hasLine(log, "ERROR", "Could not load setup manifest")) << log;
}

// ---- UnInstall and the legacy session. ----

struct LegacyCase {
  const char* label;
  // When false no row is written and value is not used. That differs from a row whose value is
  // null.
  bool hasRow;
  naxsample::Cell value;
  // "ok" stands for the ordinary reply with the media signature. Other values are compared as they
  // are.
  std::string reply;
  std::string expectedValue;
};

class LegacyTest : public CommandTest, public ::testing::WithParamInterface<LegacyCase> {};

TEST_P(LegacyTest, UnInstallLooksUpTheLegacySession) {
  const LegacyCase& c = GetParam();
  writeMedia(naxsample::sampleMedia());
  naxsample::MachineContent machine = naxsample::sampleMachine();
  machine.payloads.push_back({kProduct, "StudioSuite", "Studio Suite", "2.0", {}, 1, {}});
  // The user action makes the product count as installed, which would turn an Install into a
  // ReInstall. UnInstall must stay as it is even so.
  machine.userActions.push_back({kProduct, "admin", "2026-02-01 10:00:00"});
  if (c.hasRow) machine.payloadData.push_back({kProduct, "0", "LegacySessionID", c.value});
  writeMachine(machine);
  initialize();
  // Set beforehand to tell an untouched value from an overwritten one. Without a row it stays
  // {EARLIER-SESSION}, and with an empty or null value it is emptied and the start fails.
  applet()->pdbLegacyUnInstallSessionValue = "{EARLIER-SESSION}";
  std::string reply = start("<mode>UnInstall</mode><media_path>" + mediaFolder() +
                            "</media_path><media_signature>" + kProduct + "</media_signature>");
  EXPECT_EQ(reply, c.reply == "ok" ? resultOne("media_signature", kProduct) : c.reply);
  // UnInstall is never switched, installed or not.
  EXPECT_EQ(applet()->currentMode, NaxApplet::kModeUnInstall);
  EXPECT_EQ(applet()->pdbLegacyUnInstallSessionValue, c.expectedValue);
  std::string log = finishAndReadLog();
  // A missing row is logged as INFO and the start goes on, while a row without a usable value is
  // FATAL.
  if (!c.hasRow) {
    EXPECT_TRUE(hasLine(log, "INFO",
                        "Uninstall legacy session not found. pdbGetPayloadData kVoskErrNotFound "
                        "... "))
        << log;
  } else if (c.reply != "ok") {
    EXPECT_TRUE(hasLine(log, "FATAL",
                        "Error in uninstall mode pdbLegacyUnInstallSessionValue is empty"))
        << log;
  }
}

INSTANTIATE_TEST_SUITE_P(
    SessionLegacy, LegacyTest,
    ::testing::Values(
        LegacyCase{"found", true, std::string("{LEGACY-42}"), "ok", "{LEGACY-42}"},
        LegacyCase{"no_row_keeps_earlier", false, {}, "ok", "{EARLIER-SESSION}"},
        LegacyCase{"empty_value", true, std::string(""), kFailedToOpen, ""},
        LegacyCase{"null_value", true, {}, kFailedToOpen, ""}),
    [](const ::testing::TestParamInfo<LegacyCase>& info) { return info.param.label; });

// ---- A payload database whose query fails. ----

void dropUserActions(const std::string& pdb) {
  // Must run after the database is written and before a start opens it. ASSERT macros need a
  // function that returns void, and a failure here leaves this helper but not the test that called
  // it.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(pdb.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "DROP TABLE user_actions", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

TEST_F(SessionTest, AFailingInstallStatusQueryFailsTheStart) {
  writeSample();
  dropUserActions(pdbPath());
  initialize();
  // ReInstall is asked for so that the check of the mode below means something. Had the status
  // query answered, this product without user actions would have been switched to Install.
  EXPECT_EQ(start("<mode>ReInstall</mode><media_path>" + mediaFolder() +
                  "</media_path><media_signature>" + kProduct + "</media_signature>"),
            kFailedToOpen);
  // The sessions stay, the mode is the one asked.
  EXPECT_NE(applet()->mdbSession, nullptr);
  EXPECT_NE(applet()->pdbSession, nullptr);
  EXPECT_EQ(applet()->currentMode, NaxApplet::kModeReInstall);
  // The command itself is answered normally and the failure is the value "ERROR" inside the reply.
  // A caller that looks just for an error element would miss it.
  EXPECT_EQ(send("nax_getInstallStatusOfTheMedia",
                 naxargs("<media_signature>" + kProduct + "</media_signature>")),
            resultOne("install_status", "ERROR"));
  EXPECT_TRUE(hasLine(finishAndReadLog(), "FATAL", "Error in getInstallStatusOfTheMedia .."));
}

TEST_F(SessionTest, APayloadDatabaseThatCannotBeOpenedFailsTheStart) {
  writeMedia(naxsample::sampleMedia());
  // The file exists but is no database, which fails the start. A payload database that is absent
  // is tolerated, as ModeTest shows.
  naxtest::writeFile(pdbPath(), std::string(2048, 'z'));
  initialize();
  EXPECT_EQ(startInstall(), kFailedToOpen);
  EXPECT_NE(applet()->mdbSession, nullptr);
  EXPECT_EQ(applet()->pdbSession, nullptr);
  // The product is known although the start failed, so it is chosen before the payload database is
  // opened.
  EXPECT_EQ(applet()->currentProductID, kProduct);
  EXPECT_TRUE(hasLine(finishAndReadLog(), "FATAL", "Error in pdbOpenSession 4"));
}

// ---- Repeated starts and ends. ----

TEST_F(SessionTest, ASecondStartKeepsTheFirstMediaAndLeavesTheFirstFolder) {
  writeSample();
  naxsample::MediaContent other = naxsample::sampleMedia();
  other.products = {"{OTHER-SUITE}"};
  const std::string otherFolder = naxtest::sandboxDir() + "/other-media";
  writeMedia(other, otherFolder);
  initialize();
  EXPECT_EQ(startInstall(), resultOne("media_signature", kProduct));
  const std::string first = applet()->tempFolder;
  // The media session is still open from the first start, so neither the other folder's product
  // nor the signature {X} is taken up, and the reply names the first product.
  EXPECT_EQ(start("<media_path>" + otherFolder + "</media_path><media_signature>{X}</media_signature>"),
            resultOne("media_signature", kProduct));
  const std::string second = applet()->tempFolder;
  EXPECT_NE(first, second);
  // The path does follow the second start, so from here on mediaPath and the open session refer to
  // different media.
  EXPECT_EQ(applet()->mediaPath, otherFolder);
  EXPECT_EQ(send("endApplet"), kSuccess);
  EXPECT_FALSE(naxtest::pathExists(second));
  EXPECT_TRUE(fs::is_directory(first));
  // endApplet removes just the folder of the latest start, so the test has to delete the first one
  // itself.
  fs::remove_all(first);
}

TEST_F(SessionTest, EndAppletBeforeAnyStartRemovesNothing) {
  initialize();
  EXPECT_EQ(send("endApplet"), kSuccess);
  // Sent twice to show that ending again, with nothing left to end, is no error either.
  EXPECT_EQ(send("endApplet"), kSuccess);
  EXPECT_TRUE(hasLine(finishAndReadLog(), "WARN", "Could not delete the temp folder ."));
}

TEST_F(SessionTest, EndAppletNeverRemovesARelativePath) {
  initialize();
  // The working directory belongs to the whole process. It is saved here and put back before the
  // checks, so that a failed check can't leave later tests in the sandbox.
  const fs::path cwd = fs::current_path();
  fs::current_path(naxtest::sandboxDir());
  naxtest::writeFile(naxtest::sandboxDir() + "/relative/kept/file", "x");
  // Set by hand, because startApplet makes absolute paths under /tmp. The working directory is the
  // sandbox at this point, so the relative path leads to a real folder with a file in it.
  applet()->tempFolder = "relative/kept";
  std::string reply = send("endApplet");
  fs::current_path(cwd);
  EXPECT_EQ(reply, kSuccess);
  EXPECT_EQ(naxtest::readFile(naxtest::sandboxDir() + "/relative/kept/file"), "x");
  // Cleared so that the made-up path is not still there for a later endApplet.
  applet()->tempFolder.clear();
}

// ---- nax_openPDBSession and nax_closeMDBSession. ----

TEST_F(SessionTest, OpenPdbSessionWithoutAPayloadDatabase) {
  writeMedia(naxsample::sampleMedia());
  initialize();
  // Here a missing payload database is an error, while startApplet goes on without one in Install
  // and ReInstall.
  EXPECT_EQ(send("nax_openPDBSession"), kGeneric);
  EXPECT_EQ(applet()->pdbSession, nullptr);
  EXPECT_TRUE(hasLine(finishAndReadLog(), "ERROR", "Error in pdbOpenSessionNoCreate 8"));
}

TEST_F(SessionTest, OpenPdbSessionLateDoesNotSwitchTheMode) {
  writeMedia(naxsample::sampleMedia());
  initialize();
  EXPECT_EQ(start("<mode>ReInstall</mode><media_path>" + mediaFolder() +
                  "</media_path><media_signature>" + kProduct + "</media_signature>"),
            resultOne("media_signature", kProduct));
  // The database appears after the start, so the start could not ask for the install status and
  // ReInstall was kept.
  writeMachine(naxsample::sampleMachine());
  EXPECT_EQ(send("nax_openPDBSession"), kSuccess);
  DBHandle* opened = applet()->pdbSession;
  EXPECT_NE(opened, nullptr);
  EXPECT_EQ(send("nax_openPDBSession"), kSuccess);
  // The second call answers success but keeps the handle it finds. Opening again would leave the
  // first handle without an owner.
  EXPECT_EQ(applet()->pdbSession, opened);
  // This product has no user actions, so a new start would switch to Install. Opening the database
  // late does not make up for that query.
  EXPECT_EQ(applet()->currentMode, NaxApplet::kModeReInstall);
  // Asks for a value from the machine to show that the session opened late can really be used.
  EXPECT_EQ(send("nax_getPayloadStatus", naxargs("<payloadid>{SHARED-RUNTIME-3.2}</payloadid>")),
            resultOne("payload_status", "1"));
}

TEST_F(SessionTest, CloseMdbSessionMidSession) {
  writeSample();
  initialize(true);
  EXPECT_EQ(startInstall(), resultOne("media_signature", kProduct));
  EXPECT_EQ(send("nax_closeMDBSession"), resultOne("success", "Closed Mdb Session Sucessfully"));
  // Closing twice is a success both times, and just the text tells the two apart.
  EXPECT_EQ(send("nax_closeMDBSession"), resultOne("success", "Mdb Session is already closed"));
  EXPECT_EQ(applet()->mdbSession, nullptr);
  EXPECT_EQ(applet()->currentProductID, kProduct);
  EXPECT_EQ(send("nax_getEulaLanguages"), kMdbError);
  EXPECT_EQ(send("nax_getEula", naxargs("<eula_language>en_US</eula_language>")), kMdbError);
  // The payload database and the media path are still there.
  EXPECT_EQ(send("nax_getPayloadStatus", naxargs("<payloadid>{SHARED-RUNTIME-3.2}</payloadid>")),
            resultOne("payload_status", "1"));
  // The manifest is found through mediaPath and not through the media session, so it can still be
  // read after the session is closed.
  EXPECT_EQ(replyValue(send("nax_getSetupManifest"), "//product/@id"), kProduct);
  // The next start opens the media again and chooses its product anew.
  const std::string first = applet()->tempFolder;
  naxsample::MediaContent other = naxsample::sampleMedia();
  other.products = {"{OTHER-SUITE}"};
  writeMedia(other, naxtest::sandboxDir() + "/other");
  // No signature is given, so the reply shows the choice made from the media. In
  // ASecondStartKeepsTheFirstMediaAndLeavesTheFirstFolder the session was still open and the old
  // product stayed.
  EXPECT_EQ(start("<media_path>" + naxtest::sandboxDir() + "/other</media_path>"),
            resultOne("media_signature", "{OTHER-SUITE}"));
  fs::remove_all(first);
  EXPECT_TRUE(hasLine(finishAndReadLog(), "TRACE", "return value from mdbCloseSession :0"));
}

// ---- Other programs on the machine's databases while a session holds them. ----

const std::string kRuntime = "{SHARED-RUNTIME-3.2}";

// Sends the command anew for each reading, so the result is what the open session sees in the
// database at that moment.
std::string runtimeStatus() {
  return replyValue(send("nax_getPayloadStatus", naxargs("<payloadid>" + kRuntime + "</payloadid>")),
                    "//payload_status");
}

// Another program may switch pdb.db to WAL. Its commits then reach the
// session only while the session's connection keeps its lock on the file,
// which also tells the other program, when it closes, that it is not the
// last connection and must leave the WAL and its index alone.
TEST_F(SessionTest, ASessionOnAPayloadDatabaseInWalModeReadsEveryCommitOfAnotherProgram) {
  writeSample();
  const std::string pdb = pdbPath();
  // WAL mode is stored in the database file, so it lasts after the program that set it has ended.
  // The output is checked because SQLite answers with the old mode when it can't switch.
  ASSERT_EQ(dbfixture::runSqliteProgram(pdb, "PRAGMA journal_mode=WAL").output, "wal\n");
  initialize();
  ASSERT_EQ(startInstall(), resultOne("media_signature", kProduct));
  std::string seen = runtimeStatus();
  // Each pass runs a separate program that opens the database, commits and closes. A program that
  // took itself for the last connection would delete both side files on closing, and the session
  // would miss what came later.
  for (const char* state : {"7", "9"}) {
    naxtest::ShellResult commit = dbfixture::runSqliteProgram(
        pdb, std::string("UPDATE payloads SET installState = ") + state +
                 " WHERE PayloadID = '" + kRuntime + "'");
    ASSERT_EQ(commit.exitCode, 0) << commit.output;
    EXPECT_TRUE(naxtest::pathExists(pdb + "-wal")) << "deleted under the session";
    EXPECT_TRUE(naxtest::pathExists(pdb + "-shm")) << "deleted under the session";
    seen += "," + runtimeStatus();
  }
  // The readings are gathered in one string, so a stale value shows its place. A session that
  // missed the second commit would give "1,7,7".
  EXPECT_EQ(seen, "1,7,9");
}

// A media whose manifest is a link to the machine's pdb.db, which the
// session holds in WAL mode: the manifest reader (which follows links) must
// not open the database and so release the session's lock on it.
TEST_F(SessionTest, AManifestLinkedToThePayloadDatabaseLeavesTheSessionItsLock) {
  writeSample();
  const std::string pdb = pdbPath();
  ASSERT_EQ(dbfixture::runSqliteProgram(pdb, "PRAGMA journal_mode=WAL").output, "wal\n");
  const std::string manifest = mediaFolder() + "/setup.xml";
  ASSERT_TRUE(fs::remove(manifest));
  // Opening the media's manifest now means opening pdb.db. POSIX file locks belong to the process,
  // and closing any descriptor of a file drops all the locks the process holds on it, so even a
  // brief read would cost the session its lock.
  fs::create_symlink(pdb, manifest);
  initialize();
  ASSERT_EQ(startInstall(), resultOne("media_signature", kProduct));
  // The holder is read before and after the command. The first reading must be this process, or
  // the comparison below would prove nothing.
  const std::string session = naxtest::sqliteSharedLockHolder(pdb);
  ASSERT_EQ(session, std::to_string(getpid()));
  EXPECT_EQ(send("nax_getSetupManifest"), kGeneric);
  EXPECT_EQ(naxtest::sqliteSharedLockHolder(pdb), session) << "the reader released the lock";
  EXPECT_TRUE(hasLine(finishAndReadLog(), "ERROR", "Could not load setup manifest"));
}

// A connection of the host's own process reads pdb.db inside a transaction,
// which keeps every other program from committing until it ends; starting a
// session on the same file must not lift that.
TEST_F(SessionTest, AHostsReadTransactionOnThePayloadDatabaseStillKeepsOtherProgramsOut) {
  writeSample();
  // This connection lives in the same process as the applet, so its locks are open to the same
  // loss when another descriptor of the file is closed.
  dbfixture::FixtureDb host(pdbPath());
  host.exec("BEGIN");
  // BEGIN alone takes no lock in SQLite. The first read does, so this query is what really starts
  // to keep other programs out.
  ASSERT_EQ(host.column("SELECT installState FROM payloads WHERE PayloadID = '" + kRuntime + "'"),
            "1");
  initialize();
  ASSERT_EQ(startInstall(), resultOne("media_signature", kProduct));
  // Run as a separate program because locks of this kind don't hold against the process that owns
  // them. It must fail with the lock error, which shows that the start left the host's lock in
  // place.
  naxtest::ShellResult insert = dbfixture::runSqliteProgram(
      pdbPath(), "INSERT INTO user_actions VALUES ('{OTHER-SUITE}', 'other', '2026-03-01')");
  EXPECT_NE(insert.exitCode, 0);
  EXPECT_NE(insert.output.find("database is locked"), std::string::npos) << insert.output;
  host.exec("COMMIT");
  // Confirms that the refused insert left no row, now that the transaction is over.
  EXPECT_EQ(host.column("SELECT count(*) FROM user_actions WHERE product_id = '{OTHER-SUITE}'"),
            "0");
}

// A FIFO named vosk.db-journal in root's folder, beside the database that
// every commit and close of a session backs up: the commands that end in a
// backup answer as before, at once. The backup fails as a failed copy does,
// and nothing ever opened the FIFO.
struct BackupCommand {
  const char* name;
  // A function and not a finished string, so that values such as the sandbox folder are read while
  // the test runs and not when the list of cases is built.
  std::string (*arguments)();
};

struct BackupCommandsCase {
  const char* label;
  // Sent in this order, once without the FIFO and once with it, so the list must leave the applet
  // in a state from which it can run again.
  std::vector<BackupCommand> commands;
};

// Must name the folder that writeSample fills. Otherwise the first round fails at its check for an
// error element.
std::string sampleMediaArguments() {
  return naxargs("<media_path>" + naxtest::sandboxDir() + "/media/Studio Suite</media_path>");
}
std::string noArguments() { return ""; }
std::string runtimeArguments() { return naxargs("<payloadid>" + kRuntime + "</payloadid>"); }

// GoogleTest finds this by its argument type and prints the label. Without it a failing case would
// be shown as raw bytes.
void PrintTo(const BackupCommandsCase& c, std::ostream* os) { *os << c.label; }

class BackupBesideAFifoTest : public CommandTest,
                              public ::testing::WithParamInterface<BackupCommandsCase> {};

TEST_P(BackupBesideAFifoTest, AnswersAsBeforeAndNeverWaits) {
  writeSample();
  std::string qmr, error;
  ASSERT_TRUE(naxsample::machineQmrDatabasePath(&qmr));
  // Gives the lookup case a row to find for the runtime. The session case doesn't need it, but the
  // set-up is shared.
  ASSERT_TRUE(naxsample::writeQmrDatabase(
      qmr, {{{"1", kRuntime, "RLMConfigPath", std::string("/tmp")}}}, &error))
      << error;
  initialize();
  std::vector<std::string> before;
  // The first round records the ordinary replies and leaves behind vosk.db and its backup, both of
  // which the checks below need. An error here would make the second round compare one error with
  // another.
  for (const BackupCommand& command : GetParam().commands) {
    before.push_back(send(command.name, command.arguments()));
    ASSERT_EQ(before.back().find("<error>"), std::string::npos) << before.back();
  }
  const std::string vosk = fs::path(pdbPath()).parent_path().string() + "/vosk.db";
  ASSERT_TRUE(fs::is_regular_file(vosk));
  const std::string journal = vosk + "-journal";
  ASSERT_EQ(::mkfifo(journal.c_str(), 0644), 0);
  // Opening a FIFO for reading blocks until a writer comes. The releaser is set up before the
  // second round, so that a command that did open the FIFO shows up in its count.
  FifoReleaser releaser({journal}, true);

  for (std::size_t i = 0; i < GetParam().commands.size(); ++i) {
    const BackupCommand& command = GetParam().commands[i];
    EXPECT_EQ(send(command.name, command.arguments()), before[i]) << command.name;
  }
  releaser.release();
  EXPECT_EQ(releaser.readersReleased(), 0) << "the backup waited on the FIFO";
  // The FIFO must still be one, neither deleted nor replaced by a regular file.
  EXPECT_TRUE(fs::is_fifo(journal));
  std::vector<std::string> backups;
  for (const auto& entry : fs::directory_iterator(fs::path(vosk).parent_path().parent_path() /
                                                  "backup")) {
    backups.push_back(entry.path().filename().string());
  }
  // The one file is the backup from the first round. A failed copy must leave nothing beside it,
  // not even under another name.
  EXPECT_EQ(backups, std::vector<std::string>{"vosk.db"}) << "a partial copy was left";
}

// The lookup runs without startApplet, so the case also covers a command that ends in a backup
// with no applet session started.
INSTANTIATE_TEST_SUITE_P(
    SessionBackup, BackupBesideAFifoTest,
    ::testing::Values(
        BackupCommandsCase{"session_start_and_end",
                           {{"startApplet", sampleMediaArguments}, {"endApplet", noArguments}}},
        BackupCommandsCase{"qmr_lookup",
                           {{"nax_getRLMConfigPathOfPayloadFromQMR", runtimeArguments}}}),
    [](const ::testing::TestParamInfo<BackupCommandsCase>& info) { return info.param.label; });

// ---- nax_getInstallStatusOfTheMedia. ----

struct InstallStatusCase {
  const char* label;
  // When false no session is open, and the answer is "NO" even for a product that the machine has
  // as installed.
  bool started;
  std::string arguments;
  std::string reply;
};

class InstallStatusTest : public CommandTest,
                          public ::testing::WithParamInterface<InstallStatusCase> {};

TEST_P(InstallStatusTest, Answers) {
  const InstallStatusCase& c = GetParam();
  writeMedia(naxsample::sampleMedia());
  naxsample::MachineContent machine = naxsample::sampleMachine();
  // An installed product with both language texts, one with an empty
  // language and one whose texts are SQL NULL.
  for (const char* product : {"{PHOTO-SUITE-1.0}", "{EMPTY-LANG}", "{NULL-LANG}"}) {
    // The three products get the same payload and user action rows, so just their language rows
    // can make their replies differ.
    machine.payloads.push_back({product, {}, {}, {}, {}, 1, {}});
    machine.userActions.push_back({product, "admin", "2026-01-01"});
  }
  machine.payloadData.push_back({"{PHOTO-SUITE-1.0}", "0", "installLanguage", "de_DE"});
  machine.payloadData.push_back(
      {"{PHOTO-SUITE-1.0}", "0", "installedLanguages", "de_DE,en_US & <fr_FR>"});
  machine.payloadData.push_back({"{EMPTY-LANG}", "0", "installLanguage", ""});
  machine.payloadData.push_back({"{EMPTY-LANG}", "0", "installedLanguages", "en_US"});
  machine.payloadData.push_back({"{NULL-LANG}", "0", "installLanguage", {}});
  // Only domain 0 counts.
  machine.payloadData.push_back({"{NULL-LANG}", "1", "installedLanguages", "ja_JP"});
  writeMachine(machine);
  initialize();
  if (c.started) {
    ASSERT_EQ(startInstall(), resultOne("media_signature", kProduct));
  }
  EXPECT_EQ(send("nax_getInstallStatusOfTheMedia", c.arguments), c.reply);
}

// An empty language is left out here, whereas nax_getPayloadsInfo writes an empty element for it.
// The "quotes" case shows that a signature is compared as text: {PHOTO-SUITE-1.0} is installed,
// but with the added quotes and OR it names another product and gives "NO". An empty and a missing
// signature are both kInvalid, while arguments that aren't XML are kGeneric.
INSTANTIATE_TEST_SUITE_P(
    SessionInstallStatus, InstallStatusTest,
    ::testing::Values(
        InstallStatusCase{"before_start", false,
                          naxargs("<media_signature>{PHOTO-SUITE-1.0}</media_signature>"),
                          resultOne("install_status", "NO")},
        InstallStatusCase{"installed_with_languages", true,
                          naxargs("<media_signature>{PHOTO-SUITE-1.0}</media_signature>"),
                          resultDocument("  <install_status>YES</install_status>\n"
                                         "  <install_language>de_DE</install_language>\n"
                                         "  <install_language_list>de_DE,en_US &amp; "
                                         "&lt;fr_FR&gt;</install_language_list>\n")},
        InstallStatusCase{"empty_language", true,
                          naxargs("<media_signature>{EMPTY-LANG}</media_signature>"),
                          resultDocument("  <install_status>YES</install_status>\n"
                                         "  <install_language_list>en_US</install_language_list>\n")},
        InstallStatusCase{"null_language_other_domain", true,
                          naxargs("<media_signature>{NULL-LANG}</media_signature>"),
                          resultOne("install_status", "YES")},
        InstallStatusCase{"not_installed", true,
                          naxargs("<media_signature>" + kProduct + "</media_signature>"),
                          resultOne("install_status", "NO")},
        InstallStatusCase{"quotes", true,
                          naxargs("<media_signature>{PHOTO-SUITE-1.0}' OR '1'='1</media_signature>"),
                          resultOne("install_status", "NO")},
        InstallStatusCase{"empty_signature", true, naxargs("<media_signature/>"), kInvalid},
        InstallStatusCase{"missing_signature", true, naxargs("<media_sig>x</media_sig>"), kInvalid},
        InstallStatusCase{"not_a_document", true, "just text", kGeneric}),
    [](const ::testing::TestParamInfo<InstallStatusCase>& info) { return info.param.label; });

TEST_F(SessionTest, InstallStatusLogLines) {
  initialize();
  // Missing arguments are kGeneric and a warning here, while startApplet answers kInvalid and logs
  // the same text as FATAL. Nothing was written or started, so the arguments are checked without
  // any database.
  EXPECT_EQ(sendWithoutXmlData("nax_getInstallStatusOfTheMedia"), kGeneric);
  EXPECT_EQ(send("nax_getInstallStatusOfTheMedia", naxargs("<media_signature></media_signature>")),
            kInvalid);
  std::string log = finishAndReadLog();
  EXPECT_TRUE(hasLine(log, "WARN", "could not create the xml from the arguments xml data")) << log;
  EXPECT_TRUE(hasLine(log, "WARN", "Could not retrieve media signature from the arguments."))
      << log;
}

}  // namespace
}  // namespace commandtest
