// Every registered command of the install session under bad input: no or a
// broken argument document, hostile argument texts, bytes that are not
// UTF-8, and the states before startApplet, after nax_closeMDBSession and
// after endApplet. The answer is always the command's own error reply or its
// neutral answer, and nothing is written outside the session's folder.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/command_fixture.h"
#include "frame/message_object.h"

namespace commandtest {
namespace {

namespace fs = std::filesystem;

const std::string kProduct = naxsample::kSampleProductID;
const std::string kCore = naxargs("<payloadid>{STUDIO-CORE-2.0}</payloadid>");
const std::string kRuntime = naxargs("<payloadid>{SHARED-RUNTIME-3.2}</payloadid>");
const std::string kOldRuntimeUpgrades =
    naxargs("<payloadid>{SHARED-RUNTIME-3.1}</payloadid><constraint>1</constraint>");
const std::string kPhotoSuite = naxargs("<media_signature>{PHOTO-SUITE-1.0}</media_signature>");
const std::string kEnglish = naxargs("<eula_language>en_US</eula_language>");
const std::string kCoreIcon = naxargs(
    "<resourceType>ProductIcon</resourceType><payloadid>{STUDIO-CORE-2.0}</payloadid>");
const std::string kLegacyCore = naxargs("<payloadid>{KT9-CORE-1.0}</payloadid>");
const std::string kEmptyLegacyPayloads = resultDocument("  <payloads/>\n");

struct Row {
  std::string command;
  std::string arguments;
  std::string reply;  // "manifest": the sample's setup manifest re-serialised
};

class BadInputTest : public CommandTest {
 protected:
  void SetUp() override {
    writeSample();
    initialize();
    manifest_ = naxtest::readFile(mediaFolder() + "/setup.xml");
  }
  void expectRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.command + " " + row.arguments);
      std::string reply =
          row.arguments == "-" ? sendWithoutXmlData(row.command) : send(row.command, row.arguments);
      if (row.reply == "manifest") {
        EXPECT_EQ(replyValue(reply, "//setupManifest/product/@id"), kProduct) << reply;
      } else {
        EXPECT_EQ(reply, row.reply);
      }
    }
  }
  // Rows of the commands that read the media database, which then answer
  // the database error, and of the legacy commands, which need no media
  // session and answer as they answer now, in the open session.
  std::vector<Row> rowsWithoutMediaSession() {
    return {
        {"nax_getMediaBranding", kCoreIcon, kMdbError},
        {"nax_getPayloadDependency", kCore, kMdbError},
        {"nax_getPayloadsInfo", "", kMdbError},
        {"nax_getLegacyPayloads", "", send("nax_getLegacyPayloads")},
        {"nax_getLegacyPayloadData", kLegacyCore, send("nax_getLegacyPayloadData", kLegacyCore)},
        {"nax_getLegacyPayloadStatus", kLegacyCore, resultOne("payload_status", "1")},
        {"nax_getLegacyProxy", "", send("nax_getLegacyProxy")},
    };
  }
  std::string manifest_;
};

// ---- The states around a session. ----

TEST_F(BadInputTest, BeforeAnyStartApplet) {
  // No session and an empty media path: nothing is read below "/".
  expectRows({
      {"nax_getEula", kEnglish, kMdbError},
      {"nax_getEulaLanguages", "", kMdbError},
      {"nax_getPayloads", "", kMdbError},
      {"nax_getPayloadData", kCore, kMdbError},
      {"nax_getPayloadStatus", kRuntime, resultOne("payload_status", "0")},
      {"nax_getDependentsWithConstraint", kOldRuntimeUpgrades, kGeneric},
      {"nax_getSetupManifest", "", kGeneric},
      {"nax_getInstallStatusOfTheMedia", kPhotoSuite, resultOne("install_status", "NO")},
      {"nax_closeMDBSession", "", resultOne("success", "Mdb Session is already closed")},
      {"nax_getMediaBranding", kCoreIcon, kMdbError},
      {"nax_getPayloadDependency", kCore, kMdbError},
      {"nax_getPayloadsInfo", "", kMdbError},
      {"nax_getLegacyPayloads", "", kEmptyLegacyPayloads},
      {"nax_getLegacyPayloadData", kLegacyCore, kInvalid},
      // The Vosk database opens without a session; no product has no collection.
      {"nax_getLegacyPayloadStatus", kLegacyCore, resultOne("payload_status", "0")},
      {"nax_getLegacyProxy", "", kGeneric},
      {"endApplet", "", kSuccess},
  });
  EXPECT_EQ(applet()->mediaPath, "");
  std::string log = finishAndReadLog();
  EXPECT_TRUE(hasLine(log, "ERROR", "Error in getting mdbGetEulaData 10")) << log;
  EXPECT_TRUE(hasLine(log, "FATAL", "Error in getting ProductPayloads 10")) << log;
  EXPECT_TRUE(hasLine(log, "ERROR", "Could not load setup manifest")) << log;
  EXPECT_TRUE(hasLine(log, "WARN", "Error in getting mdbGetBrandingData 10")) << log;
  EXPECT_TRUE(hasLine(log, "ERROR", "Error in getting mdbGetDependencyDataEx 10")) << log;
  EXPECT_TRUE(hasLine(log, "FATAL", "Could not load setup manifest")) << log;
  // Neither manifest was looked for at the root of the file system.
  EXPECT_EQ(log.find("/setup.xml"), std::string::npos) << log;
}

TEST_F(BadInputTest, AfterCloseMdbSession) {
  ASSERT_EQ(startInstall(), resultOne("media_signature", kProduct));
  const std::vector<Row> mediaRows = rowsWithoutMediaSession();
  ASSERT_EQ(send("nax_closeMDBSession"), resultOne("success", "Closed Mdb Session Sucessfully"));
  expectRows(mediaRows);
  expectRows({
      {"nax_getEula", kEnglish, kMdbError},
      {"nax_getEulaLanguages", "", kMdbError},
      {"nax_getPayloads", "", kMdbError},
      {"nax_getPayloadData", kCore, kMdbError},
      {"nax_getPayloadStatus", kRuntime, resultOne("payload_status", "1")},
      {"nax_getDependentsWithConstraint", kOldRuntimeUpgrades,
       resultOne("payloadid", "{SHARED-RUNTIME-3.2}")},
      {"nax_getSetupManifest", "", "manifest"},
      {"nax_getInstallStatusOfTheMedia", kPhotoSuite, resultOne("install_status", "YES")},
      {"nax_closeMDBSession", "", resultOne("success", "Mdb Session is already closed")},
      {"nax_openPDBSession", "", kSuccess},
  });
}

TEST_F(BadInputTest, AfterEndApplet) {
  ASSERT_EQ(startInstall(), resultOne("media_signature", kProduct));
  const std::vector<Row> mediaRows = rowsWithoutMediaSession();
  ASSERT_EQ(send("nax_getLegacyPayloadStatus", kLegacyCore), resultOne("payload_status", "1"));
  ASSERT_NE(applet()->voskSession, nullptr);
  ASSERT_EQ(send("endApplet"), kSuccess);
  EXPECT_EQ(applet()->voskSession, nullptr);
  // The legacy commands keep reading below the ended session's media path,
  // and the Vosk session opens again.
  expectRows(mediaRows);
  expectRows({
      {"nax_getEula", kEnglish, kMdbError},
      {"nax_getEulaLanguages", "", kMdbError},
      {"nax_getPayloads", "", kMdbError},
      {"nax_getPayloadData", kCore, kMdbError},
      {"nax_getPayloadStatus", kRuntime, resultOne("payload_status", "0")},
      {"nax_getDependentsWithConstraint", kOldRuntimeUpgrades, kGeneric},
      // The media path of the ended session is kept.
      {"nax_getSetupManifest", "", "manifest"},
      {"nax_getInstallStatusOfTheMedia", kPhotoSuite, resultOne("install_status", "NO")},
      {"nax_closeMDBSession", "", resultOne("success", "Mdb Session is already closed")},
      {"endApplet", "", kSuccess},
  });
}

// ---- Argument documents that are missing, empty, not XML, or under another
// root, for every command. ----

TEST_F(BadInputTest, BrokenArgumentDocuments) {
  ASSERT_EQ(startInstall(), resultOne("media_signature", kProduct));
  const std::string languages = send("nax_getEulaLanguages");
  const std::string payloads = send("nax_getPayloads");
  const std::string legacyPayloads = send("nax_getLegacyPayloads");
  const std::string legacyProxy = send("nax_getLegacyProxy");
  const std::string info = replyValue(send("nax_getPayloadsInfo"), "//payloads/payload/payloadID");
  for (const std::string& broken : {std::string("-"), std::string(""), std::string("not xml"),
                                    std::string("<other><payloadid>{STUDIO-CORE-2.0}</payloadid>"
                                                "<eula_language>en_US</eula_language>"
                                                "<media_signature>x</media_signature>"
                                                "<media_path>/</media_path>"
                                                "<constraint>1</constraint></other>")}) {
    bool parses = broken.rfind("<other>", 0) == 0;
    expectRows({
        {"startApplet", broken, kInvalid},
        {"nax_getEula", broken, kInvalid},
        {"nax_getEulaLanguages", broken, languages},
        {"nax_getPayloads", broken, payloads},
        {"nax_getPayloadData", broken, kGeneric},
        {"nax_getPayloadStatus", broken, kGeneric},
        {"nax_getDependentsWithConstraint", broken, kGeneric},
        {"nax_getSetupManifest", broken, "manifest"},
        {"nax_getInstallStatusOfTheMedia", broken, parses ? kInvalid : kGeneric},
        {"nax_openPDBSession", broken, kSuccess},
        {"nax_getMediaBranding", broken, kGeneric},
        {"nax_getPayloadDependency", broken, parses ? kInvalid : kGeneric},
        {"nax_getLegacyPayloads", broken, legacyPayloads},
        {"nax_getLegacyPayloadData", broken, kInvalid},
        {"nax_getLegacyPayloadStatus", broken,
         parses ? kInvalid : "<error>Internal Error Occured.</error>"},
        {"nax_getLegacyProxy", broken, legacyProxy},
    });
    // Its icons are new files on every call, so only its first payload is compared.
    EXPECT_EQ(replyValue(broken == "-" ? sendWithoutXmlData("nax_getPayloadsInfo")
                                       : send("nax_getPayloadsInfo", broken),
                         "//payloads/payload/payloadID"),
              info);
  }
  // startApplet's failures left the session as it was.
  EXPECT_EQ(applet()->currentProductID, kProduct);
  EXPECT_NE(applet()->mdbSession, nullptr);
  EXPECT_EQ(send("nax_closeMDBSession", "not xml"),
            resultOne("success", "Closed Mdb Session Sucessfully"));
}

// ---- Hostile texts: quotes, markup, "../". ----

TEST_F(BadInputTest, HostileArgumentTextsAreLookedUpLiterally) {
  ASSERT_EQ(startInstall(), resultOne("media_signature", kProduct));
  const std::string payloads = send("nax_getPayloads");
  for (const std::string& id :
       {std::string("{STUDIO-CORE-2.0}' OR '1'='1"), std::string("x'; DROP TABLE Payloads; --"),
        std::string("\"{STUDIO-CORE-2.0}\""), std::string("&lt;script&gt;&amp;&quot;&apos;"),
        std::string("<![CDATA[{STUDIO-CORE-2.0}]]>x"), std::string("../../../../etc/passwd"),
        std::string("%s%n%d")}) {
    expectRows({
        {"nax_getPayloadData", naxargs("<payloadid>" + id + "</payloadid>"), kMdbError},
        {"nax_getPayloadStatus", naxargs("<payloadid>" + id + "</payloadid>"),
         resultOne("payload_status", "0")},
        {"nax_getDependentsWithConstraint",
         naxargs("<payloadid>" + id + "</payloadid><constraint>1</constraint>"), kRecordNotFound},
        {"nax_getEula", naxargs("<eula_language>" + id + "</eula_language>"), kMdbError},
        {"nax_getInstallStatusOfTheMedia", naxargs("<media_signature>" + id + "</media_signature>"),
         resultOne("install_status", "NO")},
        {"nax_getMediaBranding",
         naxargs("<resourceType>" + id + "</resourceType><payloadid>" + id + "</payloadid>"),
         kRecordNotFound},
        {"nax_getPayloadDependency", naxargs("<payloadid>" + id + "</payloadid>"),
         kRecordNotFound},
        {"nax_getLegacyPayloadData", naxargs("<payloadid>" + id + "</payloadid>"), kInvalid},
        {"nax_getLegacyPayloadStatus", naxargs("<payloadid>" + id + "</payloadid>"),
         resultOne("payload_status", "0")},
    });
  }
  // Every table is intact.
  EXPECT_EQ(send("nax_getPayloads"), payloads);
  EXPECT_EQ(replyValue(send("nax_getEula", kEnglish), "//result/eula").substr(0, 11), "STUDIO SUIT");
}

TEST_F(BadInputTest, AMediaPathIsTakenAsGiven) {
  // "../" that leads back to the media opens it; the path is kept as given.
  const std::string roundabout = mediaFolder() + "/../../media/./Studio Suite";
  EXPECT_EQ(start("<media_path>" + roundabout + "</media_path>"),
            resultOne("media_signature", kProduct));
  EXPECT_EQ(applet()->mediaPath, roundabout);
  EXPECT_EQ(replyValue(send("nax_getSetupManifest"), "//setupManifest/product/@id"), kProduct);
}

// ---- Bytes that are not UTF-8. ----

TEST_F(BadInputTest, ACommandDocumentWithBytesThatAreNotUtf8IsNotRun) {
  ASSERT_EQ(startInstall(), resultOne("media_signature", kProduct));
  const std::string folder = applet()->tempFolder;
  // The whole command is refused before any handler sees it: not even the
  // reply template changes.
  EXPECT_EQ(send("startApplet", naxargs("<media_path>/tmp/\xff\xfe</media_path>")), kNotFound);
  EXPECT_EQ(send("nax_getEula", naxargs("<eula_language>en\xc3</eula_language>")), kNotFound);
  EXPECT_EQ(send("endApplet", naxargs("<x>\xed\xa0\x80</x>")), kNotFound);
  EXPECT_EQ(send("nax_getPayloadData", naxargs("<payloadid>&#1;</payloadid>")), kNotFound);
  EXPECT_EQ(applet()->copyReplyTemplate().xmlData,
            naxargs("<mode>Install</mode><media_path>" + mediaFolder() + "</media_path>"));
  EXPECT_EQ(applet()->tempFolder, folder);
  EXPECT_TRUE(fs::is_directory(folder));
}

// Handed to the dispatcher directly, argument texts that are not UTF-8 are
// an argument document that does not parse.
TEST_F(BadInputTest, ArgumentsThatAreNotUtf8AreADocumentThatDoesNotParse) {
  ASSERT_EQ(startInstall(), resultOne("media_signature", kProduct));
  const std::vector<Row> rows = {
      {"startApplet", "<naxargs><media_path>\xff</media_path></naxargs>", kInvalid},
      {"nax_getEula", "<naxargs><eula_language>\xff</eula_language></naxargs>", kInvalid},
      {"nax_getPayloadData", "<naxargs><payloadid>\xff</payloadid></naxargs>", kGeneric},
      {"nax_getPayloadStatus", "<naxargs><payloadid>\xff</payloadid></naxargs>", kGeneric},
      {"nax_getDependentsWithConstraint",
       "<naxargs><payloadid>\xff</payloadid><constraint>1</constraint></naxargs>", kGeneric},
      {"nax_getInstallStatusOfTheMedia",
       "<naxargs><media_signature>\xff</media_signature></naxargs>", kGeneric},
      {"nax_getMediaBranding",
       "<naxargs><resourceType>\xff</resourceType><payloadid>x</payloadid></naxargs>", kGeneric},
      {"nax_getPayloadDependency", "<naxargs><payloadid>\xff</payloadid></naxargs>", kGeneric},
      {"nax_getLegacyPayloadData", "<naxargs><payloadid>\xff</payloadid></naxargs>", kInvalid},
      {"nax_getLegacyPayloadStatus", "<naxargs><payloadid>\xff</payloadid></naxargs>",
       "<error>Internal Error Occured.</error>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    MessageObject msg;
    msg.message = row.command;
    msg.xmlData = row.arguments;
    char* reply = applet()->executeMethod(&msg);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(std::string(reply), row.reply);
    freeMemory(reply);
  }
}

// ---- Nothing is written outside the session's temporary folder. ----

TEST_F(BadInputTest, ASessionWritesNothingOutsideItsFolder) {
  const std::string sandbox = naxtest::sandboxDir();
  auto snapshot = [&] {
    auto tree = treeSnapshot(sandbox);
    // The log file is the library's to write, and so is the backup copy of
    // vosk.db that every close of the payload or Vosk database refreshes.
    for (auto it = tree.begin(); it != tree.end();) {
      bool own = it->first.find("/home/Library/Logs") != std::string::npos ||
                 it->first.find("/Orvex/backup") != std::string::npos;
      it = own ? tree.erase(it) : ++it;
    }
    return tree;
  };
  const auto before = snapshot();
  ASSERT_EQ(startInstall(), resultOne("media_signature", kProduct));
  const std::string folder = applet()->tempFolder;
  for (const char* name :
       {"nax_getEula", "nax_getEulaLanguages", "nax_getPayloads", "nax_getPayloadData",
        "nax_getPayloadStatus", "nax_getDependentsWithConstraint", "nax_getSetupManifest",
        "nax_getInstallStatusOfTheMedia", "nax_openPDBSession"}) {
    for (const std::string& args :
         {kEnglish, kCore, kOldRuntimeUpgrades, kPhotoSuite, std::string("-"),
          naxargs("<payloadid>../../x</payloadid><eula_language>../x</eula_language>"
                  "<media_signature>../x'\"</media_signature><constraint>1</constraint>")}) {
      if (args == "-") {
        sendWithoutXmlData(name);
      } else {
        send(name, args);
      }
    }
  }
  // The commands that write files, and the legacy ones, with names that try
  // to lead out of their folders.
  const std::string outside = "nax-bad-input-" + std::to_string(::getpid());
  for (const std::string& name :
       std::vector<std::string>{"../" + outside, "../../" + outside, "a/b", ".", "..",
                                "/tmp/" + outside, outside, ""}) {
    send("nax_getMediaBranding",
         naxargs("<resourceType>ProductIcon</resourceType><payloadid>{STUDIO-CORE-2.0}"
                 "</payloadid><NeedAsFile>yes</NeedAsFile><FileName>" +
                 name + "</FileName>"));
    for (const char* legacy : {"nax_getLegacyPayloadData", "nax_getLegacyPayloadStatus"}) {
      send(legacy, naxargs("<payloadid>" + name + "</payloadid>"));
    }
  }
  for (const char* name : {"nax_getPayloadsInfo", "nax_getPayloadDependency",
                           "nax_getLegacyPayloads", "nax_getLegacyProxy"}) {
    send(name, kCore);
  }
  EXPECT_FALSE(fs::exists("/tmp/" + outside));
  EXPECT_FALSE(fs::exists("/" + outside));
  EXPECT_FALSE(fs::exists(fs::path(folder).parent_path().parent_path() / outside));
  // Only plain files directly in the session's folder: the named file, one
  // UUID-named branding file and the thirteen icons of nax_getPayloadsInfo.
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
    ++files;
  }
  EXPECT_TRUE(fs::is_regular_file(folder + "/" + outside));
  EXPECT_EQ(files, 15u);
  EXPECT_EQ(start("<media_path>" + sandbox + "/no/such/../media</media_path>"),
            resultOne("media_signature", kProduct));
  // The repeated start made a second folder; only the latest is the
  // session's, the first goes by hand.
  fs::remove_all(folder);
  EXPECT_TRUE(fs::is_empty(applet()->tempFolder));
  EXPECT_EQ(send("nax_closeMDBSession"), resultOne("success", "Closed Mdb Session Sucessfully"));
  EXPECT_EQ(send("endApplet"), kSuccess);
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace commandtest
